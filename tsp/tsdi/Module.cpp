/*
 * Carries out the library's calls: it starts and stops the native system and the voice-board
 * layer, keeps the table of running channels, and passes channel calls on to the channel objects.
 * StartSystem() must succeed before a channel can start, and a channel must be started before
 * calls on it get through channelFor(). The table, the started flag, the configuration and the
 * information template are published together under one lock, while slow channel work runs outside
 * it. Failures are traced where they are found and mostly reported as 1.
 */
#include "tsp/tsdi/Module.h"

#include <string>

#include "platform/base/DosDevices.h"
#include "platform/base/Utf.h"
#include "tsp/tsdi/Integration.h"

namespace tsp::tsdi {

namespace {

// The trace index for lines that belong to no channel, including those about a channel number out
// of range.
constexpr int32_t kModule = Trace::kModule;
constexpr uint32_t kBoard0 = 0;
constexpr uint32_t kToneBits = 4;
constexpr uint32_t kFrequencyBits = 17;

// Entry n names bit n of the tone mask, so the order must follow the bit values.
const char* const kToneNames[kToneBits] = {"TSDI_DTMF_TONE_ENABLE", "TSDI_VOICE_ENABLE", "TSDI_SILENCE_ENABLE",
                                           "TSDI_ANSWER_MACHINE_ENABLE"};
// Entry n names bit n of the frequency mask, under the same rule.
const char* const kFrequencyNames[kFrequencyBits] = {"TSDI_DIAL_TONE_1_ENABLE", "TSDI_BUSY_TONE_ENABLE",
    "TSDI_RINGBACK_TONE_ENABLE", "TSDI_CNG_TONE_ENABLE", "TSDI_MODEM_TONE_ENABLE", "TSDI_REORDER_TONE_ENABLE",
    "TSDI_ERROR_TONE_ENABLE", "TSDI_CALL_WAIT_TONE_ENABLE", "TSDI_DIAL_TONE_2_ENABLE", "TSDI_SPEC_INFO_TONE_ENABLE",
    "TSDI_ANSWER_ENABLE", "TSDI_APP_TONE_1_ENABLE", "TSDI_APP_TONE_2_ENABLE", "TSDI_APP_TONE_3_ENABLE",
    "TSDI_CED_TONE_ENABLE", "TSDI_CONF_TONE_ENABLE", "TSDI_DIAL_TONE_3_ENABLE"};

// Spells out the two masks for the trace, tones before frequencies although the parameters come
// the other way round. Frequencies 0x3 with tones 0x1 give
// "TSDI_DTMF_TONE_ENABLE|TSDI_DIAL_TONE_1_ENABLE|TSDI_BUSY_TONE_ENABLE".
std::string detectionRequest(uint32_t frequencies, uint32_t tones)
{
    if (frequencies == 0 && tones == 0)
        return "TSDI_CANCEL_DETECTION";
    std::string names;
    for (uint32_t bit = 0; bit < kToneBits; ++bit)
        if (tones & (1u << bit))
            names += std::string(kToneNames[bit]) + "|";
    for (uint32_t bit = 0; bit < kFrequencyBits; ++bit)
        if (frequencies & (1u << bit))
            names += std::string(kFrequencyNames[bit]) + "|";
    // Reached when the masks hold nothing but bits beyond the tables, for example tones 0x10.
    // Unknown bits next to known ones are left out of the text without notice.
    if (names.empty())
        return platform::base::formatText("Undefined TSDI request for dwFrequencies=%x, dwTones=%x", frequencies, tones);
    // Drops the trailing separator; the test above guarantees there is one.
    names.pop_back();
    return names;
}

std::string dtmfType(uint32_t type)
{
    return type == TSDI_DTMF_TYPE ? std::string("TSDI_DTMF_TYPE") : platform::base::formatText("Invalid TSDI %d", type);
}

std::string dtmfDigit(uint32_t data)
{
    // The value is the index: 10 to 13 give A to D, 14 gives P and 15 gives S. The limit of 16
    // below matches the length of this string without its terminator.
    static const char kDigits[] = "0123456789ABCDPS";
    if (data < 16)
        return std::string("TSDI_DTMF_") + kDigits[data];
    return platform::base::formatText("Invalid TSDI %d", data);
}

const char* timeslotOperation(uint32_t op)
{
    switch (op) {
    case TSDI_SET_XMIT: return "TSDI_SET_XMIT";
    case TSDI_SET_RCV: return "TSDI_SET_RCV";
    case TSDI_UNSET_XMIT: return "TSDI_UNSET_XMIT";
    case TSDI_UNSET_RCV: return "TSDI_UNSET_RCV";
    case TSDI_GET_XMIT: return "TSDI_GET_XMIT";
    default: return "Undefined TSDI operation";
    }
}

const char* mwiState(uint32_t state)
{
    switch (state) {
    case TSDI_MWI_OFF: return "TSDI_MWI_OFF";
    case TSDI_MWI_ON: return "TSDI_MWI_ON";
    default: return "Undefined TSDI operation";
    }
}

// Keeps the low 32 bits of an address for the 32-bit trace formats. On a 64-bit platform the value
// is good for reading in a trace and must not be turned back into a pointer.
uint32_t pointerWord(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A caller's wide text, bounded, for a trace.
std::string wideTraceText(const char16_t* text)
{
    return platform::base::utf16ToUtf8(platform::base::boundedText(text, Trace::kLineLength));
}

} // namespace

// Starts nothing. The voice-board system may be null, and the code that uses it checks for that.
Module::Module(std::shared_ptr<NativeApi> api, DspFactory dspFactory, std::shared_ptr<DspSystem> dspSystem)
    : m_api(std::move(api)), m_dspFactory(std::move(dspFactory)), m_dspSystem(std::move(dspSystem))
{
}

// Stops channels that are still running, since they hold pointers to this module's trace and
// detaching flag. Giving back the native system and the voice boards is the work of StopSystem(),
// which detach() calls.
Module::~Module()
{
    stopChannels();
}

bool Module::started() const
{
    std::shared_lock lock(m_tableLock);
    return m_started;
}

// The common gate of the channel calls: it checks the range, then the pointer arguments, then the
// system, then the channel's slot, and traces the first failure. A null result has therefore
// already been traced and the caller just returns 1.
std::shared_ptr<CHANNEL> Module::channelFor(const char* function, uint32_t channel,
                                            std::initializer_list<Argument> arguments)
{
    // The count is atomic and read without the lock. It survives StopSystem(), so a later call on
    // a valid number is traced as "system not started" rather than as an invalid channel.
    if (channel >= m_channelCount.load()) {
        m_trace.line(kModule, "%s() invalid channel: %d", function, channel);
        return nullptr;
    }
    const int32_t index = static_cast<int32_t>(channel);
    for (const Argument& argument : arguments) {
        if (argument.pointer == nullptr) {
            m_trace.line(index, "%s() %s is NULL", function, argument.name);
            return nullptr;
        }
    }
    std::shared_lock lock(m_tableLock);
    if (!m_started) {
        m_trace.line(index, "%s() channel: %d failure: %s", function, channel, "system not started");
        return nullptr;
    }
    // An empty slot means the channel was never started or has been stopped.
    if (channel >= m_channels.size() || !m_channels[channel]) {
        m_trace.line(index, "%s() channel: %d failure: %s", function, channel, "channel not started");
        return nullptr;
    }
    // The caller gets shared ownership, so the object stays alive through the call even if another
    // thread empties the slot meanwhile.
    return m_channels[channel];
}

// Brings the layers up in order: voice libraries bound, native system reset, voice boards
// initialised, integration chosen, state published. A failure takes down what was already up. The
// two outputs are written after everything has succeeded.
uint32_t Module::StartSystem(uint16_t* pNumOfChannels, uint32_t* lpdwDSP)
{
    if (pNumOfChannels == nullptr) {
        m_trace.line(kModule, "TSDI_StartSystem() pNumOfChannels is NULL");
        return 1;
    }
    if (lpdwDSP == nullptr) {
        m_trace.line(kModule, "TSDI_StartSystem() lpdwDSP is NULL");
        return 1;
    }
    if (started()) {
        m_trace.line(kModule, "TSDI_StartSystem() system already started");
        return 1;
    }
    // The outside signal-detection process publishes "SCBUS1"; without it the maker's voice
    // boards do the tone work.
    const uint32_t dspKind = platform::base::queryDosDevice("SCBUS1").ok() ? TSDI_DSP_NORTEL : TSDI_DSP_CORVANE;
    if (dspKind == TSDI_DSP_CORVANE && m_dspSystem) {
        // Without either library no channel could start: the system does not start either.
        const DspSystem::Binding binding = m_dspSystem->bind();
        // Set before the result is examined, so that stopDspLayer() also unbinds after a binding
        // that got only part of the way.
        m_dspBound = true;
        if (binding != DspSystem::Binding::Bound) {
            m_trace.line(kModule, binding == DspSystem::Binding::NoEventLibrary
                                      ? "TSDI_StartSystem() event library not loaded"
                                      : "TSDI_StartSystem() voice library not loaded");
            (void)stopDspLayer();
            return 1;
        }
    }

    // Adds the general failure line after the specific one and gives the return value, so the
    // failure paths end alike.
    auto failed = [this] {
        m_trace.line(kModule, "TSDI_StartSystem() CHANNEL::Initialize() failure");
        return 1u;
    };
    uint32_t count = 0;
    // The reset also reports how many channels there are, which sizes the table further down.
    const uint16_t reset = m_api->ql_sys_reset(QL_SYSTEM_MODE, &count);
    if (reset != QL_OK) {
        m_trace.line(kModule, "CHANNEL::Initialize() ql_sys_reset() failure: %s", m_api->ql_get_err_str(reset));
        // With a count of 0 every later channel number fails the range check. m_nativeStarted is
        // still false here, so no release is owed.
        m_channelCount.store(0);
        (void)stopDspLayer();
        return failed();
    }
    // From this point ql_sys_release() is owed, and the flag is what makes undo() or StopSystem()
    // call it.
    m_nativeStarted = true;
    m_channelCount.store(static_cast<uint16_t>(count));
    // A start that fails from here gives the native system and the voice boards back before it
    // reports.
    auto undo = [this] {
        // Clearing the flag keeps a later StopSystem() or detach() from releasing the native
        // system a second time.
        if (m_nativeStarted) {
            (void)m_api->ql_sys_release();
            m_nativeStarted = false;
        }
        (void)stopDspLayer();
    };
    if (dspKind == TSDI_DSP_CORVANE && m_dspSystem) {
        // Set ahead of the call, so a failed initialize() is still followed by shutdown() when
        // undo() runs.
        m_dspStarted = true;
        if (!m_dspSystem->initialize(static_cast<uint16_t>(count))) {
            m_trace.line(kModule, "CHANNEL::Initialize() failure starting DSP system");
            undo();
            return failed();
        }
    }
    QL_SWITCH_INFO info{};
    // Board 0 speaks for the whole system: the integration chosen from it is used for all
    // channels.
    const uint16_t switchInfo = m_api->ql_get_switch_info(kBoard0, &info);
    if (switchInfo != QL_OK) {
        m_trace.line(kModule, "CHANNEL::Initialize() ql_get_switch_info() failure: %s",
                     m_api->ql_get_err_str(switchInfo));
        undo();
        return failed();
    }
    const IntegrationChoice choice = chooseIntegration(info);
    // A message may accompany success, so it is traced before ok is tested. It is passed as an
    // argument and not as the format, so a percent sign in it would do no harm.
    if (!choice.message.empty())
        m_trace.line(kModule, "%s", choice.message);
    if (!choice.ok) {
        undo();
        return failed();
    }

    // Each channel gets a copy of this. The trace and detaching pointers refer to members of this
    // module, so the module has to outlive its channels.
    ChannelConfig config;
    config.api = m_api;
    config.trace = &m_trace;
    config.detaching = &m_detaching;
    config.integration = choice.integration;
    config.displayRows = choice.displayRows;
    config.lastColumn = choice.lastColumn;
    config.startParameter = choice.startParameter;
    config.rawDetectMask = choice.rawDetectMask;
    config.dspKind = dspKind;
    config.dspFactory = m_dspFactory;
    {
        // All four are replaced under one exclusive lock, so a reader that sees m_started also
        // sees the matching configuration, template and a table with one empty slot per channel.
        std::unique_lock lock(m_tableLock);
        m_config = config;
        m_template = choice.info;
        m_channels.assign(count, nullptr);
        m_started = true;
    }
    *pNumOfChannels = static_cast<uint16_t>(count);
    *lpdwDSP = dspKind;
    m_trace.line(kModule, "TSDI_StartSystem() %s integration initialized", familyName(choice.integration));
    m_trace.line(kModule, "TSDI_StartSystem() %s DSP initialized", dspKindName(dspKind));
    return 0;
}

// Takes the table away under the lock and stops the channels after releasing it, so a slow stop
// does not hold up other callers; they find the system not started. A second call finds an empty
// table and does nothing.
void Module::stopChannels()
{
    std::vector<std::shared_ptr<CHANNEL>> channels;
    {
        std::unique_lock lock(m_tableLock);
        channels.swap(m_channels);
        m_started = false;
    }
    for (auto& channel : channels)
        if (channel)
            channel->stop();
}

// Stops from the top down: channels, then the native system, then the voice boards they use. An
// error in one step is traced and remembered but does not skip the next. On a system that is not
// running the steps have nothing to do and the result is 0.
uint32_t Module::StopSystem()
{
    stopChannels();
    uint32_t result = 0;
    if (m_nativeStarted) {
        // Cleared before the call, so a release that fails is reported once and not tried again.
        m_nativeStarted = false;
        const uint16_t released = m_api->ql_sys_release();
        if (released != QL_OK) {
            m_trace.line(kModule, "CHANNEL::Shutdown() ql_sys_release() failure: %s", m_api->ql_get_err_str(released));
            result = 1;
        }
    }
    if (!stopDspLayer()) {
        m_trace.line(kModule, "CHANNEL::Shutdown() failure stopping DSP system");
        result = 1;
    }
    // The configuration is kept after a stop, which is why the names are still available here.
    m_trace.line(kModule, "TSDI_StopSystem() %s integration stopped", familyName(m_config.integration));
    m_trace.line(kModule, "TSDI_StopSystem() %s DSP stopped", dspKindName(m_config.dspKind));
    return result;
}

// Undoes whichever of initialising and binding took place and returns false only if the shutdown
// fails. Without a voice-board system there is nothing to undo, which counts as success.
bool Module::stopDspLayer()
{
    if (!m_dspSystem)
        return true;
    // An unloading library calls nothing of the voice-board software: it is finalised first.
    if (m_detaching.load())
        return true;
    bool ok = true;
    // Shutdown has to come before unbinding, because it still needs the bound libraries. Unbinding
    // follows even when the shutdown failed. Each flag is cleared first, so repeated calls do
    // nothing more.
    if (m_dspStarted) {
        m_dspStarted = false;
        ok = m_dspSystem->shutdown();
    }
    if (m_dspBound) {
        m_dspBound = false;
        m_dspSystem->unbind();
    }
    return ok;
}

void Module::detach()
{
    m_trace.line(kModule, "DllMain() DLL_PROCESS_DETACH");
    // Must be set before StopSystem(): stopDspLayer() reads it to leave the voice boards alone,
    // and the channels see it through the pointer in their configuration.
    m_detaching.store(true);
    // Any of the three can be left over on its own, so all are tested; after a regular
    // StopSystem() none is set and nothing is stopped twice.
    if (started() || m_nativeStarted || m_dspBound)
        (void)StopSystem();
}

// Copies the template of the chosen integration and fills in the two channel numbers, so the names
// are the same for all channels. The channel itself need not be started.
uint32_t Module::GetChanInfo(uint32_t channel, tsdi_channel_info_tag* pchan_info)
{
    if (channel >= m_channelCount.load()) {
        m_trace.line(kModule, "TSDI_GetChanInfo() invalid channel: %d", channel);
        return 1;
    }
    if (pchan_info == nullptr) {
        m_trace.line(static_cast<int32_t>(channel), "TSDI_GetChanInfo() pchan_info is NULL");
        return 1;
    }
    // Held while the template is copied, so a concurrent start cannot replace it halfway.
    std::shared_lock lock(m_tableLock);
    if (!m_started) {
        m_trace.line(static_cast<int32_t>(channel), "TSDI_GetChanInfo() channel: %d system not started", channel);
        return 1;
    }
    *pchan_info = m_template;
    pchan_info->dwChannelIndex = channel;
    pchan_info->dwChannelID = channel;
    return 0;
}

// Works in three stages: check the slot under a shared lock, start the new channel with no lock
// held, then check again and store it under an exclusive lock. The second check is needed because
// the table may change during the start.
uint32_t Module::StartChannel(uint32_t channel)
{
    if (channel >= m_channelCount.load()) {
        m_trace.line(kModule, "TSDI_StartChannel() invalid channel: %d", channel);
        return 1;
    }
    const int32_t index = static_cast<int32_t>(channel);
    ChannelConfig config;
    {
        std::shared_lock lock(m_tableLock);
        if (!m_started) {
            m_trace.line(index, "TSDI_StartChannel() channel: %d system not started", channel);
            return 1;
        }
        if (m_channels[channel]) {
            m_trace.line(index, "TSDI_StartChannel() channel: %d already started", channel);
            return 1;
        }
        // Copied so that the channel can be built after the lock is released.
        config = m_config;
    }
    auto object = std::make_shared<CHANNEL>(static_cast<uint16_t>(channel), config);
    // stop() is also called on a channel whose start failed, so it has to cope with one that is
    // only partly started.
    if (!object->start()) {
        m_trace.line(index, "TSDI_StartChannel() channel: %d instantiation failure", channel);
        object->stop();
        return 1;
    }
    {
        std::unique_lock lock(m_tableLock);
        // Storing the channel empties the local pointer. A pointer still set after this block
        // therefore means that the slot was lost and the new channel has to be stopped again.
        if (m_started && channel < m_channels.size() && !m_channels[channel]) {
            m_channels[channel] = object;
            object.reset();
        }
    }
    if (object) {
        // The system stopped, or another start of this channel won, while this one ran.
        object->stop();
        return 1;
    }
    m_trace.line(index, "TSDI_StartChannel() channel: %d started", channel);
    return 0;
}

// The swap empties the slot under the lock, so of two threads stopping the same channel one gets
// the object and the other is told it is not started. The stop itself runs without the lock, and
// the slot is free for a new start from the swap on.
uint32_t Module::StopChannel(uint32_t channel)
{
    if (channel >= m_channelCount.load()) {
        m_trace.line(kModule, "TSDI_StopChannel() invalid channel: %d", channel);
        return 1;
    }
    const int32_t index = static_cast<int32_t>(channel);
    std::shared_ptr<CHANNEL> object;
    {
        std::unique_lock lock(m_tableLock);
        if (!m_started) {
            m_trace.line(index, "TSDI_StopChannel() channel: %d system not started", channel);
            return 1;
        }
        object.swap(m_channels[channel]);
    }
    if (!object) {
        m_trace.line(index, "TSDI_StopChannel() channel: %d not started", channel);
        return 1;
    }
    object->stop();
    m_trace.line(index, "TSDI_StopChannel() channel: %d stopped", channel);
    return 0;
}

// The mode is handed on without a check; its meaning lies with the channel.
uint32_t Module::BlockEvents(uint32_t channel, int32_t mode)
{
    auto object = channelFor("TSDI_BlockEvents", channel);
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_BlockEvents() channel: %d mode: %d", channel, mode);
    object->setBlockMode(mode);
    return 0;
}

// Follows the pattern of the other channel calls: gate, trace, forward, and reduce a nonzero
// result from the channel to 1.
uint32_t Module::PressButton(uint32_t channel, uint32_t dwButton)
{
    auto object = channelFor("TSDI_PressButton", channel);
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_PressButton() channel: %d", channel);
    return object->pressButton(dwButton) == 0 ? 0 : 1;
}

// Neither the button nor the soft key number is checked here; a refusal has to come from the
// channel.
uint32_t Module::PressSoftKeyButton(uint32_t channel, uint32_t dwButtonID, uint32_t dwSoftKey)
{
    auto object = channelFor("TSDI_PressSoftKeyButton", channel);
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_PressSoftKeyButton() channel: %d dwButtonID: 0x%lx dwSoftKey: 0x%lx",
                 channel, dwButtonID, dwSoftKey);
    return object->pressSoftKeyButton(dwButtonID, dwSoftKey) == 0 ? 0 : 1;
}

uint32_t Module::SetHookState(uint32_t channel, uint32_t dwState)
{
    auto object = channelFor("TSDI_SetHookState", channel);
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_SetHookState() channel: %d dwState: 0x%lx", channel, dwState);
    return object->setHookState(dwState) == 0 ? 0 : 1;
}

// The data pointer is not checked at this level, so a null one reaches the channel.
uint32_t Module::Query(uint32_t channel, uint32_t dwEvent, void* pdata)
{
    auto object = channelFor("TSDI_Query", channel);
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_Query() channel: %d dwEvent: 0x%lx pdata: 0x%lx", channel, dwEvent,
                 pointerWord(pdata));
    const uint32_t result = object->query(dwEvent, pdata);
    // TSDI_NO_CARRIER is an answer the caller must be able to tell from a failure, so it is not
    // reduced to 1.
    return result == 0 || result == TSDI_NO_CARRIER ? result : 1;
}

