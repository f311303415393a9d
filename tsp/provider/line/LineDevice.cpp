/*
 * Runs one board channel as a TAPI line. Init fills in the capabilities, device classes and keypad
 * buttons; TSP_lineOpen then starts the channel, reloads the configuration record from the
 * registry and sends it to the board through TSDI, in that order, since the sending needs both the
 * channel and a loaded record. The CanCall checks judge an operation against the current calls,
 * and the request methods pass work on to TSDI or to the channel's queue. The channel reports back
 * through onLineEvent and drives periodicWork. Calls, buttons, capabilities and the record are
 * shared under m_mutex, which nested methods take again, so it has to be recursive.
 */
#include "tsp/provider/line/LineDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/registry/Key.h"
#include "platform/wave/Wave.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineEvents.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider {

namespace {

// A call in one of these states is parked until a consultation ends. The transfer and conference
// checks count such calls, so that a second operation is refused while one is pending.
constexpr DWORD kPendingStates = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

bool inService(DWORD statusFlags) { return (statusFlags & LINEDEVSTATUSFLAGS_INSERVICE) != 0; }

// Keeps the allowed characters in their order and drops the rest without an error. The limit
// counts characters kept, not characters read: with 5 and A allowed and the dash not, "5-a" gives
// "5A", which is two towards the limit.
std::u16string filtered(std::u16string_view digits, std::u16string_view allowed)
{
    std::u16string out;
    for (char16_t c : digits) {
        if (out.size() >= line::kMaxDialChars)
            break;
        // Raised to upper case before the lookup, so the allowed set has to list letters in upper
        // case; a lower-case letter in it would never match.
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (allowed.find(c) != std::u16string_view::npos)
            out.push_back(c);
    }
    return out;
}

} // namespace

