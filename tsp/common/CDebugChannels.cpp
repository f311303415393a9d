/*
 * Keeps a table of trace switch words and answers which bits of a word are on. The reader masks
 * its bits with one word under a recursive mutex, and the writers replace one word, the whole set
 * or just the output switch under the same mutex. Each of these operations returns 0 and leaves
 * the table alone when the mutex cannot be taken. Such a failure is reported through the owner's
 * log function, which may itself query the table on the same thread.
 */
#include "tsp/common/CDebugChannels.h"

#include <algorithm>
#include <system_error>

#include "platform/base/Format.h"

namespace tsp::common {

namespace {

// The failure texts name the Windows calls the table's operations were written around; the
// owners' trace readers know them by these words.
constexpr std::string_view kOutputOnChannelWait =
    "CDebugChannels::OutputOnChannel WaitForSingleObject(mutex) channel: %d error 0x%lx";
constexpr std::string_view kModifyChannelOutputWait =
    "CDebugChannels::ModifyChannelOutput WaitForSingleObject(mutex) channel: %d error 0x%lx";
constexpr std::string_view kModifyOutputWait =
    "CDebugChannels::ModifyOutput WaitForSingleObject(mutex) error 0x%lx";
constexpr std::string_view kModifyTSPOutputWait =
    "CDebugChannels::ModifyTSPOutput WaitForSingleObject(mutex) error 0x%lx";

bool isChannel(int32_t channel)
{
    return channel >= 0 && channel < CDebugChannels::kChannelCount;
}

} // namespace

CDebugChannels::CDebugChannels(LogFunction log) : m_log(std::move(log)) {}

void CDebugChannels::log(std::string_view line) const
{
    // Calling an empty std::function throws std::bad_function_call, so a table built without a log
    // function drops its lines here.
    if (m_log)
        m_log(line);
}

// On true the caller holds one level of the mutex and must unlock it itself, since no guard object
// does so.
bool CDebugChannels::lock(std::string_view failureFormat, int32_t channel) const
{
    try {
        m_MutexHandle.lock();
        return true;
    } catch (const std::system_error& error) {
        const uint32_t code = static_cast<uint32_t>(error.code().value());
        // The formats with a channel take it first.
        const bool withChannel = failureFormat.find("channel: %d") != std::string_view::npos;
        log(withChannel ? platform::base::formatText(failureFormat, channel, code)
                        : platform::base::formatText(failureFormat, code));
        return false;
    }
}

uint32_t CDebugChannels::OutputOnChannel(int32_t channel, uint32_t bits) const
{
    if (!lock(kOutputOnChannelWait, channel))
        return 0;
    uint32_t word = 0;
    if (channel == kSystemChannel)
        word = m_system;
    else if (isChannel(channel))
        word = m_channels[channel];
    m_MutexHandle.unlock();
    return bits & word;
}

uint32_t CDebugChannels::ModifyChannelOutput(int32_t channel, uint32_t word)
{
    log("CDebugChannels::ModifyChannelOutput before WaitForSingleObject m_MutexHandle");
    if (!lock(kModifyChannelOutputWait, channel))
        return 0;
    log("CDebugChannels::ModifyChannelOutput after WaitForSingleObject m_MutexHandle");
    uint32_t stored = 1;
    if (channel == kSystemChannel)
        m_system = word;
    else if (isChannel(channel))
        m_channels[channel] = word;
    else
        stored = 0;
    // Comes after the store, so an owner that asks this table already sees the new word for this
    // line.
    log("CDebugChannels::ModifyChannelOutput before ReleaseMutex m_MutexHandle");
    m_MutexHandle.unlock();
    log("CDebugChannels::ModifyChannelOutput after ReleaseMutex m_MutexHandle");
    return stored;
}

uint32_t CDebugChannels::ModifyOutput(std::span<const uint32_t> words, uint32_t system)
{
    if (!lock(kModifyOutputWait, kSystemChannel))
        return 0;
    const size_t given = std::min<size_t>(words.size(), kChannelCount);
    bool any = system != 0;
    for (size_t i = 0; i < static_cast<size_t>(kChannelCount); ++i) {
        m_channels[i] = i < given ? words[i] : 0;
        any = any || m_channels[i] != 0;
    }
    m_system = system;
    // wants() reads the switch without the mutex, so it may pair the old switch with the new words
    // for one call.
    m_output.store(any ? 1 : 0, std::memory_order_release);
    m_MutexHandle.unlock();
    return 0;
}

uint32_t CDebugChannels::ModifyTSPOutput(uint32_t on)
{
    if (!lock(kModifyTSPOutputWait, kSystemChannel))
        return 0;
    // Stored as given; wants() takes a nonzero value as on, and a later ModifyOutput overwrites it
    // with 0 or 1.
    m_output.store(on, std::memory_order_release);
    m_MutexHandle.unlock();
    return 1;
}

} // namespace tsp::common
