#include "tests/support/tsp/FakeTsdi.h"

#include <cstring>

#include <chrono>
#include <thread>

#include "platform/base/Wait.h"

namespace tests::support {

namespace base = platform::base;

std::vector<uint8_t> tsdiPacket(uint8_t klass, uint8_t code, std::initializer_list<uint8_t> data)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(3 + data.size());
    bytes.push_back(klass);
    bytes.push_back(static_cast<uint8_t>(3 + data.size()));
    bytes.push_back(code);
    for (uint8_t byte : data)
        bytes.push_back(byte);
    return bytes;
}

FakeTsdi& FakeTsdi::instance()
{
    static FakeTsdi fake;
    return fake;
}

void FakeTsdi::reset(uint16_t channels, uint32_t dspKind)
{
    std::lock_guard lock(m_lock);
    m_channelCount = channels;
    m_dspKind = dspKind;
    m_answers = true;
    m_makePipes = true;
    m_records.clear();
    m_channels.clear();
    m_results.clear();
    m_calls.clear();
    m_setParmHook = nullptr;
    m_callHook = nullptr;
    m_queryHook = nullptr;
    for (uint32_t i = 0; i < channels; ++i) {
        tsdi_channel_info_tag record{};
        record.dwChannelIndex = i;
        record.dwChannelID = 0x100 + i;
        const std::u16string sw = u"ATT", phone = u"Set " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        std::copy(sw.begin(), sw.end(), record.szSwitchName);
        std::copy(phone.begin(), phone.end(), record.szPhoneName);
        const std::u16string integration = u"Lucen74";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        m_records[i] = record;
    }
}

void FakeTsdi::setChannelRecord(uint32_t channel, const tsdi_channel_info_tag& record)
{
    std::lock_guard lock(m_lock);
    m_records[channel] = record;
}

void FakeTsdi::dropChannelRecord(uint32_t channel)
{
    std::lock_guard lock(m_lock);
    m_records.erase(channel);
}

void FakeTsdi::setIntegration(uint32_t channel, std::u16string name)
{
    std::lock_guard lock(m_lock);
    auto& record = m_records[channel];
    std::fill(std::begin(record.szIntegration), std::end(record.szIntegration), u'\0');
    name.resize(std::min<size_t>(name.size(), 50));
    std::copy(name.begin(), name.end(), record.szIntegration);
}

void FakeTsdi::setResult(const std::string& name, uint32_t result)
{
    std::lock_guard lock(m_lock);
    m_results[name] = result;
}

void FakeTsdi::setDisplay(uint32_t channel, std::string text)
{
    std::lock_guard lock(m_lock);
    m_channels[channel].display = std::move(text);
}

void FakeTsdi::setCarrier(uint32_t channel, uint8_t value)
{
    std::lock_guard lock(m_lock);
    m_channels[channel].carrier = value;
}

void FakeTsdi::setMakePipes(bool on)
{
    std::lock_guard lock(m_lock);
    m_makePipes = on;
}

void FakeTsdi::setAnswers(bool on)
{
    std::lock_guard lock(m_lock);
    m_answers = on;
}

bool FakeTsdi::answersOn() const
{
    std::lock_guard lock(m_lock);
    return m_answers;
}

FakeTsdi::ChannelObjects FakeTsdi::objects(uint32_t channel) const
{
    std::lock_guard lock(m_lock);
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return {};
    return {it->second.pipe, it->second.dataAvailable, it->second.dataRead};
}

bool FakeTsdi::started(uint32_t channel) const { return objects(channel).pipe != nullptr; }

bool FakeTsdi::inject(uint32_t channel, const std::vector<uint8_t>& bytes, uint32_t realTimeoutMs)
{
    std::lock_guard write(m_writeLock);
    const ChannelObjects o = objects(channel);
    if (!o.pipe)
        return false;
    // Polled in real time, so that a test clock standing still does not hold the writer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (!base::waitOne(*o.dataRead, 0).signalled()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto written = o.pipe->write(bytes);
    if (!written.ok()) {
        o.dataRead->set();
        return false;
    }
    o.dataAvailable->set();
    return true;
}

FakeTsdi::Written FakeTsdi::tryInject(uint32_t channel, const std::vector<uint8_t>& bytes)
{
    std::lock_guard write(m_writeLock);
    const ChannelObjects o = objects(channel);
    if (!o.pipe)
        return Written::Closed;
    if (!base::waitOne(*o.dataRead, 0).signalled())
        return Written::Busy;
    if (!o.pipe->write(bytes).ok()) {
        o.dataRead->set();
        return Written::Closed;
    }
    o.dataAvailable->set();
    return Written::Yes;
}