// The channel is borrowed, not owned: the destructor only detaches from it. It may be null, in
// which case the index reads -1, the request methods return 0 and TSP_lineOpen fails with
// LINEERR_NODRIVER.
CLineDevice::CLineDevice(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CTSPLineDevice(std::move(name), std::move(phone), 0), m_channel(channel)
{
    if (m_channel)
        m_channel->SetLineSide(this);
}

CLineDevice::~CLineDevice()
{
    // The calls go while the line is still whole: their destruction asks it for its closing flag
    // and its channel.
    {
        std::lock_guard lock(m_mutex);
        // Asks for the first call afresh in each round instead of stepping on from a call just
        // removed. The loop ends only because RemoveCall takes the call out of the list.
        while (CTSPCall* call = GetNextCall(nullptr))
            RemoveCall(call);
    }
    // Done after the calls are gone, as they still use the channel, and before the line's memory
    // goes, so that the channel keeps no pointer to a destroyed line.
    if (m_channel)
        m_channel->SetLineSide(nullptr);
    m_config.reset();
    m_featureStrings.clear();
    TraceLog(TraceChannel(), "CLineDevice::ShutdownIntegration");
}

// Gives -1 without a channel, because 0 is a valid index.
int CLineDevice::GetChannelIndex() const { return m_channel ? static_cast<int>(m_channel->ChannelIndex()) : -1; }

uint32_t CLineDevice::GetDspKind() const { return m_channel ? m_channel->DspKind() : 0; }

const std::u16string& CLineDevice::GetIntegrationName() const
{
    // The method returns a reference, so the empty name needs an object that outlives the call; a
    // temporary would leave the caller with a dangling reference.
    static const std::u16string none;
    return m_channel ? m_channel->IntegrationName() : none;
}

// --- Init -------------------------------------------------------------------------------------

int CLineDevice::Init(const std::u16string& switchName, const std::u16string& phoneModel)
{
    TraceLog(TraceChannel(), "CLineDevice::Init |%s|  |%s|", switchName, phoneModel);
    m_phoneModel = phoneModel;
    // GetConfiguration looks for the stored record under this same sub key. While the name is
    // empty it takes the record as not stored and turns to the defaults.
    SetSubKeyName(std::string(line::kLineSubKey), true);
    WriteRegistryString(std::string(line::kLineNameValue), GetName());
    m_switchName = switchName;
    // LINEDEVCAPS SwitchInfo: the switch hsk reports for the channel.
    if (GetSwitchInfo().empty())
        SetSwitchInfo(switchName);

    // Most of the CanCall checks test the in-service flag first and answer LINEERR_INVALLINESTATE
    // without it.
    SetDevStatus(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, true);
    {
        std::lock_guard lock(m_mutex);
        m_caps.dwAddressModes = line::kAddressModes;
        m_caps.dwBearerModes = line::kBearerModes;
        // CheckCallParams copies this rate into a request that names none, so such a request keeps
        // 0.
        m_caps.dwMaxRate = 0;
        // Also the filter for requests: CheckCallParams refuses a media mode with any bit outside
        // this set, and treats the bearer modes the same way.
        m_caps.dwMediaModes = line::kMediaModes;
        m_caps.dwGenerateToneModes = line::kGenerateToneModes;
        m_caps.dwGenerateToneMaxNumFreq = 0;
        m_caps.dwGenerateDigitModes = line::kGenerateDigitModes;
        m_caps.dwMonitorToneMaxNumFreq = line::kMonitorToneMaxNumFreq;
        m_caps.dwMonitorToneMaxNumEntries = line::kMonitorToneMaxNumEntries;
        m_caps.dwMonitorDigitModes = line::kMonitorDigitModes;
        m_caps.dwDevCapFlags = line::kDevCapFlags;
        m_caps.dwMaxNumActiveCalls = line::kMaxNumActiveCalls;
        m_caps.dwAnswerMode = line::kAnswerMode;
        m_caps.dwRingModes = line::kRingModes;
        m_caps.dwLineStates = line::kLineStates;
        m_caps.MinDialParams = line::kMinDialParams;
        m_caps.MaxDialParams = line::kMaxDialParams;
        // Starting values only. SendConfiguration replaces the dial pause, and on voice boards
        // also the digit duration and dial speed, with those of the record.
        m_caps.DefaultDialParams = line::kDefaultDialParams;
        m_caps.dwLineFeatures = line::kLineFeatures;
    }
    SetLineFeatures(line::kLineFeatures);
    SetAvailableMediaModes(line::kMediaModes);

    AddDeviceClasses();

    // The buttons have to exist before the setup: GetConfiguration looks them up by index and
    // rejects a record that names one it cannot find.
    CreateButtons();
    // A failure does not stop Init. TSP_lineOpen repeats the setup and there turns a failure into
    // LINEERR_NODRIVER.
    SetupConfigurableParameters();
    return 1;
}

// Registers the device IDs under which the line can be found. The line class needs no channel; the
// wave classes do, because the wave devices are recognised by a name built from the channel index.
void CLineDevice::AddDeviceClasses()
{
    DeviceClasses().AddDword(u"tapi/line", GetLineDeviceID());
    if (!m_channel)
        return;
    // The default holds when the provider, its key or the registry value is missing.
    DWORD manufacturer = line::kDefaultWaveManufacturer;
    if (CTSProvider* provider = GetProvider()) {
        if (const platform::registry::Key* key = provider->GetProviderKey())
            manufacturer = key->readDword(line::kWaveManufacturerValue).valueOr(line::kDefaultWaveManufacturer);
    }
    const uint32_t channel = m_channel->ChannelIndex();
    // Four channels to a board, both numbers counted from 1: channel 0 gives "pvxxB1C1", and
    // channel 5 gives 5 / 4 + 1 = 2 and 5 % 4 + 1 = 2, so "pvxxB2C2".
    const std::string product = platform::base::formatText("pvxxB%dC%d", channel / 4 + 1, channel % 4 + 1);
    // Returns the index of the first wave device with the right manufacturer and the product text
    // anywhere in its name, or -1. The capability function is a parameter so that one search
    // serves both input and output devices.
    auto find = [&](unsigned count, auto caps) -> int {
        for (unsigned i = 0; i < count; ++i) {
            platform::wave::DeviceCaps c;
            // A device that cannot be queried is passed over and the search goes on with the next
            // one.
            if (caps(static_cast<int>(i), c) != platform::wave::kNoError)
                continue;
            if (c.manufacturerId == manufacturer && c.name.find(product) != std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    };
    const int in = find(platform::wave::inDeviceCount(), platform::wave::inCaps);
    // Device 0 is valid, so the test is for not negative. Without a match the class is simply not
    // registered and the line works on without it.
    if (in >= 0)
        DeviceClasses().AddDword(u"wave/in", static_cast<uint32_t>(in));
    const int out = find(platform::wave::outDeviceCount(), platform::wave::outCaps);
    if (out >= 0)
        DeviceClasses().AddDword(u"wave/out", static_cast<uint32_t>(out));
}

int CLineDevice::CreateButtons()
{
    // The order here is the order in which the buttons are added: '0' first, '*' eleventh, '#'
    // twelfth. kKeypadButtons must not exceed these 12 characters, or the loop would read the
    // terminator and then past the array.
    static constexpr char16_t kKeys[] = u"0123456789*#";
    for (DWORD i = 0; i < line::kKeypadButtons; ++i) {
        std::u16string name(line::kKeypadName);
        name.push_back(u' ');
        name.push_back(kKeys[i]);
        // Without a function these buttons are never the answer to a search for a real feature,
        // and the lamp queries of SendConfiguration skip them.
        AddButton(std::make_unique<CTSPButton>(line::kButtonModeKeypad, line::kButtonFunctionNone, std::move(name)));
    }
    return 1;
}

// Brings the line back to its unconfigured state and loads the record again; runs from Init and
// again on each open. Returns 0 when the record cannot be used, and then creates no addresses. The
// lock is held throughout, so others do not see half-cleared buttons.
int CLineDevice::SetupConfigurableParameters()
{
    std::lock_guard lock(m_mutex);
    // With m_ringingActive false, the next pass of UpdateRinging that finds a ringing call starts
    // a new count instead of carrying on the old one.
    m_ringCount = 0;
    m_lastRingTick = 0;
    m_ringingActive = false;
    m_ringIntervalMs = line::kFirstRingMs;
    m_lastDspEvent.store(0);
    m_pendingErrorTone.store(line::kErrorToneNone);
    m_featureStrings.clear();
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        // Only line keys are wiped, so the keypad keeps its names. The wipe matters because
        // GetConfiguration leaves a button alone where the record gives function 0 or no text; an
        // old assignment would otherwise survive.
        if (!(button->GetKind() & line::kButtonKindLineKey))
            continue;
        // All bits set means no address: GetButtonAddressID casts the value to LONG and so returns
        // -1.
        button->SetAddressID(0xFFFFFFFF);
        button->SetDescription({});
        button->SetText(0, {});
        button->SetButtonFunction(line::kButtonFunctionNone);
    }
    // Has to come before CreateAddresses: on success it has filled in the buttons and deleted the
    // old addresses, so the new ones start from an empty list.
    if (!GetConfiguration())
        return 0;
    CreateAddresses();
    for (DWORD id = 0; id < GetNumAddresses(); ++id) {
        if (CTSPAddress* address = GetAddress(id))
            TraceLog(TraceChannel(), "CLineDevice::SetupConfigurableParameters() add: %s id: %ld",
                     address->GetDescription(), id);
    }
    return 1;
}

// --- Configuration ----------------------------------------------------------------------------

namespace {

// Reads one 32-bit word, lowest byte first, whatever the alignment of the entry or the byte order
// of the machine. Index 2 starts at byte 8, and the bytes 0A 00 01 00 give 0x0001000A. The caller
// vouches for the entry being long enough.
uint32_t entryWord(const uint8_t* entry, size_t index)
{
    const uint8_t* p = entry + index * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Tells whether the beep words of the record really describe a beep. The answer depends on the
// version because GetConfiguration reads the word at kBeepFrequency1 into m_maxIntExtLen when
// kExtensionBit is set.
bool beepReading(uint32_t version) { return (version & devconfig::kBeepBit) || version == devconfig::kVersion1; }

// The integration number of the record's defaults, -1 for a name without defaults.
int defaultIntegration(std::u16string_view name)
{
    static constexpr std::pair<std::u16string_view, int> kTable[] = {
        {u"Lucen74", 1}, {u"Lucen84", 5}, {u"NorM1", 3}, {u"RLM8000", 2},
        {u"MitelSX", 4}, {u"Optiset", 6}, {u"NEC", 7}, {u"", 0},
    };
    // Names have to match exactly, case included. For a name that is not listed, GetConfiguration
    // fails unless the registry already holds a record.
    for (const auto& [text, number] : kTable)
        if (name == text)
            return number;
    return -1;
}

// Copies as much as fits and always ends the field with a zero. Taking the array by reference
// fixes its size at compile time, so a field of another length does not compile.
void copyCode(char16_t (&field)[TSDI_MAX_FAC_LENGTH], std::u16string_view text)
{
    const size_t n = std::min(text.size(), size_t{TSDI_MAX_FAC_LENGTH - 1});
    std::copy_n(text.begin(), n, field);
    field[n] = 0;
}

} // namespace

// Loads the record in stages: choose the version, read the stored bytes or build the defaults,
// verify, then apply station, ringback time and buttons. Any failure returns 0 with m_config still
// null from the reset at the top, and that null makes SendConfiguration refuse to run.
int CLineDevice::GetConfiguration()
{
    // Registry and buttons only: nothing here waits for the channel thread.
    std::lock_guard lock(m_mutex);
    m_config.reset();
    const uint32_t dsp = GetDspKind();
    CTSProvider* provider = GetProvider();
    const platform::registry::Key* providerKey = provider ? provider->GetProviderKey() : nullptr;
    // A missing key or value reads as 0, which here means that no version has been chosen yet.
    uint32_t version = providerKey ? providerKey->readDword(devconfig::kVersionValueName).valueOr(0) : 0;
    if (version == 0) {
        // The version follows from the DSP kind and is written back for the next load. The result
        // of the write is ignored: should it fail, the next load finds 0 again and makes the same
        // choice.
        version = dsp == devconfig::kDspKindVoiceBoards ? devconfig::kVersion1 : devconfig::kVersionCompany1;
        if (providerKey)
            (void)providerKey->setDword(devconfig::kVersionValueName, version);
        TraceLog(TraceChannel(), "Saving default.");
    } else {
        TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() Read from reg dwCompVer: 0x%lx", version);
        // Only the record versions the reader knows; one of the other DSP kind is a mismatch.
        const auto& supported = CDevConfig::kSupportedVersions;
        if (std::find(supported.begin(), supported.end(), version) == supported.end()) {
            TraceLog(TraceChannel(),
                     "CLineDevice::GetConfiguration() Invalid company! From reg: 0x%lx Company: 0x%x DSP: 0x%x",
                     version, version >> 16, dsp);
            return 0;
        }
        // A version can be known to the reader and still belong to the other DSP kind, so both
        // tests are needed before the record is touched.
        if (!devconfig::versionFitsKind(version, dsp)) {
            TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() Mismatch! From reg: 0x%lx Company: 0x%x DSP: 0x%x",
                     version, version >> 16, dsp);
            return 0;
        }
    }
    TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() Using dwCompVer: 0x%lx", version);

    // Captures the channel number by value, so the sink does not depend on the line. The text goes
    // in as an argument of "%s", so a percent sign in it is not taken for a format.
    auto sink = [channel = TraceChannel()](const std::string& text) { TraceLog(channel, "%s", text); };
    const std::string valueName(devconfig::kValueName);
    bool stored = false;
    // Tells a missing record from a bad one. Only a missing value leads to the defaults; a value
    // that exists but cannot be read fails the load below and is not overwritten.
    if (providerKey && !GetSubKeyName().empty()) {
        auto lineKey = providerKey->openSubKey(GetSubKeyName());
        stored = lineKey.ok() && lineKey.value().valueInfo(valueName).ok();
    }
    // Kept in a local until every check has passed, so m_config never points at a half-checked
    // record.
    auto config = std::make_unique<CDevConfig>(0, dsp, version, sink);
    if (stored) {
        std::vector<uint8_t> bytes;
        if (!ReadRegistryBinary(valueName, bytes) || !config->ReadStored(bytes)) {
            TraceLog(TraceChannel(), "CLineDevice::GetProfileBinary() Failed - [%s]", valueName);
            return 0;
        }
        TraceLog(TraceChannel(), "CLineDevice::GetProfileBinary() Read %ld bytes", static_cast<uint32_t>(bytes.size()));
    } else {
        TraceLog(TraceChannel(), "CLineDevice::GetProfileBinary() using default - [%s]", valueName);
        const int integration = defaultIntegration(GetIntegrationName());
        // The sign is tested before the cast, as -1 would turn into a huge integration number.
        if (integration < 0 || !config->UseDefault(static_cast<uint32_t>(integration))) {
            TraceLog(TraceChannel(), "Trouble with DefaultConfig.");
            return 0;
        }
        // Saving the defaults makes the next load take the stored path, where the record can also
        // have been edited in between.
        const std::vector<uint8_t> bytes = config->StoredBytes();
        WriteRegistryBinary(valueName, bytes.data(), bytes.size());
        TraceLog(TraceChannel(), "DefaultConfig saved.");
    }
    // Applies to both sources: stored bytes and defaults have to pass the same check before
    // anything is taken from them.
    if (!config->Verify()) {
        TraceLog(TraceChannel(), "CLineDevice::Verify() Failed");
        return 0;
    }
    TraceLog(TraceChannel(), "CLineDevice::Verify() OK");

    std::u16string station = config->Station();
    if (station.empty())
        station = line::kDefaultStation;
    SetStationText(station);
    TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() Station=[%s]", station);
    m_ringBackTime = config->NoRingBackTimeoutMs();
    TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() Ringback=[%ld]", m_ringBackTime);
    // Only versions with this bit keep the length in that word; in the versions that beepReading
    // accepts, SendConfiguration uses it as the first beep frequency.
    if (version & devconfig::kExtensionBit) {
        m_maxIntExtLen = config->Word(devconfig::kBeepFrequency1);
        TraceLog(TraceChannel(), "CLineDevice::GetConfiguration() m_dwMaxIntExtLen=[%ld]", m_maxIntExtLen);
    }

    const uint32_t buttons = config->Word(devconfig::kButtonCount);
    for (uint32_t i = 0; i < buttons; ++i) {
        const uint8_t* entry = config->GetButtonEntry(i);
        ButtonElement element;
        // The entry is copied into the element, so the accessors below work on their own bytes and
        // not on a pointer into the record.
        if (entry)
            std::memcpy(element.entry.data(), entry, element.entry.size());
        // The null test has to come first, since without an entry the element was never filled.
        // One bad entry rejects the whole record, not just the button.
        if (!entry || element.type() != devconfig::kButtonEntryType) {
            TraceLog(TraceChannel(), "Missing button %ld in config:", i);
            return 0;
        }
        // The record numbers keys in its own way, and the mapping turns that number into an index
        // into the button list.
        const LONG mapped = ostrelToPellam_buttonID(element.keyIndex());
        TraceLog(TraceChannel(), "dwButton mapped: from %ld to %ld", element.keyIndex(), mapped);
        // A negative result is caught before the cast: -1 as a DWORD would be 4294967295 and would
        // be looked up as an index.
        CTSPButton* button = mapped < 0 ? nullptr : GetButton(static_cast<DWORD>(mapped));
        if (!button) {
            TraceLog(TraceChannel(), "Invalid Button %ld in config:", element.keyIndex());
            return 0;
        }
        const std::u16string text = element.text();
        TraceLog(TraceChannel(), "Reading Button %ld from config: %ld, [%s]", static_cast<DWORD>(mapped),
                 element.keyFunction(), text);
        // Function 0 and an empty text mean that the record has nothing to say, so the button
        // keeps what it has.
        if (element.keyFunction() != 0)
            button->SetButtonFunction(element.keyFunction());
        if (!text.empty())
            button->SetText(line::kButtonNumberText, text);
    }

    // The old addresses go only now that every entry has been accepted.
    // SetupConfigurableParameters creates the new ones right after this returns.
    DeleteAllAddresses();
    m_config = std::move(config);
    m_configured = true;
    return 1;
}

// Sets one board parameter, handing TSDI the address of the local copy of the value. The
// SendConfiguration methods ignore the result, so one refused parameter is traced and the rest are
// still sent.
bool CLineDevice::SetParm(uint32_t parameter, uint32_t value)
{
    if (!m_channel)
        return false;
    if (TSDI_SetParm(m_channel->ChannelIndex(), parameter, &value) != TSDI_SUCCESS) {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration TSDI_SetParm %ld failure", parameter);
        return false;
    }
    return true;
}

// Sends the loaded record to the board. Returns 0 only without a channel or record, or at a tone
// of unknown type, where the steps after the tones are left out; a refused TSDI call is traced and
// passed over. TSP_lineOpen goes on even after a 0.
int CLineDevice::SendConfiguration()
{
    TraceLog(TraceChannel(), "CLineDevice::SendConfiguration()");
    if (!m_channel || !m_config)
        return 0;
    const uint32_t channel = m_channel->ChannelIndex();
    const CDevConfig& config = *m_config;
    const uint32_t dsp = GetDspKind();

    // 1. Message waiting: by the set's own buttons, or by feature access codes dialled.
    m_mwiKind.store(line::kMwiNone);
    tsdi_mwi_info_tag mwi{};
    bool mwiConfigured = false;
    const std::u16string& integration = GetIntegrationName();
    // Needs both codes. With one of them missing it returns before touching mwi, so mwiConfigured
    // stays false and nothing is sent. Method 1 tells the board to use the two codes instead of
    // keys.
    auto byAccessCodes = [&](const char* who) {
        const std::u16string on = config.Text(devconfig::kMwiSetCode, devconfig::kCodeWriteChars);
        const std::u16string off = config.Text(devconfig::kMwiClearCode, devconfig::kCodeWriteChars);
        if (on.empty())
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration %s MWI on access code not found", who);
        else
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration %s MWI on access code %s", who, on);
        if (off.empty())
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration %s MWI off access code not found", who);
        else
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration %s MWI off access code %s", who, off);
        if (on.empty() || off.empty())
            return;
        copyCode(mwi.szMWIonCode, on);
        copyCode(mwi.szMWIoffCode, off);
        mwi.dwMethod = 1;
        mwiConfigured = true;
    };
    if (integration == u"Lucen74" || integration == u"Lucen84" || integration == u"NorM1" || integration == u"NEC") {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Lucent/M-1/NEC MWI config");
        // These integrations have one button for on and another for off; the setting is sent only
        // if both are found. The board wants key codes, not button indices, hence the translation
        // below.
        const LONG on = FindButtonByFunction(line::kButtonFunctionMsgWaitOn);
        const LONG off = FindButtonByFunction(line::kButtonFunctionMsgWaitOff);
        if (on < 0)
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Lucent/M-1/NEC MWI on not found");
        if (off < 0)
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Lucent/M-1/NEC MWI off not found");
        if (on >= 0 && off >= 0) {
            mwi.dwParm200 = static_cast<uint32_t>(GetButtonKeyCode(static_cast<DWORD>(on)));
            mwi.dwParm201 = static_cast<uint32_t>(GetButtonKeyCode(static_cast<DWORD>(off)));
            mwi.dwMethod = 0;
            mwiConfigured = true;
        }
    } else if (integration == u"RLM8000") {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Rolm MWI config");
        // A single button serves both directions here, so its key code goes into both fields.
        // Without that button the access codes of the record are tried.
        const LONG on = FindButtonByFunction(line::kButtonFunctionMsgWaitOn);
        if (on >= 0) {
            const uint32_t key = static_cast<uint32_t>(GetButtonKeyCode(static_cast<DWORD>(on)));
            mwi.dwParm200 = key;
            mwi.dwParm201 = key;
            mwi.dwMethod = 0;
            mwiConfigured = true;
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Rolm MWI tsp button %lx", key);
        } else {
            TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Rolm MWI button not found");
            byAccessCodes("Rolm");
        }
    } else if (integration == u"MitelSX") {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Mitel MWI config");
        byAccessCodes("Mitel");
    } else if (integration == u"Optiset") {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration Optiset MWI config");
        byAccessCodes("Optiset");
    }
    if (!mwiConfigured) {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration MWIs NOT configured");
    } else if (TSDI_SetParm(channel, TSDI_PARM_MWI, &mwi) != TSDI_SUCCESS) {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration TSDI_SetParm MWI failure");
    } else {
        TraceLog(TraceChannel(), "CLineDevice::SendConfiguration MWIs configured");
        m_mwiKind.store(mwi.dwMethod == 0 ? line::kMwiBySetButtons : line::kMwiByAccessCodes);
    }

    // 2. The tones the DSP detects.
    const uint32_t tones = config.Word(devconfig::kToneCount);
    for (uint32_t i = 0; i < tones; ++i) {
        const uint8_t* entry = config.GetToneEntry(i);
        // A missing entry just ends the list, and the beep and the later steps still run; an entry
        // of unknown type ends the whole method.
        if (!entry)
            break;
        const uint32_t type = entryWord(entry, 0);
        // The range test also protects the subtraction below, which would wrap for a type below
        // kToneDisconnect1.
        if (type < devconfig::kToneDisconnect1 || type > devconfig::kToneCed) {
            TraceLog(TraceChannel(), "Invalid Tone %ld in config:", type);
            return 0;
        }
        // Word 0 was the type; words 1 to 9 fill the fields of the structure in their declared
        // order, so reordering either side would mix up the tone's values.
        const tsdi_tone_info_tag info{entryWord(entry, 1), entryWord(entry, 2), entryWord(entry, 3),
                                      entryWord(entry, 4), entryWord(entry, 5), entryWord(entry, 6),
                                      entryWord(entry, 7), entryWord(entry, 8), entryWord(entry, 9)};
        // The board counts tones from 1: kToneDisconnect1 itself gives 1, the type after it 2.
        if (TSDI_DSPSetTone(channel, type - devconfig::kToneDisconnect1 + 1, &info) != TSDI_SUCCESS)
            TraceLog(TraceChannel(), "TSDI_DSPSetTone failure");
    }

    // 3. The beep.
    if (beepReading(config.Version())) {
        // The amplitudes are signed but stored as plain words: 0xFFFFFFF6 becomes -10 through the
        // cast.
        const tsdi_beep_info_tag beep{config.Word(devconfig::kBeepFrequency1), config.Word(devconfig::kBeepFrequency2),
                                      static_cast<int32_t>(config.Word(devconfig::kBeepAmplitude1)),
                                      static_cast<int32_t>(config.Word(devconfig::kBeepAmplitude2))};
        if (TSDI_DSPSetBeep(channel, &beep) != TSDI_SUCCESS)
            TraceLog(TraceChannel(), "TSDI_DSPSetBeep failure");
    }

    // 4. Dialling, in 10 ms units; the line's default dial parameters follow in ms.
    const uint32_t pause = config.Word(devconfig::kPauseTime);
    SetParm(line::kParmDialPause, pause);
    {
        std::lock_guard lock(m_mutex);
        m_caps.DefaultDialParams.dwDialPause = pause * 10;
    }
    // Only voice boards get the digit timings. On the other kind the two default dial parameters
    // keep the values set in Init.
    if (dsp == devconfig::kDspKindVoiceBoards) {
        const uint32_t duration = config.Word(devconfig::kDtmfDigitLength);
        const uint32_t interdigit = config.Word(devconfig::kInterdigitDelay);
        SetParm(line::kParmDigitDuration, duration);
        SetParm(line::kParmInterdigit, interdigit);
        // Taken after the two SetParm calls, so the lock covers the capabilities only and not the
        // traffic with the board.
        std::lock_guard lock(m_mutex);
        m_caps.DefaultDialParams.dwDigitDuration = duration * 10;
        m_caps.DefaultDialParams.dwDialSpeed = interdigit * 10;
    }

    // 5. Calls.
    const uint32_t ringsIncoming = config.Word(devconfig::kRingsReported);
    const uint32_t ringsAnswer = config.Word(devconfig::kRingsNoAnswer);
    SetParm(line::kParmRingsIncoming, ringsIncoming);
    SetParm(line::kParmRingsAnswer, ringsAnswer);
    TraceLog(TraceChannel(), "CLineDevice::SendConfiguration()  :  uNumRingsForIncoming = %d, uNumRingsForAnswer = %d",
             ringsIncoming, ringsAnswer);
    if (dsp == devconfig::kDspKindVoiceBoards) {
        SetParm(line::kParmAntiTalkOff, config.Word(devconfig::kAntiTalkOff));
        SetParm(line::kParmDebounce, config.Word(devconfig::kDebounce));
        SetParm(line::kParmCallAnalysis, config.Word(devconfig::kCallAnalysis));
    }

    // 6. What the set shows now: carrier, voice path, ringer. These answers come back as events
    // through the channel thread, so no lock is held here.
    const uint32_t carrier = TSDI_Query(channel, TSDI_QUERY_CARRIER, nullptr);
    // No carrier is an answer, not a failure: the settings have been sent, so the result is 1, and
    // the queries about voice, ringer and lamps are left out.
    if (carrier == TSDI_NO_CARRIER) {
        TraceLog(TraceChannel(), "TSDI_Query line no carrier");
        return 1;
    }
    if (carrier != TSDI_SUCCESS)
        TraceLog(TraceChannel(), "TSDI_Query line failure");
    if (TSDI_Query(channel, TSDI_QUERY_VOICE, nullptr) != TSDI_SUCCESS)
        TraceLog(TraceChannel(), "TSDI_Query voice failure");
    if (TSDI_Query(channel, TSDI_QUERY_RINGER, nullptr) != TSDI_SUCCESS)
        TraceLog(TraceChannel(), "TSDI_Query ringer failure");

    // 7. Every lamp of the set's feature keys.
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        // A button can have two lamps, numbered 0 and 1, and each is asked for separately.
        for (DWORD lamp = 0; lamp < 2; ++lamp) {
            LONG lampID = GetButtonLampID(i, lamp);
            // Two values are special: -1 means that the lamp could not be looked up and is traced,
            // 0 means that the button has no such lamp and is passed over silently.
            if (lampID == -1) {
                TraceLog(TraceChannel(), "Error getting lamp");
                continue;
            }
            if (lampID == 0)
                continue;
            // Lamps are queried only for keys with a known function, which leaves out the keypad
            // and the keys the record did not assign.
            const DWORD function = GetButton(i)->GetButtonFunction();
            if (function == line::kButtonFunctionUnknown || function == line::kButtonFunctionNone)
                continue;
            uint32_t id = static_cast<uint32_t>(lampID);
            if (TSDI_Query(channel, TSDI_QUERY_LAMP, &id) != TSDI_SUCCESS)
                TraceLog(TraceChannel(), "TSDI_Query failure");
        }
    }
    return 1;
}

// Sets the dial timings for one call. A null pointer or a zero field falls back to the record, so
// calling it with null restores the configured timings. Returns 1 even when no record is loaded
// and nothing is sent.
int CLineDevice::SendConfiguration(const LINEDIALPARAMS* dialParams)
{
    TraceLog(TraceChannel(), "CLineDevice::SendConfiguration() Sending Dial Parms 0x%llx",
             reinterpret_cast<uint64_t>(dialParams));
    if (!m_config)
        return 1;
    // The caller gives ms and the board wants 10 ms units, so 1500 becomes 150. The record is
    // already in board units and is not divided.
    auto pick = [&](DWORD given, size_t offset) { return given ? given / 10 : m_config->Word(offset); };
    SetParm(line::kParmDialPause, pick(dialParams ? dialParams->dwDialPause : 0, devconfig::kPauseTime));
    if (GetDspKind() == devconfig::kDspKindVoiceBoards) {
        SetParm(line::kParmDigitDuration,
                pick(dialParams ? dialParams->dwDigitDuration : 0, devconfig::kDtmfDigitLength));
        // TAPI's dial speed is the gap between digits, so it pairs with the interdigit delay of
        // the record.
        SetParm(line::kParmInterdigit, pick(dialParams ? dialParams->dwDialSpeed : 0, devconfig::kInterdigitDelay));
    }
    return 1;
}

// Turns a no-answer timeout into the ring count the board works with. A timeout of 0 gives the
// count of the record, or 0 when no record is loaded.
DWORD CLineDevice::RingsForNoAnswerTimeout(DWORD seconds) const
{
    const DWORD recordRings = m_config ? m_config->Word(devconfig::kRingsNoAnswer) : 0;
    if (seconds == 0) {
        TraceLog(TraceChannel(),
                 "You are trying to pass a value of 0 for dwNoAnswerTimeout, but this is not allowed, so the default "
                 "value will be used, i.e., rings = %ld",
                 recordRings);
        return recordRings;
    }
    // A ring cycle is 6 s on the 7434D's PBX and 4 s elsewhere.
    const DWORD cycle = GetIntegrationName() == u"Lucen74" ? 6 : 4;
    // The division rounds down and the result is at least one ring: 20 seconds give 3 rings with a
    // cycle of 6 and 5 with a cycle of 4, while 3 seconds would give 0 and are raised to 1.
    return std::max<DWORD>(seconds / cycle, 1);
}

// Applies the settings of one call: no-answer rings, the device-specific part if there is one,
// then the dial timings through the overload above.
int CLineDevice::SendConfiguration(const LINECALLPARAMS* callParams)
{
    TraceLog(TraceChannel(), "CLineDevice::SendConfiguration() Sending Call Parms 0x%llx",
             reinterpret_cast<uint64_t>(callParams));
    if (!m_config)
        return 1;
    const bool voiceBoards = GetDspKind() == devconfig::kDspKindVoiceBoards;
    // Without parameters the values of the record are sent again, which undoes whatever an earlier
    // call had set for itself.
    if (!callParams) {
        const DWORD rings = m_config->Word(devconfig::kRingsNoAnswer);
        TraceLog(TraceChannel(), "NoAnswerTimeout rings (from config) = %ld", rings);
        SetParm(line::kParmRingsAnswer, rings);
        if (voiceBoards)
            SetParm(line::kParmCallAnalysis, m_config->Word(devconfig::kCallAnalysis));
        return SendConfiguration(static_cast<const LINEDIALPARAMS*>(nullptr));
    }
    // The caller's block holds dwTotalSize bytes: the fixed part past them reads as 0.
    const DWORD total = callParams->dwTotalSize;
    LINECALLPARAMS params{};
    std::memcpy(&params, callParams, std::min<size_t>(total, sizeof(params)));
    params.dwTotalSize = total;

    const DWORD seconds = params.dwNoAnswerTimeout;
    const DWORD rings = RingsForNoAnswerTimeout(seconds);
    if (seconds != 0)
        TraceLog(TraceChannel(), "NoAnswerTimeout %ld seconds, rings = %ld", seconds, rings);
    SetParm(line::kParmRingsAnswer, rings);

    constexpr DWORD kDevSpecificSize = 12;
    // The device-specific part is used only for record versions with a beep, at exactly 12 bytes,
    // and lying wholly within the caller's block. The sum is made in 64 bits because it could wrap
    // in 32: 0xFFFFFFF8 + 12 would come out as 4 and pass the test.
    if (beepReading(m_config->Version()) && params.dwDevSpecificSize == kDevSpecificSize &&
        uint64_t{params.dwDevSpecificOffset} + kDevSpecificSize <= total) {
        TraceLog(TraceChannel(), "Using Dev Specific info");
        // The offset counts from the start of the caller's block, so the pointer is built from
        // callParams; the local copy holds only the fixed part.
        const auto* part = reinterpret_cast<const uint8_t*>(callParams) + params.dwDevSpecificOffset;
        DWORD words[3];
        // Copied out because the caller may choose an offset that is not aligned for a DWORD.
        std::memcpy(words, part, sizeof(words));
        const DWORD analysis = words[0], caps = words[1], noRingBack = words[2];
        SetParm(line::kParmCallAnalysis, analysis);
        // Given in ms and sent in 10 ms units: 30000 becomes 3000.
        SetParm(line::kParmNoRingBack, noRingBack / 10);
        std::lock_guard lock(m_mutex);
        if (CTSPCall* call = GetSelectedCall()) {
            DWORD mode = call->GetMediaMode();
            // Only bits 4 and 8 of the media mode change. Starting from 0xA, case 1 gives 0x2,
            // case 2 gives 0x6 and case 3 gives 0xE; any other value leaves the mode as it is.
            switch (caps) {
            case 1:
                TraceLog(TraceChannel(), "dwCaps = No Voice or Ans.");
                mode &= ~DWORD{0xC};
                break;
            case 2:
                TraceLog(TraceChannel(), "dwCaps = Voice, no ans.");
                mode = (mode & ~DWORD{8}) | 4;
                break;
            case 3:
                TraceLog(TraceChannel(), "dwCaps = Voice, ans.");
                mode |= 0xC;
                break;
            default: break;
            }
            // Skips the setter when nothing changed, as when case 3 meets a mode that already has
            // both bits.
            if (mode != call->GetMediaMode())
                call->SetMediaMode(mode);
        }
    }
    // Passes the local copy, not the caller's block: dial fields beyond dwTotalSize read as 0
    // there and so fall back to the record.
    return SendConfiguration(&params.DialParams);
}

// --- Open and close ---------------------------------------------------------------------------

LONG CLineDevice::TSP_lineOpen(HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD tspiVersion, LINEEVENT eventProc)
{
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineOpen");
    // Opening an open line succeeds without doing anything, and the new handle and callback are
    // not taken over.
    if (IsOpen())
        return 0;
    // Takes back the flag that the last TSP_lineClose left set.
    m_closing.store(false);
    // The answers to the lamp queries below come while the line is not open yet: its channel
    // keeps them, and what else comes for the line meanwhile, until the open ends.
    m_opening.store(true);
    // Each way out from here on has to go through this. It clears the flag before telling the
    // channel, which may then release what it kept; a return that skipped it would leave the line
    // marked as opening.
    const auto openEnded = [this](LONG result) {
        m_opening.store(false);
        if (m_channel)
            m_channel->LineOpenEnded();
        return result;
    };
    if (!m_channel || !m_channel->OpenDeviceInterface()) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineOpen: Can't OpenDeviceInterface");
        return openEnded(LINEERR_NODRIVER);
    }
    if (!SetupConfigurableParameters()) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineOpen: Can't SetupConfigurableParameters");
        // Undoes the successful OpenDeviceInterface above, so that a failed open does not leave
        // the channel running.
        m_channel->CloseDeviceInterface();
        return openEnded(LINEERR_NODRIVER);
    }
    // Only traced: a line whose configuration could not be sent in full still opens.
    if (!SendConfiguration())
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineOpen - Can't send configuration");
    // The base open is evaluated first, as the argument, so the line is already open when the
    // channel is told that the opening has ended.
    const LONG opened = openEnded(CTSPLineDevice::TSP_lineOpen(htLine, lphdLine, tspiVersion, eventProc));
    // The channel thread starts before the line is open and may have found nothing due: it asks
    // again, should the line hold calls already.
    if (opened == 0)
        m_channel->ResumeIdlePasses();
    return opened;
}

