// The records of the interface and the registry image of the system values, value by value.

#include <gtest/gtest.h>

#include <cstddef>

#include "ntif/KWXNTIF.h"
#include "ntif/SystemRecord.h"

using namespace ntif;
using platform::registry::ValueType;

namespace {

TEST(SystemRecordTest, RecordsHaveTheirSizesAndOffsets)
{
    EXPECT_EQ(sizeof(KWX_SystemConfig), 72u);
    EXPECT_EQ(offsetof(KWX_SystemConfig, pbxTypeText), 16u);
    EXPECT_EQ(offsetof(KWX_SystemConfig, referenceMaster), 48u);
    EXPECT_EQ(offsetof(KWX_SystemConfig, rolmModel), 60u);
    EXPECT_EQ(offsetof(KWX_SystemConfig, reserved), 64u);
    EXPECT_EQ(sizeof(KWX_DEVICE_ENTRY), 9 * sizeof(uint32_t));
    EXPECT_EQ(offsetof(KWX_DEVICE_ENTRY, deviceHandle), 32u);
    EXPECT_EQ(sizeof(KWX_DevVersion), 7 * sizeof(uint32_t));
}

TEST(SystemRecordTest, ValuesCountOnlyWithTheirTypeAndSize)
{
    auto raw = [](ValueType type, std::vector<uint8_t> data) { return std::optional<RawValue>(RawValue{type, data}); };
    EXPECT_EQ(dwordOf(raw(ValueType::Dword, {1, 0, 0, 0})), 1u);
    EXPECT_FALSE(dwordOf(raw(ValueType::Dword, {1, 0, 0})).has_value());
    EXPECT_FALSE(dwordOf(raw(ValueType::Binary, {1, 0, 0, 0})).has_value());
    EXPECT_FALSE(dwordOf(std::nullopt).has_value());
    EXPECT_EQ(textOf(raw(ValueType::Sz, {'N', 'E', 'C', 0, 'x'})), "NEC");
    EXPECT_EQ(textOf(raw(ValueType::Sz, {'N', 'E', 'C'})), "NEC");
    EXPECT_FALSE(textOf(raw(ValueType::Dword, {'N', 'E', 'C', 0})).has_value());
    EXPECT_FALSE(textOf(raw(ValueType::Sz, std::vector<uint8_t>(257, 'a'))).has_value());
}

TEST(SystemRecordTest, TheRecordKeepsAtMostThirtyOneCharactersOfTheTypeText)
{
    const std::string longType(40, 'q');
    const KWX_SystemConfig record = readSystemRecord([&](std::string_view name) -> std::optional<RawValue> {
        if (name == values::kPbxType)
            return RawValue{ValueType::Sz, std::vector<uint8_t>(longType.begin(), longType.end())};
        return std::nullopt;
    });
    EXPECT_EQ(std::string(record.pbxTypeText), std::string(31, 'q'));
    EXPECT_EQ(record.pbxType, 2u);
    EXPECT_EQ(record.rolmModel, 0u);
    EXPECT_EQ(record.referenceMaster, -1);
    EXPECT_EQ(record.busSpeed, 1u);
}

TEST(SystemRecordTest, RolmModelsAreNamedBothWays)
{
    for (auto [model, text, number] : std::vector<std::tuple<std::string, std::string, uint32_t>>{
             {"8000", "8000", 1}, {"9751", "9751", 2}, {"9006", "9006", 3}, {"", "9006", 3}}) {
        const KWX_SystemConfig record = readSystemRecord([&](std::string_view name) -> std::optional<RawValue> {
            if (name == values::kPbxType)
                return RawValue{ValueType::Sz, {'R', 'o', 'L', 'm'}};
            if (name == values::kPbxModel)
                return RawValue{ValueType::Sz, std::vector<uint8_t>(model.begin(), model.end())};
            return std::nullopt;
        });
        EXPECT_EQ(record.pbxType, 4u);
        EXPECT_EQ(record.rolmModel, number) << model;
        EXPECT_EQ(pbxModelText(record), text);
    }
}

} // namespace
