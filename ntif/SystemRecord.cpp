/*
 * Translates the system configuration record to and from typed registry values. Reading starts
 * from the defaults and replaces a field only where the lookup yields a value of the right type
 * and size, so a missing or malformed value does not make the read fail. Writing produces the
 * complete list of values for the caller to store. The PBX type exists as a number and as text;
 * the number decides what is written. Range checks are made only in acceptableSystemRecord(),
 * which reading does not call.
 */
#include "ntif/SystemRecord.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace ntif {

using platform::registry::ValueType;

namespace {

struct PbxName {
    uint32_t type;
    std::string_view text;
};

// Searched in both directions: pbxTypeOf() goes from text to number ignoring case, pbxTypeText()
// from number to text. A type without a row here would be written as "NT_M1".
constexpr PbxName kPbxNames[] = {
    {pbx::kAtt, "ATT"},          {pbx::kNortelM1, "NT_M1"}, {pbx::kRolm, "ROLM"}, {pbx::kOptiset, "OPTISET"},
    {pbx::kLucent8400, "LUC8400"}, {pbx::kMitel, "MITEL"},  {pbx::kNec, "NEC"},
};

constexpr std::string_view kModel8000 = "8000";
constexpr std::string_view kModel9751 = "9751";
constexpr std::string_view kModelOther = "9006";

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Empty or unknown text gives the Nortel M1 type, the same as in the default record.
uint32_t pbxTypeOf(std::string_view text)
{
    for (const PbxName& name : kPbxNames)
        if (sameText(name.text, text))
            return name.type;
    return pbx::kNortelM1;
}

RawValue dword(uint32_t value)
{
    platform::base::ByteWriter out(sizeof(value));
    out.u32(value);
    return {ValueType::Dword, out.take()};
}

// Adds no closing null to the bytes; textOf() reads a value with or without one.
RawValue text(std::string_view value)
{
    return {ValueType::Sz, std::vector<uint8_t>(value.begin(), value.end())};
}

} // namespace

std::optional<uint32_t> dwordOf(const std::optional<RawValue>& value)
{
    if (!value || value->type != ValueType::Dword || value->data.size() != sizeof(uint32_t))
        return std::nullopt;
    platform::base::ByteReader in(value->data);
    return in.u32();
}