bool FakeTsdi::allRead()
{
    // No writer runs while the lock is held, and readers only ever set the event: taking its
    // signal to look and giving it back changes nothing.
    std::lock_guard write(m_writeLock);
    std::vector<std::shared_ptr<base::Event>> events;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [index, channel] : m_channels)
            if (channel.dataRead)
                events.push_back(channel.dataRead);
    }
    bool all = true;
    for (const auto& event : events) {
        if (base::waitOne(*event, 0).signalled())
            event->set();
        else
            all = false;
    }
    return all;
}

void FakeTsdi::queueAnswer(uint32_t channel, std::vector<uint8_t> packet)
{
    std::lock_guard lock(m_lock);
    m_channels[channel].answers.push_back(std::move(packet));
    m_changed.notify_all();
}

size_t FakeTsdi::pendingAnswers(uint32_t channel) const
{
    std::lock_guard lock(m_lock);
    auto it = m_channels.find(channel);
    return it == m_channels.end() ? 0 : it->second.answers.size();
}

size_t FakeTsdi::deliverAnswers(uint32_t channel)
{
    std::vector<std::vector<uint8_t>> answers;
    {
        std::lock_guard lock(m_lock);
        answers.swap(m_channels[channel].answers);
    }
    size_t written = 0;
    for (const auto& packet : answers)
        if (inject(channel, packet))
            ++written;
    return written;
}

std::vector<TsdiCall> FakeTsdi::calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

std::vector<TsdiCall> FakeTsdi::calls(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    std::vector<TsdiCall> out;
    for (const auto& call : m_calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

size_t FakeTsdi::count(const std::string& name) const { return calls(name).size(); }

uint64_t FakeTsdi::callsMade() const
{
    std::lock_guard lock(m_lock);
    return m_callsMade;
}

bool FakeTsdi::waitForCalls(const std::string& name, size_t n, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        size_t seen = 0;
        for (const auto& call : m_calls)
            if (call.name == name)
                ++seen;
        return seen >= n;
    });
}

void FakeTsdi::clearCalls()
{
    std::lock_guard lock(m_lock);
    m_calls.clear();
}

uint32_t FakeTsdi::record(TsdiCall call, std::vector<uint8_t> answer)
{
    CallHook hook;
    {
        std::lock_guard lock(m_lock);
        hook = m_callHook;
    }
    const CallVerdict verdict = hook ? hook(call) : CallVerdict{};
    std::lock_guard lock(m_lock);
    const auto it = m_results.find(call.name);
    const uint32_t result = verdict.result ? *verdict.result : it == m_results.end() ? TSDI_SUCCESS : it->second;
    if (result == TSDI_SUCCESS && m_answers && !answer.empty() && !verdict.silent)
        m_channels[call.channel].answers.push_back(std::move(answer));
    m_calls.push_back(std::move(call));
    ++m_callsMade;
    m_changed.notify_all();
    return result;
}

uint32_t FakeTsdi::startSystem(uint16_t* count, uint32_t* dsp)
{
    const uint32_t result = record({"TSDI_StartSystem", 0, {}, {}});
    std::lock_guard lock(m_lock);
    if (result == TSDI_SUCCESS) {
        *count = m_channelCount;
        *dsp = m_dspKind;
    }
    return result;
}

uint32_t FakeTsdi::getChanInfo(uint32_t channel, tsdi_channel_info_tag* info)
{
    const uint32_t result = record({"TSDI_GetChanInfo", channel, {}, {}});
    if (result != TSDI_SUCCESS)
        return result;
    std::lock_guard lock(m_lock);
    auto it = m_records.find(channel);
    if (it == m_records.end())
        return TSDI_FAILURE;
    *info = it->second;
    return TSDI_SUCCESS;
}

uint32_t FakeTsdi::startChannel(uint32_t channel)
{
    const uint32_t result = record({"TSDI_StartChannel", channel, {}, {}});
    if (result != TSDI_SUCCESS)
        return result;
    {
        std::lock_guard lock(m_lock);
        if (!m_makePipes)
            return TSDI_SUCCESS;
    }
    const std::string index = std::to_string(channel);
    platform::pipe::PipeOptions options;
    options.direction = platform::pipe::PipeDirection::Outbound;
    auto pipe = platform::pipe::NamedPipe::create("\\\\.\\pipe\\evtpipe" + index, options);
    auto available = base::Event::create(base::ResetMode::Auto, false, "dataAvailEvt" + index);
    auto read = base::Event::create(base::ResetMode::Auto, true, "dataReadEvt" + index);
    if (!pipe.ok() || !available.ok() || !read.ok())
        return TSDI_FAILURE;
    std::lock_guard lock(m_lock);
    Channel& c = m_channels[channel];
    c.pipe = *pipe;
    c.dataAvailable = *available;
    c.dataRead = *read;
    c.answers.clear();
    return TSDI_SUCCESS;
}