LONG CLineDevice::TSP_lineClose()
{
    // A line that is not open has no device interface to shut, so only the base gets the request.
    if (!IsOpen())
        return CTSPLineDevice::TSP_lineClose();
    // Set before anything is torn down, because the calls removed below ask the line for this flag
    // while they are destroyed. It stays set until the next open.
    m_closing.store(true);
    if (m_channel) {
        if (m_channel->BeepInProgress()) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineClose() Cancelling a beep in progress on channel: %d",
                     static_cast<int>(m_channel->ChannelIndex()));
            TSDI_DSPGenerateBeep(m_channel->ChannelIndex(), 0);
            // Waits for the beep to end, but for no more than kBeepCancelPolls rounds of
            // kBeepCancelPollMs each; after that the close goes ahead anyway.
            for (DWORD i = 0; i < line::kBeepCancelPolls && m_channel->BeepInProgress(); ++i)
                platform::base::currentClock()->sleep(line::kBeepCancelPollMs);
        }
        // Comes before the lock on m_mutex, since the passes the channel makes over the line take
        // that mutex too.
        m_channel->CloseDeviceInterface();
    }
    std::lock_guard lock(m_mutex);
    while (CTSPCall* call = GetNextCall(nullptr))
        RemoveCall(call);
    // A buffer left over would make requestDialString refuse the first dial after the next open as
    // already dialling.
    if (m_channel)
        m_channel->ClearDialBuffer();
    // Forgets TAPI's callback and handle, drops the requests and marks the line closed.
    return CTSPLineDevice::TSP_lineClose();
}