// The size limit applies to the stored bytes, including any null. The text ends at the first null,
// so the bytes of "ATT", a null and "X" give "ATT".
std::optional<std::string> textOf(const std::optional<RawValue>& value)
{
    if (!value || value->type != ValueType::Sz || value->data.size() > kTextValueBuffer)
        return std::nullopt;
    const auto& bytes = value->data;
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

KWX_SystemConfig defaultSystemRecord()
{
    KWX_SystemConfig record{};
    record.pbxType = pbx::kNortelM1;
    record.busType = kBusTypeScbus;
    record.busSpeed = kDefaultBusSpeed;
    record.pcmTranslation = 0;
    record.referenceMaster = static_cast<int32_t>(kNoReferenceMaster);
    record.abortLoadOnError = 0;
    record.autoMasterAssign = 0;
    record.rolmModel = rolm::kNotRolm;
    return record;
}

KWX_SystemConfig readSystemRecord(const ValueLookup& lookup)
{
    KWX_SystemConfig record = defaultSystemRecord();
    // Leaves the field at its default when the value is absent, is no Dword or is not four bytes
    // long.
    auto dwordInto = [&](std::string_view name, uint32_t& field) {
        if (auto value = dwordOf(lookup(name)))
            field = *value;
    };
    dwordInto(values::kAbortLoadOnError, record.abortLoadOnError);
    dwordInto(values::kAutoMasterAssign, record.autoMasterAssign);
    // This field is signed and cannot bind to the helper's uint32_t reference, hence the separate
    // cast; a stored 0xFFFFFFFF becomes -1.
    if (auto master = dwordOf(lookup(values::kReferenceMaster)))
        record.referenceMaster = static_cast<int32_t>(*master);
    dwordInto(values::kPcmTranslation, record.pcmTranslation);
    dwordInto(values::kBusSpeed, record.busSpeed);
    dwordInto(values::kBusType, record.busType);

    // The record keeps the text as stored, cut to leave room for the null, while the type is
    // derived from it: "rolm" stays "rolm" with type kRolm, and "abc" stays "abc" with type
    // kNortelM1.
    const std::string type = textOf(lookup(values::kPbxType)).value_or(std::string());
    const size_t kept = std::min(type.size(), sizeof(record.pbxTypeText) - 1);
    std::memcpy(record.pbxTypeText, type.data(), kept);
    record.pbxTypeText[kept] = '\0';
    record.pbxType = pbxTypeOf(std::string_view(record.pbxTypeText, kept));

    // The model is looked up for a ROLM alone; other types keep kNotRolm. A ROLM with an absent or
    // unknown model becomes kOther.
    if (record.pbxType == pbx::kRolm) {
        const std::string model = textOf(lookup(values::kPbxModel)).value_or(std::string());
        record.rolmModel = model == kModel8000 ? rolm::k8000 : model == kModel9751 ? rolm::k9751 : rolm::kOther;
    }
    return record;
}

bool acceptableSystemRecord(const KWX_SystemConfig& record)
{
    // Every number from kRolm to kNec passes, so this test depends on how those constants are
    // numbered.
    const bool knownPbx = record.pbxType == pbx::kAtt || record.pbxType == pbx::kNortelM1 ||
                          (record.pbxType >= pbx::kRolm && record.pbxType <= pbx::kNec);
    return record.busSpeed <= kLastBusSpeed && knownPbx && record.pcmTranslation <= kLastPcmTranslation &&
           (record.busType == kBusTypeScbus || record.busType == kBusTypeH100);
}

std::string_view pbxTypeText(uint32_t type)
{
    for (const PbxName& name : kPbxNames)
        if (name.type == type)
            return name.text;
    return "NT_M1";
}

// Empty for anything but a ROLM, so that writing the record also blanks a model left by an earlier
// ROLM configuration.
std::string_view pbxModelText(const KWX_SystemConfig& record)
{
    if (record.pbxType != pbx::kRolm)
        return {};
    switch (record.rolmModel) {
    case rolm::k8000: return kModel8000;
    case rolm::k9751: return kModel9751;
    default: return kModelOther;
    }
}

void setCanonicalText(KWX_SystemConfig& record)
{
    const std::string_view canonical = pbxTypeText(record.pbxType);
    // Clearing first removes the tail of a longer text: "NEC" copied over "OPTISET" would
    // otherwise read "NECISET". It also supplies the closing null, since the copy leaves the last
    // byte alone.
    std::memset(record.pbxTypeText, 0, sizeof(record.pbxTypeText));
    std::memcpy(record.pbxTypeText, canonical.data(), std::min(canonical.size(), sizeof(record.pbxTypeText) - 1));
}

// The type text comes from pbxType, not from pbxTypeText, so a record read with the unknown text
// "abc" is written back as "NT_M1".
std::vector<ValueWrite> systemRecordValues(const KWX_SystemConfig& record)
{
    return {
        {std::string(values::kAbortLoadOnError), dword(record.abortLoadOnError)},
        {std::string(values::kAutoMasterAssign), dword(record.autoMasterAssign)},
        {std::string(values::kReferenceMaster), dword(static_cast<uint32_t>(record.referenceMaster))},
        {std::string(values::kPcmTranslation), dword(record.pcmTranslation)},
        {std::string(values::kBusSpeed), dword(record.busSpeed)},
        {std::string(values::kBusType), dword(record.busType)},
        {std::string(values::kPbxType), text(pbxTypeText(record.pbxType))},
        {std::string(values::kPbxModel), text(pbxModelText(record))},
    };
}

} // namespace ntif