uint32_t FakeTsdi::stopChannel(uint32_t channel)
{
    const uint32_t result = record({"TSDI_StopChannel", channel, {}, {}});
    std::shared_ptr<platform::pipe::NamedPipe> pipe;
    {
        std::lock_guard lock(m_lock);
        Channel& c = m_channels[channel];
        pipe = std::move(c.pipe);
        c.dataAvailable.reset();
        c.dataRead.reset();
        c.answers.clear();
    }
    if (pipe)
        pipe->close();
    return result;
}

void FakeTsdi::setSetParmHook(SetParmHook hook)
{
    std::lock_guard lock(m_lock);
    m_setParmHook = std::move(hook);
}

void FakeTsdi::setCallHook(CallHook hook)
{
    std::lock_guard lock(m_lock);
    m_callHook = std::move(hook);
}

void FakeTsdi::setQueryHook(QueryHook hook)
{
    std::lock_guard lock(m_lock);
    m_queryHook = std::move(hook);
}

void FakeTsdi::setParm(uint32_t channel, uint32_t parameter, const void* value)
{
    SetParmHook hook;
    {
        std::lock_guard lock(m_lock);
        hook = m_setParmHook;
    }
    if (hook)
        hook(channel, parameter, value);
}

uint32_t FakeTsdi::query(uint32_t channel, uint32_t event, const void* data)
{
    std::vector<uint32_t> args{event};
    if (event == TSDI_QUERY_LAMP && data) {
        uint32_t lamp = 0;
        std::memcpy(&lamp, data, sizeof lamp);
        args.push_back(lamp);
    }
    const uint32_t lamp = args.size() > 1 ? args[1] : 0;
    const uint32_t result = record({"TSDI_Query", channel, std::move(args), {}});
    QueryHook hook;
    {
        std::lock_guard lock(m_lock);
        hook = m_queryHook;
    }
    if (result == TSDI_SUCCESS && hook) {
        const auto packet = hook(channel, event, lamp);
        return packet && inject(channel, *packet) ? TSDI_SUCCESS : TSDI_FAILURE;
    }
    if (result != TSDI_SUCCESS || event != TSDI_QUERY_CARRIER)
        return result;
    uint8_t carrier = 1;
    {
        std::lock_guard lock(m_lock);
        carrier = m_channels[channel].carrier;
    }
    // The answer is written on the caller's thread, as hsk writes it.
    return inject(channel, tsdiPacket(TSDI_CC_EVENT, TSDI_CARRIER_LINE, {carrier})) ? TSDI_SUCCESS : TSDI_FAILURE;
}

uint32_t FakeTsdi::getDisplay(uint32_t channel, char* buffer, uint32_t len)
{
    const uint32_t result = record({"TSDI_GetDisplay", channel, {len}, {}});
    if (result != TSDI_SUCCESS)
        return result;
    std::lock_guard lock(m_lock);
    const std::string& text = m_channels[channel].display;
    if (len < 3 + text.size())
        return TSDI_FAILURE;
    buffer[0] = 2;
    buffer[1] = 30;
    std::copy(text.begin(), text.end(), buffer + 2);
    buffer[2 + text.size()] = 0;
    return TSDI_SUCCESS;
}

} // namespace tests::support

using tests::support::FakeTsdi;
using tests::support::tsdiPacket;

namespace {

uint32_t plain(const char* name, uint32_t channel, std::vector<uint32_t> args = {}, std::string text = {},
               std::vector<uint8_t> answer = {})
{
    return FakeTsdi::instance().record({name, channel, std::move(args), std::move(text)}, std::move(answer));
}

} // namespace