// --- Framework slots --------------------------------------------------------------------------

void CLineDevice::SetSelectedCall(CTSPCall* call)
{
    TraceLog(TraceChannel(), "Set Selected Call -> 0x%llX", reinterpret_cast<uint64_t>(call));
    // The base stores the selection first, so that the tone monitoring request below goes out with
    // the new call in place. A null call clears the selection and still sends the request.
    CTSPLineDevice::SetSelectedCall(call);
    if (m_channel)
        m_channel->SendSetToneMonitoring();
    if (call) {
        // An address with the selected call on it counts as used. The number is raised only from
        // 0, so a higher count is left alone.
        if (CTSPAddress* address = call->GetAddress(); address && address->GetNumInUse() == 0)
            address->SetNumInUse(1);
    }
}

LONG CLineDevice::TSP_lineGetExtensionID(DWORD, LPLINEEXTENSIONID extensionID)
{
    if (extensionID) {
        extensionID->dwExtensionID0 = line::kExtensionID[0];
        extensionID->dwExtensionID1 = line::kExtensionID[1];
        extensionID->dwExtensionID2 = line::kExtensionID[2];
        extensionID->dwExtensionID3 = line::kExtensionID[3];
    }
    return 0;
}

// The class is checked before the pointer, and the comparison is exact, case included. The handle
// is a fixed token cast to HICON; no icon is loaded here.
LONG CLineDevice::TSP_lineGetIcon(LPCWSTR deviceClass, LPHICON icon)
{
    if (!deviceClass || std::u16string_view(deviceClass) != u"tapi/line")
        return LINEERR_INVALDEVICECLASS;
    if (!icon)
        return LINEERR_INVALPOINTER;
    *icon = reinterpret_cast<HICON>(line::kIconToken);
    return 0;
}