// Naming the string in the argument list makes channelFor() refuse a null one before it is traced
// or dialled.
uint32_t Module::Dial(uint32_t channel, const char* pDialStr)
{
    auto object = channelFor("TSDI_Dial", channel, {{"pDialStr", pDialStr}});
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_Dial() channel: %d pDialStr: %s", channel, traceText(pDialStr));
    return object->dial(pDialStr) == 0 ? 0 : 1;
}

// The gate checks the buffer for null but not its length; len goes to the channel as given, zero
// included.
uint32_t Module::GetDisplay(uint32_t channel, char* buffer, uint32_t len)
{
    auto object = channelFor("TSDI_GetDisplay", channel, {{"buffer", buffer}});
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_GetDisplay() channel: %d buffer: %lx len: %d", channel,
                 pointerWord(buffer), len);
    return object->getDisplay(buffer, len) == 0 ? 0 : 1;
}

uint32_t Module::SetMessageWaiting(uint32_t channel, uint32_t dwButton, const char16_t* ext, uint32_t state)
{
    auto object = channelFor("TSDI_SetMessageWaiting", channel, {{"ext", ext}});
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    // Converting the wide text costs time, so it is done when at least one of the two trace
    // outputs wants it. The request itself goes ahead either way.
    if (m_trace.wants(index, 1) || m_trace.wants(index, tsp::common::CDebugChannels::kRequest)) {
        const std::string extension = wideTraceText(ext);
        m_trace.line(index, "TSDI_SetMessageWaiting() channel: %d  ext: %s state: 0x%lx", channel, extension, state);
        // The format starts with two numbers that are not among the arguments here; request() has
        // to supply them from the index. The same holds for the other request lines.
        m_trace.request(index, "V%02dT%02d Hsk:     TSDI_SetMessageWaiting %s, Ext=%s\n", mwiState(state), extension);
    }
    return object->setMessageWaiting(dwButton, ext, state) == 0 ? 0 : 1;
}