extern "C" {

uint32_t TSDI_StartSystem(uint16_t* pNumOfChannels, uint32_t* lpdwDSP) noexcept
{
    return FakeTsdi::instance().startSystem(pNumOfChannels, lpdwDSP);
}
uint32_t TSDI_StopSystem(void) noexcept { return plain("TSDI_StopSystem", 0); }
uint32_t TSDI_GetChanInfo(uint32_t channel, tsdi_channel_info_tag* info) noexcept
{
    return FakeTsdi::instance().getChanInfo(channel, info);
}
uint32_t TSDI_StartChannel(uint32_t channel) noexcept { return FakeTsdi::instance().startChannel(channel); }
uint32_t TSDI_StopChannel(uint32_t channel) noexcept { return FakeTsdi::instance().stopChannel(channel); }
uint32_t TSDI_BlockEvents(uint32_t channel, int32_t mode) noexcept
{
    return plain("TSDI_BlockEvents", channel, {static_cast<uint32_t>(mode)});
}
uint32_t TSDI_PressButton(uint32_t channel, uint32_t dwButton) noexcept
{
    return plain("TSDI_PressButton", channel, {dwButton});
}
uint32_t TSDI_PressSoftKeyButton(uint32_t channel, uint32_t dwButtonID, uint32_t dwSoftKey) noexcept
{
    return plain("TSDI_PressSoftKeyButton", channel, {dwButtonID, dwSoftKey});
}
uint32_t TSDI_SetHookState(uint32_t channel, uint32_t dwState) noexcept
{
    return plain("TSDI_SetHookState", channel, {dwState}, {},
                 tsdiPacket(TSDI_CC_EVENT, TSDI_HOOKSTATE, {static_cast<uint8_t>(dwState)}));
}
uint32_t TSDI_Query(uint32_t channel, uint32_t dwEvent, void* pdata) noexcept
{
    return FakeTsdi::instance().query(channel, dwEvent, pdata);
}
uint32_t TSDI_Dial(uint32_t channel, const char* pDialStr) noexcept
{
    return plain("TSDI_Dial", channel, {}, pDialStr ? pDialStr : "", tsdiPacket(TSDI_CC_EVENT, TSDI_DIAL_COMPLETE));
}
uint32_t TSDI_GetDisplay(uint32_t channel, char* buffer, uint32_t len) noexcept
{
    return FakeTsdi::instance().getDisplay(channel, buffer, len);
}
// The extension is recorded as the call's text (its characters below 128; others as '?').
uint32_t TSDI_SetMessageWaiting(uint32_t channel, uint32_t dwButton, const char16_t* ext, uint32_t state) noexcept
{
    std::string extension;
    for (const char16_t* c = ext; c && *c; ++c)
        extension += *c < 128 ? static_cast<char>(*c) : '?';
    return plain("TSDI_SetMessageWaiting", channel, {dwButton, state}, extension,
                 tsdiPacket(TSDI_CC_EVENT, TSDI_MWI_COMPLETE));
}
uint32_t TSDI_ConfigTimeslot(uint32_t channel, uint32_t op, uint32_t* dwTimeSlot) noexcept
{
    const uint32_t result = plain("TSDI_ConfigTimeslot", channel, {op, dwTimeSlot ? *dwTimeSlot : 0});
    if (result == TSDI_SUCCESS && op == TSDI_GET_XMIT && dwTimeSlot)
        *dwTimeSlot = 40 + channel;
    return result;
}
uint32_t TSDI_SetParm(uint32_t channel, uint32_t dwParm, void* pdwValue) noexcept
{
    FakeTsdi::instance().setParm(channel, dwParm, pdwValue);
    return plain("TSDI_SetParm", channel, {dwParm, pdwValue ? *static_cast<uint32_t*>(pdwValue) : 0});
}
uint32_t TSDI_DSPDial(uint32_t channel, const char* pDialStr) noexcept
{
    return plain("TSDI_DSPDial", channel, {pDialStr ? 1u : 0u}, pDialStr ? pDialStr : "",
                 tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF_DIAL_COMPLETE, {static_cast<uint8_t>(pDialStr ? 24 : 23)}));
}
uint32_t TSDI_DSPCpDetectEnable(uint32_t channel, uint32_t dwFreqEnable, uint32_t dwToneEnable) noexcept
{
    return plain("TSDI_DSPCpDetectEnable", channel, {dwFreqEnable, dwToneEnable});
}
uint32_t TSDI_DSPSetTone(uint32_t channel, uint32_t dwType, const tsdi_tone_info_tag*) noexcept
{
    return plain("TSDI_DSPSetTone", channel, {dwType});
}
uint32_t TSDI_DSPSetBeep(uint32_t channel, const tsdi_beep_info_tag*) noexcept
{
    return plain("TSDI_DSPSetBeep", channel);
}
uint32_t TSDI_DSPGenerateTone(uint32_t channel, uint32_t dwType, uint32_t dwData) noexcept
{
    return plain("TSDI_DSPGenerateTone", channel, {dwType, dwData});
}
uint32_t TSDI_DSPGenerateBeep(uint32_t channel, uint32_t dwDuration) noexcept
{
    return plain("TSDI_DSPGenerateBeep", channel, {dwDuration}, {}, tsdiPacket(TSDI_DSP_EVENT, TSDI_TONE_COMPLETE));
}
uint32_t TSDI_SetDebugState(const int32_t*, int32_t global) noexcept
{
    return plain("TSDI_SetDebugState", 0, {static_cast<uint32_t>(global)});
}
uint32_t TSDI_SetDebugStateEx(const uint32_t* masks, uint32_t global) noexcept
{
    // The system word first, then the 96 channel words.
    std::vector<uint32_t> args{global};
    if (masks)
        args.insert(args.end(), masks, masks + 96);
    return plain("TSDI_SetDebugStateEx", 0, std::move(args));
}
uint32_t TSDI_SetLineBaseID(uint32_t baseID) noexcept { return plain("TSDI_SetLineBaseID", 0, {baseID}); }

} // extern "C"