LONG CLineDevice::TSP_lineGetID(DWORD addressID, CTSPCall* call, DWORD select, LPVARSTRING deviceID,
                                LPCWSTR deviceClass, HANDLE targetProcess)
{
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineGetID");
    // The address ID has a meaning only when the request selects by address; for the other
    // selections it goes to the base unchecked.
    if (select == LINECALLSELECT_ADDRESS && !GetAddress(addressID))
        return LINEERR_INVALADDRESSID;
    return CTSPLineDevice::TSP_lineGetID(addressID, call, select, deviceID, deviceClass, targetProcess);
}

LONG CLineDevice::TSP_lineNegotiateExtVersion(DWORD, DWORD lowVersion, DWORD highVersion, LPDWORD extVersion)
{
    std::lock_guard lock(m_mutex);
    // Until a record has been loaded there is nothing to negotiate, and the answer is the same as
    // for a range without a common version.
    const DWORD version = m_config ? m_config->FindVersion(lowVersion, highVersion) : 0;
    if (version == 0)
        return LINEERR_INCOMPATIBLEEXTVERSION;
    if (extVersion)
        *extVersion = version;
    return 0;
}

LONG CLineDevice::TSP_lineSelectExtVersion(DWORD extVersion)
{
    // Version 0 selects no extension, so it succeeds and leaves both the record and the registry
    // as they are.
    if (extVersion == 0)
        return 0;
    std::lock_guard lock(m_mutex);
    if (!m_config || !m_config->SelectVersion(extVersion)) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineSelectExtVersion() Invalid version: 0x%lx", extVersion);
        return LINEERR_INCOMPATIBLEEXTVERSION;
    }
    if (CTSProvider* provider = GetProvider()) {
        // The value written is the one GetConfiguration reads, so the choice carries over to the
        // next load. A failed write does not fail the request.
        if (const platform::registry::Key* key = provider->GetProviderKey())
            (void)key->setDword(devconfig::kVersionValueName, extVersion);
    }
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineSelectExtVersion Current ext:0x%ld", extVersion);
    return 0;
}

// --- Own slots with a base behaviour ------------------------------------------------------------

LONG CLineDevice::requestSoftkey(DWORD) { return 0; }
LONG CLineDevice::pellamToOstrel_buttonID(DWORD) { return 0; }
// GetConfiguration uses this to find the button of a record entry. With this default every key
// lands on index 0, so a set with real keys needs its own mapping.
LONG CLineDevice::ostrelToPellam_buttonID(DWORD) { return 0; }
// SendConfiguration takes -1 as a failed lookup, so with this default no lamp is queried.
LONG CLineDevice::GetButtonLampID(DWORD, DWORD) { return -1; }
const ConfigurableButtonEntry* CLineDevice::GetConfigurableButtonEntry(DWORD) { return nullptr; }

// Moves the part before the first 'W' into out and leaves the rest in digits, with the 'W' still
// in front: "9W5551234" gives "9" and "W5551234". A string that starts with 'W' gives an empty
// part and stays as it was, so the caller has to remove the 'W' before asking for the next part.
// Only the upper-case letter splits.
int CLineDevice::SplitDialString(std::u16string& out, std::u16string& digits)
{
    size_t n = 0;
    while (n < digits.size() && n < line::kMaxDialChars && digits[n] != u'W')
        ++n;
    out = digits.substr(0, n);
    digits.erase(0, n);
    return 1;
}

std::u16string CLineDevice::FilterDialString(std::u16string_view digits)
{
    return filtered(digits, line::kDialCharacters);
}

std::u16string CLineDevice::FilterDTMFString(std::u16string_view digits)
{
    return filtered(digits, line::kDtmfCharacters);
}

// --- Feature checks ---------------------------------------------------------------------------