uint32_t Module::ConfigTimeslot(uint32_t channel, uint32_t op, uint32_t* dwTimeSlot)
{
    auto object = channelFor("TSDI_ConfigTimeslot", channel, {{"dwTimeSlot", dwTimeSlot}});
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    // Reads the caller's word before the operation is looked at, which is why the null check
    // applies to all operations.
    m_trace.line(index, "TSDI_ConfigTimeslot() channel: %d op: 0x%lx timeslot: 0x%lx", channel, op, *dwTimeSlot);
    // For this operation the timeslot is left out of the request line.
    if (op == TSDI_UNSET_RCV)
        m_trace.request(index, "V%02dT%02d Hsk:     TSDI_CONFIGTIMESLOT %s\n", timeslotOperation(op));
    else
        m_trace.request(index, "V%02dT%02d Hsk:     TSDI_CONFIGTIMESLOT %s, TS=%d\n", timeslotOperation(op),
                        *dwTimeSlot);
    return object->configTimeslot(op, dwTimeSlot) == 0 ? 0 : 1;
}

// The value pointer is untyped and must not be null; what it has to point to depends on dwParm and
// is settled in the channel.
uint32_t Module::SetParm(uint32_t channel, uint32_t dwParm, void* pdwValue)
{
    auto object = channelFor("TSDI_SetParm", channel, {{"dwValue", pdwValue}});
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_SetParm() channel: %d, dwParm: 0x%lx, pdwValue: 0x%lx", channel,
                 dwParm, pointerWord(pdwValue));
    return object->setParm(dwParm, pdwValue) == 0 ? 0 : 1;
}

