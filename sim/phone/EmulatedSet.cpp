#include "sim/phone/EmulatedSet.h"

#include <algorithm>

#include "platform/base/ByteWriter.h"
#include "sim/phone/PhoneCodes.h"

namespace sim::phone {

using platform::base::ByteWriter;

namespace {

constexpr unsigned kLampByteShift = 8;
constexpr uint16_t kLowByte = 0xFF;
constexpr uint16_t kRedLamp = 1;
constexpr char kBlank = ' ';
constexpr unsigned kSoftKeys = 16;
// Channel information: set type in the low byte, switch type in bits 8-11, integration in 12-15.
constexpr unsigned kInfoSwitchShift = 8;
constexpr unsigned kInfoIntegrationShift = 12;
constexpr uint16_t kNibble = 0xF;
constexpr unsigned kVolumeShift = 8;

constexpr uint16_t kRolmIntegration = 2;

// Caller-id record fields.
constexpr size_t kCallingField = 20;
constexpr size_t kCalledField = 24;
constexpr size_t kReasonOffset = 44;
// Extended caller id.
constexpr size_t kExtendedSize = 96;
constexpr size_t kInternalCalled = 1, kInternalCalledField = 12;
constexpr size_t kInternalCalling = 13, kInternalCallingField = 12;
constexpr size_t kExternalCalled = 25, kExternalCalledField = 24;
constexpr size_t kExternalCalling = 50, kExternalCallingField = 24;
constexpr size_t kTrunkGroup = 75, kTrunkGroupField = 10;
constexpr size_t kTrunkMember = 85, kTrunkMemberField = 10;
constexpr size_t kExtendedReason = 95;
constexpr char kExternalCall = 'E';
constexpr char kInternalCall = 'I';

constexpr size_t kDisplayHeader = 4;
constexpr size_t kDisplayAnswerOffset = 2;
constexpr size_t kDisplayHalfHeaderOffset = 4;
constexpr size_t kDisplayHalfTextOffset = 8;
constexpr size_t kDisplayRecordRows = 2;
constexpr size_t kCallerIdAnswerOffset = 2;

// A number in a field: blank-padded, the field's last byte the terminating zero.
void putNumber(std::vector<uint8_t>& record, size_t offset, size_t field, std::string_view number)
{
    const size_t room = field - 1;
    for (size_t i = 0; i < room; ++i)
        record[offset + i] = static_cast<uint8_t>(i < number.size() ? number[i] : kBlank);
    record[offset + room] = 0;
}

struct OrdinaryLamp {
    uint16_t code;
    uint16_t bit;
};

OrdinaryLamp ordinaryLamp(LampMode mode)
{
    switch (mode) {
    case LampMode::Off:
        return {evt::kLightDark, detect::kDark};
    case LampMode::Flash:
    case LampMode::Flutter:
        return {evt::kLightFlash, detect::kFlash};
    case LampMode::Wink:
        return {evt::kLightWink, detect::kWink};
    case LampMode::Flicker:
        return {evt::kLightBlink, detect::kBlink};
    case LampMode::On:
    case LampMode::Misc:
        break;
    }
    return {evt::kLightSteady, detect::kSteady};
}

// The Rolm set's Call Waiting lamp, whose changes the set reports on their own.
constexpr uint16_t kRolmCallWaitingLamp = 0x5B;

} // namespace

void EmulatedSet::configure(const SetFamily& family, uint16_t switchType, bool standalone)
{
    m_family = family;
    m_switchType = switchType;
    m_standalone = standalone;
    m_display.rows.assign(family.rows, std::string(family.columns, kBlank));
    m_display.cursorRow = 0;
    m_display.cursorColumn = 0;
}

// --- detection -------------------------------------------------------------------------------------

void EmulatedSet::setDetectMask(uint16_t appearance, uint16_t mask)
{
    if (appearance == detect::kSetWide)
        m_setMask = mask;
    else
        m_appearanceMasks[appearance] = mask;
}

uint16_t EmulatedSet::detectMask(uint16_t appearance) const
{
    if (appearance == detect::kSetWide)
        return m_setMask;
    const auto found = m_appearanceMasks.find(appearance);
    return found == m_appearanceMasks.end() ? 0 : found->second;
}

void EmulatedSet::setRawMask(uint32_t mask, Events& out)
{
    const bool infoTurnedOn = (mask & rawDetect::kChannelInfo) && !(m_rawMask & rawDetect::kChannelInfo);
    m_rawMask = mask;
    // A Rolm set tells the host its set type and switch variant as soon as it may.
    if (infoTurnedOn && m_standalone && m_family.integration == kRolmIntegration) {
        const uint16_t datum = static_cast<uint16_t>((m_family.phoneSetCode & kLowByte)
                                                     | (m_switchType & kNibble) << kInfoSwitchShift
                                                     | (m_family.integration & kNibble) << kInfoIntegrationShift);
        emitRaw(out, rawDetect::kChannelInfo, evt::kRawChannelInfo, datum);
    }
}

bool EmulatedSet::detectionArmed() const
{
    if (m_setMask != 0)
        return true;
    return std::any_of(m_appearanceMasks.begin(), m_appearanceMasks.end(),
                       [](const auto& entry) { return entry.second != 0; });
}

bool EmulatedSet::passes(uint16_t bit, std::optional<uint16_t> appearance) const
{
    if (appearance)
        return (detectMask(*appearance) & bit) != 0;
    return (m_setMask & bit) != 0;
}

void EmulatedSet::emit(Events& out, uint16_t bit, uint16_t code, uint16_t datum,
                       std::optional<uint16_t> appearance) const
{
    if (passes(bit, appearance))
        out.push_back({code, datum});
}

void EmulatedSet::emitRaw(Events& out, uint32_t bit, uint16_t code, uint16_t datum) const
{
    if (rawPasses(bit))
        out.push_back({code, datum});
}

// --- lamps ----------------------------------------------------------------------------------------

void EmulatedSet::setLamp(uint16_t id, LampMode mode, Events& out)
{
    const LampMode was = lamp(id);
    if (was == mode)
        return;
    m_lamps[id] = mode;
    lampEvents(id, was, mode, out);
    announceLamp(id, out);
}

void EmulatedSet::lampEvents(uint16_t id, LampMode was, LampMode mode, Events& out) const
{
    const uint16_t appearance = id & kLowByte;
    const bool red = (id >> kLampByteShift) == kRedLamp;
    if (detectMask(appearance) != 0) {
        emit(out, detect::kLampChange, evt::kLightChange, appearance, appearance);
        const OrdinaryLamp ordinary = ordinaryLamp(mode);
        const uint16_t modeCode = static_cast<uint16_t>(ordinary.code + (red ? evt::kRedLampOffset : 0));
        emit(out, ordinary.bit, modeCode, appearance, appearance);
        if (was == LampMode::Off)
            emit(out, detect::kLampOn, evt::kLampCameOn, appearance, appearance);
        else if (mode == LampMode::Off)
            emit(out, detect::kLampOff, evt::kLampCameOff, appearance, appearance);
    } else {
        // A lamp that no armed appearance owns: one event for the whole set.
        emit(out, detect::kOtherLampChange, evt::kMiscLightChange, appearance);
    }
    if (m_family.integration == kRolmIntegration && id == kRolmCallWaitingLamp)
        emit(out, detect::kCallWaitingChange, evt::kCallWaitingChange, appearance);
}

LampMode EmulatedSet::lamp(uint16_t id) const
{
    const auto found = m_lamps.find(id);
    return found == m_lamps.end() ? LampMode::Off : found->second;
}

void EmulatedSet::announceLamp(uint16_t id, Events& out) const
{
    emitRaw(out, rawDetect::kLamps, static_cast<uint16_t>(evt::kRawLampBase + static_cast<uint8_t>(lamp(id))), id);
}

// --- display --------------------------------------------------------------------------------------

void EmulatedSet::writeDisplay(unsigned row, unsigned column, std::string_view text, Events& out)
{
    if (row >= m_display.rows.size() || column >= m_family.columns)
        return;
    std::string& line = m_display.rows[row];
    const size_t count = std::min<size_t>(text.size(), m_family.columns - column);
    line.replace(column, count, text.substr(0, count));
    m_display.cursorRow = static_cast<uint8_t>(row);
    m_display.cursorColumn = static_cast<uint8_t>(column + count);
    if (count)
        m_display.lastCharacter = static_cast<uint8_t>(text[count - 1]);
    displayChanged(out);
}

void EmulatedSet::setDisplayRow(unsigned row, std::string_view text, Events& out)
{
    if (row >= m_display.rows.size())
        return;
    m_display.rows[row].assign(m_family.columns, kBlank);
    writeDisplay(row, 0, text, out);
}

void EmulatedSet::clearDisplay(Events& out)
{
    for (std::string& line : m_display.rows)
        line.assign(m_family.columns, kBlank);
    m_display.cursorRow = 0;
    m_display.cursorColumn = 0;
    m_display.lastCharacter = 0;
    ++m_display.changes;
    emit(out, detect::kDisplayStableClear, evt::kDisplayChanged, 0);
    const bool anyAppearance = std::any_of(m_appearanceMasks.begin(), m_appearanceMasks.end(), [](const auto& entry) {
        return (entry.second & detect::kClearDisplay) != 0;
    });
    if (passes(detect::kDisplayStableClear) || anyAppearance)
        out.push_back({evt::kClearDisplay, 0});
}

void EmulatedSet::displayChanged(Events& out)
{
    ++m_display.changes;
    // The datum only says "changed"; the host reads the text itself.
    emit(out, detect::kDisplayStableFilled, evt::kDisplayChanged, 1);
}

std::string EmulatedSet::displayText(unsigned row) const
{
    return row < m_display.rows.size() ? m_display.rows[row] : std::string();
}

std::vector<uint8_t> EmulatedSet::displayRecord() const
{
    ByteWriter writer;
    writer.zeros(kDisplayAnswerOffset);
    writer.u8(m_display.cursorColumn).u8(m_display.cursorRow).u8(0).u8(m_display.lastCharacter);
    for (size_t row = 0; row < kDisplayRecordRows; ++row) {
        std::string line = displayText(static_cast<unsigned>(row));
        line.resize(kDisplayRowChars, kBlank);
        writer.bytes(line.data(), line.size());
    }
    return writer.take();
}

std::vector<uint8_t> EmulatedSet::displayHalf(unsigned half) const
{
    std::vector<uint8_t> text(kDisplayExRows * kDisplayExRowBytes, 0);
    for (size_t row = 0; row < m_display.rows.size() && row < kDisplayExRows; ++row) {
        const std::string& line = m_display.rows[row];
        std::copy_n(line.begin(), std::min(line.size(), kDisplayRowChars), text.begin() + row * kDisplayExRowBytes);
    }
    std::vector<uint8_t> answer(kDisplayHalfTextOffset + kDisplayHalfText, 0);
    answer[kDisplayHalfHeaderOffset + 0] = m_display.lastCharacter;
    answer[kDisplayHalfHeaderOffset + 1] = m_display.cursorRow;
    answer[kDisplayHalfHeaderOffset + 2] = m_display.cursorColumn;
    const size_t from = half == 0 ? 0 : kDisplayHalfText;
    const size_t count = std::min(kDisplayHalfText, text.size() - std::min(from, text.size()));
    std::copy_n(text.begin() + from, count, answer.begin() + kDisplayHalfTextOffset);
    static_assert(kDisplayHeader == 4);
    return answer;
}

// --- hook, voice, ringer, carrier -------------------------------------------------------------------

void EmulatedSet::voiceEvent(Events& out) const
{
    emitRaw(out, rawDetect::kVoice, evt::kRawVoiceState,
            static_cast<uint16_t>((m_voice.devices & kLowByte) | (m_voice.volume & kLowByte) << kVolumeShift));
}

void EmulatedSet::setHook(bool offHook, Events& out)
{
    m_offHook = offHook;
    const uint16_t devices = offHook ? (m_voice.devices | voiceDevice::kHandset)
                                     : (m_voice.devices & ~voiceDevice::kHandset);
    if (devices != m_voice.devices) {
        m_voice.devices = devices;
        voiceEvent(out);
    }
}

void EmulatedSet::setVoice(const Voice& voice, Events& out)
{
    m_voice = voice;
    voiceEvent(out);
}

void EmulatedSet::setRinger(const Ringer& ringer, Events& out)
{
    m_ringer = ringer;
    if (ringer.on)
        emitRaw(out, rawDetect::kRinger, evt::kRawRingerOn,
                static_cast<uint16_t>((ringer.mode & kLowByte) | (ringer.volume & kLowByte) << kVolumeShift));
    else
        emitRaw(out, rawDetect::kRinger, evt::kRawRingerOff, 0);
}

void EmulatedSet::ring(uint16_t appearance, Events& out) const
{
    emit(out, detect::kRing, evt::kRinging, appearance, appearance);
}

void EmulatedSet::setCarrier(bool present, Events& out)
{
    if (present == m_carrier)
        return;
    m_carrier = present;
    emit(out, present ? detect::kCarrierOn : detect::kCarrierOff, present ? evt::kCarrierGained : evt::kCarrierLost, 0);
}

void EmulatedSet::callStatus(uint16_t status, Events& out) const
{
    emitRaw(out, rawDetect::kCallStatus, evt::kRawCallStatus, status);
}

// --- caller id ------------------------------------------------------------------------------------

std::vector<uint8_t> EmulatedSet::callerIdRecord() const
{
    std::vector<uint8_t> answer(kCallerIdAnswerOffset + kCallerIdSize, 0);
    const CallerId id = m_callerId.value_or(CallerId{});
    putNumber(answer, kCallerIdAnswerOffset, kCallingField, id.calling);
    putNumber(answer, kCallerIdAnswerOffset + kCallingField, kCalledField, id.called);
    answer[kCallerIdAnswerOffset + kReasonOffset] = static_cast<uint8_t>(id.reason);
    return answer;
}

std::vector<uint8_t> EmulatedSet::callerIdExtendedHalf(unsigned half) const
{
    std::vector<uint8_t> record(kExtendedSize, 0);
    const CallerId id = m_callerId.value_or(CallerId{});
    record[0] = static_cast<uint8_t>(id.external ? kExternalCall : kInternalCall);
    putNumber(record, kInternalCalled, kInternalCalledField, id.external ? "" : id.called);
    putNumber(record, kInternalCalling, kInternalCallingField, id.external ? "" : id.calling);
    putNumber(record, kExternalCalled, kExternalCalledField, id.external ? id.called : "");
    putNumber(record, kExternalCalling, kExternalCallingField, id.external ? id.calling : "");
    putNumber(record, kTrunkGroup, kTrunkGroupField, id.trunkGroup);
    putNumber(record, kTrunkMember, kTrunkMemberField, id.trunkMember);
    record[kExtendedReason] = static_cast<uint8_t>(id.reason);
    const size_t from = half == 0 ? 0 : kCallerIdExHalf;
    return {record.begin() + static_cast<std::ptrdiff_t>(from),
            record.begin() + static_cast<std::ptrdiff_t>(from + kCallerIdExHalf)};
}

// --- soft keys and the phone side -------------------------------------------------------------------

void EmulatedSet::setSoftKey(unsigned key, std::optional<uint16_t> position, Events& out)
{
    if (key < 1 || key > kSoftKeys)
        return;
    if (position)
        m_softKeys[key] = *position;
    else
        m_softKeys.erase(key);
    emitRaw(out, rawDetect::kSoftKeys, static_cast<uint16_t>(evt::kRawSoftKeyBase + key),
            position.value_or(evt::kSoftKeyHidden));
}

std::optional<uint16_t> EmulatedSet::softKey(unsigned key) const
{
    const auto found = m_softKeys.find(key);
    if (found == m_softKeys.end())
        return std::nullopt;
    return found->second;
}

void EmulatedSet::setPhoneHandset(bool off, Events& out)
{
    m_phoneSide.handsetOff = off;
    out.push_back({off ? evt::kSetHandsetOff : evt::kSetHandsetOn, 0});
}

void EmulatedSet::setPhoneVoice(bool active, Events& out)
{
    m_phoneSide.voiceActive = active;
    out.push_back({active ? evt::kSetVoiceActive : evt::kSetVoiceInactive, 0});
}

void EmulatedSet::phoneButton(uint16_t button, bool pressed, Events& out) const
{
    out.push_back({pressed ? evt::kSetButtonPress : evt::kSetButtonRelease, button});
}

} // namespace sim::phone