LONG CLineDevice::CanCallAddToConference(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    // In these checks a button ID of -1 means that the call sits on no button, so there is no key
    // with which to operate it. The order of the tests decides which error is reported when
    // several apply.
    if ((call->GetFlags() & line::kCallFlagMarked) || FindButtonByFunction(line::kButtonFunctionConference) < 0 ||
        call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    // The call to be added is the consultation call: it has to be the selected one and already
    // connected.
    if (call != GetSelectedCall() || call->GetCallState() != LINECALLSTATE_CONNECTED)
        return LINEERR_INVALCALLSTATE;
    CTSPCall* conference = call->GetConferenceCall();
    if (!conference) {
        TraceLog(TraceChannel(), "Call not part of a conference!");
        return LINEERR_INVALCALLSTATE;
    }
    // The conference has to be waiting for this very call; in any other state there is nothing to
    // add it to.
    if (conference->GetCallState() != LINECALLSTATE_ONHOLDPENDCONF)
        return LINEERR_INVALCALLSTATE;
    if (IsExclusiveAsyncRunning())
        return LINEERR_INUSE;
    return 0;
}

LONG CLineDevice::CanCallAnswer(CTSPCall* call)
{
    TraceLog(TraceChannel(), "Start CLineDevice::CanCallAnswer");
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    // The states are single bits, so one mask accepts an offering call as well as an accepted one.
    if (!(call->GetCallState() & (LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED)))
        return LINEERR_INVALCALLSTATE;
    // Only one call can be selected at a time, so the current one has to be held or dropped before
    // another is answered.
    if (GetSelectedCall()) {
        TraceLog(TraceChannel(), "Start CLineDevice::CanCallAnswer already a selected call");
        return LINEERR_INUSE;
    }
    if (IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "Start CLineDevice::CanCallAnswer exclusive async running");
        return LINEERR_INUSE;
    }
    return 0;
}

// Serves the start of a consultation transfer as well, through CanCallSetupTransfer, so a change
// here affects both operations.
LONG CLineDevice::CanCallBlindTransfer(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call->GetFlags() & line::kCallFlagMarked)
        return LINEERR_OPERATIONUNAVAIL;
    if (call != GetSelectedCall())
        return LINEERR_INVALCALLSTATE;
    if (FindButtonByFunction(line::kButtonFunctionTransfer) < 0 || call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    // The running request is looked at last, so a call in the wrong state is reported as such and
    // not as a line in use.
    if (call->GetCallState() == LINECALLSTATE_CONNECTED && GetNumCallsInState(kPendingStates) == 0)
        return IsExclusiveAsyncRunning() ? LINEERR_INUSE : 0;
    return LINEERR_INVALCALLSTATE;
}

// Accepts either end of a transfer: the held call while a consultation call exists, or the
// consultation call while a held one exists.
LONG CLineDevice::CanCallCompleteTransfer(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if ((call->GetFlags() & line::kCallFlagMarked) || FindButtonByFunction(line::kButtonFunctionTransfer) < 0 ||
        call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    if (IsExclusiveAsyncRunning())
        return LINEERR_INUSE;
    const DWORD state = call->GetCallState();
    // Asked with the held call, the transfer may finish while the other party is still being
    // reached, before an answer. Asked with the consultation call itself, it has to be connected.
    constexpr DWORD kConsultStates = LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED;
    if (state == LINECALLSTATE_ONHOLDPENDTRANSFER && FindCallByState(kConsultStates))
        return 0;
    if (state == LINECALLSTATE_CONNECTED && FindCallByState(LINECALLSTATE_ONHOLDPENDTRANSFER))
        return 0;
    return LINEERR_INVALCALLSTATE;
}

LONG CLineDevice::CanCallDrop(CTSPCall* call)
{
    TraceLog(TraceChannel(), "Start CLineDevice::CanCallDrop");
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    const DWORD state = call->GetCallState();
    // An offering call may be dropped without being selected, which is how an unanswered call is
    // turned away. Any other call has to be the selected one, and an idle call has nothing left to
    // drop.
    if (state == LINECALLSTATE_IDLE || (call != GetSelectedCall() && state != LINECALLSTATE_OFFERING))
        return LINEERR_INVALCALLSTATE;
    if (IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "CLineDevice::CanCallDrop exclusive async function running");
        return LINEERR_INUSE;
    }
    if (call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

LONG CLineDevice::CanCallGenerateTone(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    const DWORD state = call->GetCallState();
    // While the far end is still being reached, no tone may be generated. Unlike most of its
    // neighbours this check does not ask whether the line is in service.
    if (call != GetSelectedCall() || state == LINECALLSTATE_RINGBACK || state == LINECALLSTATE_PROCEEDING)
        return LINEERR_INVALCALLSTATE;
    if (IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "CLineDevice::CanCallGenerateTone - exclusive async running");
        return LINEERR_INUSE;
    }
    return 0;
}

// Holding needs a hold key on the set as well as a connected, selected call; a missing key is
// reported before the state of the call is looked at.
LONG CLineDevice::CanCallHold(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call != GetSelectedCall())
        return LINEERR_INVALCALLSTATE;
    if (FindButtonByFunction(line::kButtonFunctionHold) < 0 || call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    if (IsExclusiveAsyncRunning())
        return LINEERR_INUSE;
    if (call->GetCallState() != LINECALLSTATE_CONNECTED)
        return LINEERR_INVALCALLSTATE;
    return 0;
}

LONG CLineDevice::CanCallPrepareAddToConference(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call->GetFlags() & line::kCallFlagMarked)
        return LINEERR_OPERATIONUNAVAIL;
    const bool selected = call == GetSelectedCall();
    if (!selected || call->GetCallState() != LINECALLSTATE_CONNECTED)
        return LINEERR_INVALCALLSTATE;
    CTSPAddress* address = call->GetAddress();
    if (call->GetButtonID() == -1 || !address)
        return LINEERR_OPERATIONUNAVAIL;
    // The call passed in is the conference itself, not one of its members.
    if (!call->IsConferenceCall())
        return LINEERR_INVALCALLSTATE;
    // Every member has to be settled, that is conferenced or already idle. One that is still held
    // or connected on its own blocks the next addition.
    for (CTSPCall* other = GetNextCall(nullptr); other; other = GetNextCall(other)) {
        if (other == call || other->GetConferenceCall() != call)
            continue;
        const DWORD state = other->GetCallState();
        if (state != LINECALLSTATE_CONFERENCED && state != LINECALLSTATE_IDLE)
            return LINEERR_INVALCALLSTATE;
    }
    if (FindButtonByFunction(line::kButtonFunctionConference) < 0)
        return LINEERR_OPERATIONUNAVAIL;
    // The sum leaves one place over: with a maximum of 6, four members give 4 + 1 = 5 and pass,
    // while five give 6 and the conference counts as full.
    if (GetNumCallsInConference(call) + 1 >= address->GetAddressCaps().dwMaxNumConference)
        return LINEERR_CONFERENCEFULL;
    if (GetNumCallsInState(kPendingStates) == 0)
        return IsExclusiveAsyncRunning() ? LINEERR_INUSE : 0;
    return LINEERR_INVALCALLSTATE;
}

LONG CLineDevice::CanCallSetupConference(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call->GetFlags() & line::kCallFlagMarked)
        return LINEERR_OPERATIONUNAVAIL;
    // A call that already belongs to a conference cannot found a new one; a further party comes in
    // through CanCallPrepareAddToConference instead.
    if (call != GetSelectedCall() || call->IsInConference())
        return LINEERR_INVALCALLSTATE;
    if (FindButtonByFunction(line::kButtonFunctionConference) < 0 || call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    if (IsExclusiveAsyncRunning())
        return LINEERR_INUSE;
    if (call->GetCallState() != LINECALLSTATE_CONNECTED || GetNumCallsInState(kPendingStates) != 0)
        return LINEERR_INVALCALLSTATE;
    return 0;
}

LONG CLineDevice::CanCallSetupTransfer(CTSPCall* call) { return CLineDevice::CanCallBlindTransfer(call); }

LONG CLineDevice::CanCallUnhold(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call->GetButtonID() == -1)
        return LINEERR_OPERATIONUNAVAIL;
    // Taking a call back makes it the selected one, so no other call may hold that place at the
    // time.
    if ((call->GetCallState() & kOnHoldStates) && !GetSelectedCall())
        return IsExclusiveAsyncRunning() ? LINEERR_INUSE : 0;
    return LINEERR_INVALCALLSTATE;
}