// The string is left out of the gate's null check on purpose of the call: null is a permitted
// argument, traced as NULL and forwarded.
uint32_t Module::DSPDial(uint32_t channel, const char* pDialStr)
{
    auto object = channelFor("TSDI_DSPDial", channel);
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    if (pDialStr)
        m_trace.line(index, "TSDI_DSPDial() channel: %d pDialStr: %s", channel, traceText(pDialStr));
    else
        m_trace.line(index, "TSDI_DSPDial() channel: %d pDialStr: NULL", channel);
    m_trace.request(index, "V%02dT%02d Hsk:     TSDI_DSPDial %s\n", pDialStr ? traceText(pDialStr) : "NULL");
    return object->dspDial(pDialStr) == 0 ? 0 : 1;
}

uint32_t Module::DSPCpDetectEnable(uint32_t channel, uint32_t dwFreqEnable, uint32_t dwToneEnable)
{
    auto object = channelFor("TSDI_DSPCpDetectEnable", channel);
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    m_trace.line(index, "TSDI_DSPCpDetectEnable() channel: %d dwFreqEnable: 0x%lx dwToneEnable: 0x%lx", channel,
                 dwFreqEnable, dwToneEnable);
    // Building the list of names is the costly part, so it is skipped when the request trace is
    // off.
    if (m_trace.wants(index, tsp::common::CDebugChannels::kRequest))
        m_trace.request(index, "V%02dT%02d Hsk:     TSDI_DSPCpDetectEnable %s\n",
                        detectionRequest(dwFreqEnable, dwToneEnable));
    m_trace.line(index, "DTMFDBG CHANNEL::DiagTraceDSPCpDetectEnable channel %d request %x", channel, dwFreqEnable);
    return object->dspCpDetectEnable(dwFreqEnable, dwToneEnable) == 0 ? 0 : 1;
}

