#pragma once

// The system record (KWX_SystemConfig) and its registry image: the values of the configuration
// key that hold the PBX and voice-bus settings of the whole system. Reading works on the raw
// values (type and bytes, as the registry gives them), so what another program wrote there is
// checked here before it reaches the record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ntif/KWXNTIF.h"
#include "platform/registry/Types.h"

namespace ntif {

namespace values {
constexpr std::string_view kPbxType = "PBX Type";
constexpr std::string_view kPbxModel = "PBX Model";
constexpr std::string_view kBusType = "Bus Type";
constexpr std::string_view kBusSpeed = "Bus Speed";
constexpr std::string_view kPcmTranslation = "PCM Translation";
constexpr std::string_view kReferenceMaster = "Reference Master";
constexpr std::string_view kAbortLoadOnError = "AbortLoadOnError";
constexpr std::string_view kAutoMasterAssign = "AutoMasterAssign";
constexpr std::string_view kLoadFpga = "LoadFpga";
} // namespace values

namespace pbx {
constexpr uint32_t kAtt = 1;
constexpr uint32_t kNortelM1 = 2;
constexpr uint32_t kRolm = 4;
constexpr uint32_t kOptiset = 5;
constexpr uint32_t kLucent8400 = 6;
constexpr uint32_t kMitel = 7;
constexpr uint32_t kNec = 8;
} // namespace pbx

namespace rolm {
constexpr uint32_t kNotRolm = 0;
constexpr uint32_t k8000 = 1;
constexpr uint32_t k9751 = 2;
constexpr uint32_t kOther = 3;
} // namespace rolm

constexpr uint32_t kBusTypeScbus = 1;
constexpr uint32_t kBusTypeH100 = 2;
constexpr uint32_t kLastBusSpeed = 2;
constexpr uint32_t kLastPcmTranslation = 1;
constexpr uint32_t kDefaultBusSpeed = 1;
constexpr uint32_t kNoReferenceMaster = 0xFFFFFFFF;
constexpr uint32_t kDefaultLoadFpga = 0xFFFFFFFF;
// A text value is read into a buffer of this many bytes, its zero included.
constexpr size_t kTextValueBuffer = 256;

// A value as the registry holds it.
struct RawValue {
    platform::registry::ValueType type = platform::registry::ValueType::None;
    std::vector<uint8_t> data;
};
using ValueLookup = std::function<std::optional<RawValue>(std::string_view name)>;

// A DWORD value (of the DWORD type and 4 bytes), else none.
std::optional<uint32_t> dwordOf(const std::optional<RawValue>& value);
// A text value (of the text type, fitting the 256-byte buffer), up to its first zero; else none.
std::optional<std::string> textOf(const std::optional<RawValue>& value);

KWX_SystemConfig defaultSystemRecord();
// The record the values give, over the defaults: missing values and values of another type
// keep the default; the PBX type and the Rolm model are derived from their texts.
KWX_SystemConfig readSystemRecord(const ValueLookup& lookup);

// The checks of KWX_ConfigSetSystem.
bool acceptableSystemRecord(const KWX_SystemConfig& record);

std::string_view pbxTypeText(uint32_t type);
std::string_view pbxModelText(const KWX_SystemConfig& record);

// One value to write.
struct ValueWrite {
    std::string name;
    RawValue value;
};
// The values KWX_ConfigSetSystem stores for an accepted record; texts go without their zero.
std::vector<ValueWrite> systemRecordValues(const KWX_SystemConfig& record);
// The record's text set to its type's canonical text.
void setCanonicalText(KWX_SystemConfig& record);

} // namespace ntif