// Fills the zero fields of the caller's structure with defaults first and validates afterwards, so
// a request that leaves everything open passes the mode tests. The defaults stay in the structure
// even when an error is returned.
LONG CLineDevice::CheckCallParams(LINECALLPARAMS& params) const
{
    std::lock_guard lock(m_mutex);
    if (params.dwBearerMode == 0)
        params.dwBearerMode = LINEBEARERMODE_VOICE;
    if (params.dwMaxRate == 0)
        params.dwMaxRate = m_caps.dwMaxRate;
    if (params.dwMediaMode == 0)
        params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    if (params.dwAddressMode == 0)
        params.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    // Any bit outside the capabilities fails the request, even if other bits in it are supported.
    if (params.dwBearerMode & ~m_caps.dwBearerModes)
        return LINEERR_BEARERMODEUNAVAIL;
    if (params.dwMediaMode & ~m_caps.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    if (params.dwAddressMode != LINEADDRESSMODE_ADDRESSID)
        return LINEERR_INVALADDRESSMODE;
    // Valid IDs run from 0 to the count less one, so a line without addresses refuses every
    // request.
    if (params.dwAddressID >= GetNumAddresses())
        return LINEERR_INVALADDRESSID;
    // Out-of-range timings are pulled into the limits instead of being refused.
    ClampDialParams(params.DialParams);
    return 0;
}

LONG CLineDevice::CanCallDial(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (!inService(GetDevStatusFlags()))
        return LINEERR_INVALLINESTATE;
    if (call != GetSelectedCall())
        return LINEERR_INVALCALLSTATE;
    // A number still being dialled blocks a new one; requestDialString would refuse it as well,
    // since the channel's buffer is taken.
    if (!IsDialComplete()) {
        TraceLog(TraceChannel(), "CLineDevice::CanCallDial - dialing is not complete");
        return LINEERR_INUSE;
    }
    if (IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "CLineDevice::CanCallDial - exclusive async running");
        return LINEERR_INUSE;
    }
    return 0;
}

// Does not ask for a finished dial, as CanCallDial does, because digits may be queued while others
// are still going out.
LONG CLineDevice::CanCallGenerateDigits(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    if (call != GetSelectedCall())
        return LINEERR_INVALCALLSTATE;
    if (IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "CLineDevice::CanCallGenerateDigits - exclusive async running");
        return LINEERR_INUSE;
    }
    return 0;
}

LONG CLineDevice::CanCallAccept(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    return call->GetCallState() == LINECALLSTATE_OFFERING ? 0 : LINEERR_INVALCALLSTATE;
}

// --- Requests on the set ----------------------------------------------------------------------

int CLineDevice::requestOnHook()
{
    TraceLog(TraceChannel(), "CLineDevice::requestOnHook");
    if (!m_channel)
        return 0;
    // Set before the call to the board, because the answer comes through the channel thread and
    // may arrive before the call returns. On success the flag stays set here; only a refusal takes
    // it back.
    m_channel->SetRequestInProgress(true);
    if (TSDI_SetHookState(m_channel->ChannelIndex(), TSDI_ONHOOK) != TSDI_SUCCESS) {
        m_channel->SetRequestInProgress(false);
        return 0;
    }
    return 1;
}

// Follows the same pattern as requestOnHook: flag first, then the board, and the flag taken back
// on refusal.
int CLineDevice::requestOffHook()
{
    TraceLog(TraceChannel(), "CLineDevice::requestOffHook");
    if (!m_channel)
        return 0;
    m_channel->SetRequestInProgress(true);
    if (TSDI_SetHookState(m_channel->ChannelIndex(), TSDI_OFFHOOK) != TSDI_SUCCESS) {
        m_channel->SetRequestInProgress(false);
        return 0;
    }
    return 1;
}

// Takes an index into the button list and sends the key code belonging to it. No request flag is
// set, so the return value says only whether the board took the key press.
int CLineDevice::requestBtnPress(DWORD button)
{
    if (!m_channel)
        return 0;
    const LONG keyCode = GetButtonKeyCode(button);
    TraceLog(TraceChannel(), "CLineDevice::requestBtnPress %ld", button);
    DiagTraceKeypress(static_cast<LONG>(button));
    return TSDI_PressButton(m_channel->ChannelIndex(), static_cast<uint32_t>(keyCode)) == TSDI_SUCCESS ? 1 : 0;
}

int CLineDevice::requestDialString(const std::u16string& digits, DWORD)
{
    TraceLog(TraceChannel(), "CLineDevice::requestDialString |%s|", digits);
    if (!m_channel)
        return 0;
    // The buffer marks a dial in progress, and one dial at a time is allowed. The later one is
    // refused, not queued.
    if (auto pending = m_channel->DialBuffer()) {
        TraceLog(TraceChannel(), "Already Dialing! phwInst->m_lpbBufferDial = %s", *pending);
        return 0;
    }
    const std::string copy = WideToNarrow(digits);
    // The buffer and the flag are in place before the board starts, for the same reason as in
    // requestOnHook. If the board refuses, both have to be taken back, or every later dial would
    // be turned away above.
    m_channel->SetDialBuffer(copy);
    m_channel->SetRequestInProgress(true);
    if (TSDI_Dial(m_channel->ChannelIndex(), copy.c_str()) != TSDI_SUCCESS) {
        m_channel->SetRequestInProgress(false);
        m_channel->ClearDialBuffer();
        TraceLog(TraceChannel(), "TSDI_Dial failure");
        return 0;
    }
    return 1;
}

// Puts the digits on the channel's queue instead of dialling them at once, and returns what the
// queue answered. Without parameters the line's default dial parameters are used.
int CLineDevice::requestDTMFString(const std::u16string& digits, const LINEDIALPARAMS* dialParams)
{
    TraceLog(TraceChannel(), "CLineDevice::requestDTMFString |%s|", digits);
    if (!m_channel)
        return 0;
    // Only traced, unlike in requestDialString: digits may follow digits that are still being
    // sent.
    if (!IsDialComplete())
        TraceLog(TraceChannel(), "Nested Digit Generation!");
    LINEDIALPARAMS params;
    if (dialParams) {
        params = *dialParams;
    } else {
        std::lock_guard lock(m_mutex);
        params = m_caps.DefaultDialParams;
    }
    const std::string copy = WideToNarrow(digits);
    // Remembered because the buffer may belong to digits still being dialled; if the queue refuses
    // the new ones, the old content has to come back.
    const std::optional<std::string> previous = m_channel->DialBuffer();
    m_channel->SetDialBuffer(copy);
    // The timings travel with the digits and are set on the channel right before they are dialled.
    const DigitTimings timings{params.dwDigitDuration / 10, params.dwDialSpeed / 10};
    const int queued = m_channel->SendAsyncGenerateDigits(copy, 0, timings);
    if (!queued) {
        // Digits that were never queued are not being dialled: a buffer left for them would hold
        // every later dial and display of the line.
        if (previous)
            m_channel->SetDialBuffer(*previous);
        else
            m_channel->ClearDialBuffer();
    }
    return queued;
}

// Without a channel nothing can be dialling, so the answer is true.
bool CLineDevice::IsDialComplete() const { return !m_channel || m_channel->IsDialComplete(); }

// --- Utilities --------------------------------------------------------------------------------

LONG CLineDevice::FindButtonByFunction(DWORD function) const
{
    std::lock_guard lock(m_mutex);
    // The lowest index wins when several buttons share a function, and -1 means none. The checks
    // and the message waiting setup rely on that sign.
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        if (GetButton(i)->GetButtonFunction() == function)
            return static_cast<LONG>(i);
    }
    return -1;
}

// Returns -1 both for a missing button and for one without an address, whose stored 0xFFFFFFFF
// turns into -1 in the cast.
LONG CLineDevice::GetButtonAddressID(DWORD button) const
{
    std::lock_guard lock(m_mutex);
    CTSPButton* b = GetButton(button);
    return b ? static_cast<LONG>(b->GetAddressID()) : -1;
}

// Finds the first call button that fits; -1 in either argument matches anything. The appearance is
// the index of the button itself, so (-1, -1) gives the first call button and (0, -1) the first
// one of address 0.
LONG CLineDevice::GetCallAppearance(LONG addressID, LONG appearance) const
{
    std::lock_guard lock(m_mutex);
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* b = GetButton(i);
        const DWORD function = b->GetButtonFunction();
        if (function != line::kButtonFunctionCallAppearance && function != line::kButtonFunctionBridgedAppearance)
            continue;
        if (addressID != -1 && static_cast<LONG>(b->GetAddressID()) != addressID)
            continue;
        if (appearance != -1 && static_cast<LONG>(i) != appearance)
            continue;
        return static_cast<LONG>(i);
    }
    TraceLog(TraceChannel(), "CLineDevice::GetCallAppearance failed!");
    return -1;
}

// For a member of a conference it returns the conference call, since that is the call the button
// now stands for. Passing the last result as the second argument continues the search behind it.
CTSPCall* CLineDevice::FindCallOnButton(int button, CTSPCall* after) const
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = FindCallByButton(button, after);
    if (call && call->GetCallState() == LINECALLSTATE_CONFERENCED && call->GetConferenceCall())
        return call->GetConferenceCall();
    return call;
}

// On hook only if handset, speaker and headset all are. A line without a phone counts as on hook.
bool CLineDevice::IsPhoneOnHook() const
{
    VPhone* phone = GetVPhone();
    if (!phone)
        return true;
    return phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HANDSET) == PHONEHOOKSWITCHMODE_ONHOOK &&
           phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER) == PHONEHOOKSWITCHMODE_ONHOOK &&
           phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HEADSET) == PHONEHOOKSWITCHMODE_ONHOOK;
}

// For callers that do not hold m_mutex. The answer can be out of date as soon as the lock is
// released.
bool CLineDevice::HasCallLocked(const CTSPCall* call) const
{
    std::lock_guard lock(m_mutex);
    return HasCall(call);
}