// The tone description must not be null; the type is passed on unchecked.
uint32_t Module::DSPSetTone(uint32_t channel, uint32_t dwType, const tsdi_tone_info_tag* pToneInfo)
{
    auto object = channelFor("TSDI_DSPSetTone", channel, {{"pToneInfo", pToneInfo}});
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_DSPSetTone() channel: %d dwType: 0x%lx pToneInfo: 0x%lx", channel,
                 dwType, pointerWord(pToneInfo));
    return object->dspSetTone(dwType, pToneInfo) == 0 ? 0 : 1;
}

uint32_t Module::DSPSetBeep(uint32_t channel, const tsdi_beep_info_tag* pBeepInfo)
{
    auto object = channelFor("TSDI_DSPSetBeep", channel, {{"pBeepInfo", pBeepInfo}});
    if (!object)
        return 1;
    m_trace.line(static_cast<int32_t>(channel), "TSDI_DSPSetBeep() channel: %d pBeepInfo: 0x%lx", channel,
                 pointerWord(pBeepInfo));
    return object->dspSetBeep(pBeepInfo) == 0 ? 0 : 1;
}

uint32_t Module::DSPGenerateTone(uint32_t channel, uint32_t dwType, uint32_t dwData)
{
    auto object = channelFor("TSDI_DSPGenerateTone", channel);
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    m_trace.line(index, "TSDI_DSPGenerateTone() channel: %d dwType: 0x%lx dwData: 0x%lx", channel, dwType, dwData);
    // As in SetMessageWaiting(), the texts are built just for the trace. A type or digit out of
    // range gives an "Invalid TSDI" text, and the values still go to the channel, whose result
    // decides.
    if (m_trace.wants(index, 1) || m_trace.wants(index, tsp::common::CDebugChannels::kRequest)) {
        const std::string type = dtmfType(dwType);
        const std::string digit = dtmfDigit(dwData);
        m_trace.request(index, "V%02dT%02d Hsk:     TSDI_DSPGenerateTone %s,%s\n", type, digit);
        m_trace.line(index, "DTMFDBG CHANNEL::DiagTraceDSPGenerateTone(): channel %d szType %s szData %s", channel,
                     type, digit);
    }
    return object->dspGenerateTone(dwType, dwData) == 0 ? 0 : 1;
}