void CLineDevice::ShowCalls() const
{
    std::lock_guard lock(m_mutex);
    TraceLog(TraceChannel(), "Start ShowCalls");
    if (CTSPCall* selected = GetSelectedCall())
        TraceLog(TraceChannel(), "Selected Call=x%llx,btn=%ld,state=x%lx", reinterpret_cast<uint64_t>(selected),
                 selected->GetButtonID(), selected->GetCallState());
    else
        TraceLog(TraceChannel(), "Selected Call=NULL");
    for (CTSPCall* call = GetNextCall(nullptr); call; call = GetNextCall(call))
        TraceLog(TraceChannel(), "Call=x%llx,btn=%ld,state=x%lx", reinterpret_cast<uint64_t>(call),
                 call->GetButtonID(), call->GetCallState());
    TraceLog(TraceChannel(), "End   ShowCalls");
}

// Returns 1 if some call is pending for a transfer or conference, or shows the given text on its
// display.
int CLineDevice::CheckForInvalidConsCall(std::u16string_view text) const
{
    std::lock_guard lock(m_mutex);
    for (CTSPCall* call = GetNextCall(nullptr); call; call = GetNextCall(call)) {
        if ((call->GetCallState() & kPendingStates) ||
            (!text.empty() && call->GetDisplay().find(text) != std::u16string::npos)) {
            TraceLog(TraceChannel(), "CLineDevice::CheckForInvalidConsCall - the special condition exists");
            return 1;
        }
    }
    TraceLog(TraceChannel(), "CLineDevice::CheckForInvalidConsCall - the special condition does not exist");
    return 0;
}

// Dissolves each conference that is down to a single member, which then goes on as an ordinary
// call.
void CLineDevice::CheckConferences()
{
    std::lock_guard lock(m_mutex);
    // Collected first and released afterwards, because releasing changes the states and links that
    // this walk is reading.
    std::vector<CTSPCall*> conferences;
    for (CTSPCall* call = GetNextCall(nullptr); call; call = GetNextCall(call)) {
        if (CTSPCall::ValidPtr(call) && call->IsConferenceCall() && GetNumCallsInConference(call) == 1)
            conferences.push_back(call);
    }
    for (CTSPCall* conference : conferences)
        ReleaseConferenceCall(conference);
}

void CLineDevice::ReleaseConferenceCall(CTSPCall* conference)
{
    std::lock_guard lock(m_mutex);
    if (!conference)
        return;
    // Noted before the loop: the first SetSelectedCall below moves the selection away from the
    // conference, and asking later would give the wrong answer.
    const bool wasSelected = conference == GetSelectedCall();
    std::vector<CTSPCall*> members;
    for (CTSPCall* call = GetNextCall(nullptr); call; call = GetNextCall(call)) {
        if (call != conference && call->GetConferenceCall() == conference)
            members.push_back(call);
    }
    for (CTSPCall* member : members) {
        if (member->GetCallState() == LINECALLSTATE_CONFERENCED) {
            // The member takes over the state of the conference, so a member of a connected
            // conference becomes connected and one of a held conference becomes held.
            member->SetState(conference->GetCallState(), conference->GetCallStateMode());
            // The selection passes to the member; should several be conferenced, the last of them
            // ends up selected.
            if (wasSelected)
                SetSelectedCall(member);
        }
        // Done for every member, whatever its state, and before the conference goes idle, so that
        // no call refers to a conference that has ended.
        member->SetConferenceCall(nullptr);
    }
    conference->IdleIt();
}

void CLineDevice::CallProgDetectEnable(DWORD frequencyMask, DWORD toneMask)
{
    // Cleared before detection is switched on, so that an event from an earlier detection is not
    // taken for a result of this one.
    m_lastDspEvent.store(0);
    TraceLog(TraceChannel(), "CLineDevice::CallProgDetectEnable() 0x%lX 0x%lX", frequencyMask, toneMask);
    if (m_channel)
        TSDI_DSPCpDetectEnable(m_channel->ChannelIndex(), frequencyMask, toneMask);
}

std::u16string CLineDevice::GetStation() const
{
    std::lock_guard lock(m_mutex);
    return GetStationText();
}

std::u16string CLineDevice::GetPhoneModel() const
{
    TraceLog(TraceChannel(), "GetPhoneModel returns: |%s|", m_phoneModel);
    return m_phoneModel;
}

std::u16string CLineDevice::GetFeatureString(size_t index) const
{
    std::lock_guard lock(m_mutex);
    // An index past the end gives an empty string, which is also the state after
    // SetupConfigurableParameters has cleared the list.
    return index < m_featureStrings.size() ? m_featureStrings[index] : std::u16string();
}

void CLineDevice::DiagTraceKeypress(LONG button) const
{
    // Asked first, so that the lock and the string work cost nothing while this trace is off.
    if (!DiagTraceOn(TraceChannel(), kTraceKeypress))
        return;
    std::u16string name = u"Unknown button";
    // -1 stands for a key press that belongs to no known button; it keeps the default name and is
    // not looked up.
    if (button != -1) {
        std::lock_guard lock(m_mutex);
        CTSPButton* b = GetButton(static_cast<DWORD>(button));
        if (!b)
            TraceLog(TraceChannel(), "CLineDevice::DiagTraceKeypress pButtonInfo=NULL");
        name = b && !b->GetDescription().empty() ? b->GetDescription() : std::u16string(u"No button description");
    }
    DiagTrace(TraceChannel(), "KEYPRESS %s,%x", name, static_cast<DWORD>(button));
}

void CLineDevice::DiagTraceSoftkey(std::u16string_view name, DWORD position) const
{
    if (DiagTraceOn(TraceChannel(), kTraceKeypress))
        DiagTrace(TraceChannel(), "KEYPRESS %s,%x", std::u16string(name), position);
}

void CLineDevice::DiagTraceDisplayParsed(std::u16string_view text) const
{
    if (DiagTraceOn(TraceChannel(), kTraceDisplayParsed))
        DiagTrace(TraceChannel(), "DISPLAY_PARSED [%s]", std::u16string(text));
}

// --- Periodic work and the channel's view of the line -----------------------------------------

void CLineDevice::requestQueued()
{
    // A new request is due at once, so the channel is woken instead of waiting for its next pass.
    if (m_channel)
        m_channel->WakePeriodicWork();
}

void CLineDevice::callAdded()
{
    // A line without calls or requests has no periodic work, so the passes may have gone idle; a
    // new call needs them again for the clean-up and the ringing count.
    if (m_channel)
        m_channel->ResumeIdlePasses();
}

bool CLineDevice::periodicWorkDue()
{
    // The pump, the clean-up and the ringing count have nothing to do on an open line without
    // requests or calls; a call that stopped ringing still gets the pass that ends the count.
    std::lock_guard lock(m_mutex);
    return m_open && (m_ringingActive || GetRequestCount() > 0 || GetNumCalls() > 0);
}

void CLineDevice::periodicWork()
{
    if (!IsOpen())
        return;
    // Runs before the ringing count, since it can change requests and calls and the count should
    // see the result.
    PumpAndCollect();
    UpdateRinging();
}

// Counts rings by time and reports each to TAPI. The first pass with a ringing call only starts
// the clock; the first ring is reported after kFirstRingMs and the later ones kRingIntervalMs
// apart.
void CLineDevice::UpdateRinging()
{
    bool ringing;
    {
        std::lock_guard lock(m_mutex);
        // A call that rings while another is selected is not counted. The lock covers only this
        // look at the calls and is released before the event is posted.
        ringing = FindCallByState(LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED) && !GetSelectedCall();
    }
    if (!ringing) {
        // The next ringing call then starts again with a count of 0 and the first interval.
        m_ringingActive = false;
        return;
    }
    const DWORD now = platform::base::tickCount();
    if (!m_ringingActive) {
        m_lastRingTick = now;
        m_ringCount = 0;
        m_ringIntervalMs = line::kFirstRingMs;
        m_ringingActive = true;
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 0x200, which is 512 ms.
    if (now - m_lastRingTick < m_ringIntervalMs)
        return;
    m_ringIntervalMs = line::kRingIntervalMs;
    // Measured from this pass and not from when the ring was due, so a late pass shifts the
    // following rings instead of reporting several at once.
    m_lastRingTick = now;
    ++m_ringCount;
    // The event concerns the line and not one call, hence the null call. The count sent is already
    // raised, so the first report says 1.
    PostLineEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, line::kRingModes, m_ringCount);
}

bool CLineDevice::isOpen() { return IsOpen(); }

bool CLineDevice::isInService() { return inService(GetDevStatusFlags()); }

// False without a selected call, so the result can be used without a separate test for one.
bool CLineDevice::selectedCallInMwi()
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = GetSelectedCall();
    return call && (call->GetFlags() & line::kCallFlagMwiInProgress);
}

void CLineDevice::onLineEvent(const ChannelRecord& record, uint32_t count)
{
    // A lamp record reaches the PBX class with its state already the TAPI lamp mode.
    if (record[0] == TSDI_LAMP_RAW) {
        // Works on a copy because the record belongs to the channel and is const; only word 1, the
        // lamp state, is converted.
        ChannelRecord translated = record;
        translated[1] = LampModeFromBoard(record[1]);
        OnLineEvent(translated, count);
        return;
    }
    OnLineEvent(record, count);
}

// The channel's entry point with its own integer types; it only forwards to the method of the
// line, which also clears the last DSP event.
void CLineDevice::callProgDetectEnable(uint32_t frequencyMask, uint32_t toneMask)
{
    CallProgDetectEnable(frequencyMask, toneMask);
}

} // namespace tsp::provider