// The duration is forwarded as given, zero included.
uint32_t Module::DSPGenerateBeep(uint32_t channel, uint32_t dwDuration)
{
    auto object = channelFor("TSDI_DSPGenerateBeep", channel);
    if (!object)
        return 1;
    const int32_t index = static_cast<int32_t>(channel);
    m_trace.line(index, "TSDI_DSPGenerateBeep() channel: %d dwDuration: 0x%lx", channel, dwDuration);
    m_trace.request(index, "V%02dT%02d Hsk:     TSDI_DSPGenerateBeep %d\n", dwDuration);
    return object->dspGenerateBeep(dwDuration) == 0 ? 0 : 1;
}

// Sets one switch per debug channel and one for the module, then turns the output as a whole on or
// off. It needs no started system.
uint32_t Module::SetDebugState(const int32_t* values, int32_t global)
{
    if (values == nullptr) {
        m_trace.line(kModule, "TSDI_SetDebugState() values is NULL");
        return 1;
    }
    auto& switches = m_trace.switches();
    // The whole output goes on if at least one value is nonzero: all zeros with global 1 leave it
    // on, and all zeros with global 0 turn it off.
    bool any = global != 0;
    for (int32_t i = 0; i < TSDI_DEBUG_CHANNELS; ++i) {
        switches.ModifyChannelOutput(i, static_cast<uint32_t>(values[i]));
        any = any || values[i] != 0;
    }
    switches.ModifyChannelOutput(kModule, static_cast<uint32_t>(global));
    // ModifyTSPOutput() answering 1 is taken as success and reported as 0, the reverse of its own
    // convention.
    return switches.ModifyTSPOutput(any ? 1 : 0) == 1 ? 0 : 1;
}

uint32_t Module::SetDebugStateEx(const uint32_t* masks, uint32_t global)
{
    if (masks == nullptr) {
        m_trace.line(kModule, "TSDI_SetDebugStateEx() masks is NULL");
        return 1;
    }
    // The span's length is a promise by the caller: masks must point to TSDI_DEBUG_CHANNELS words.
    m_trace.switches().ModifyOutput(std::span<const uint32_t>(masks, TSDI_DEBUG_CHANNELS), global);
    return 0;
}

uint32_t Module::SetLineBaseID(uint32_t baseID)
{
    // Checked through started(), which takes the lock briefly; the base itself goes to the trace
    // and not into the channel configuration.
    if (!started()) {
        m_trace.line(kModule, "TSDI_SetLineBaseID() system not started");
        return 1;
    }
    m_trace.line(kModule, "TSDI_SetLineBaseID() baseID: 0x%lx", baseID);
    m_trace.setLineBase(baseID);
    return 0;
}

} // namespace tsp::tsdi
