/*
 * Registers a sink that appends each message to a locked store, and hands out copies of what has
 * arrived so far.
 */
#include "platform/debugout/CapturedOutput.h"

namespace platform::debugout {

CapturedOutput::CapturedOutput(CaptureMode mode) : m_store(std::make_shared<Store>())
{
    setCaptureSink(
        [store = m_store](pid_t pid, std::string_view text) {
            // Several threads may write at once, and the test may be reading meanwhile.
            std::lock_guard guard(store->lock);
            store->messages.push_back(CapturedMessage{pid, std::string(text)});
        },
        mode);
}

CapturedOutput::~CapturedOutput()
{
    // This clears whichever sink is set, not only this object's own, so one capture should end
    // before the next begins.
    clearCaptureSink();
}

std::vector<CapturedMessage> CapturedOutput::messages() const
{
    std::lock_guard guard(m_store->lock);
    // The copy is made before the guard lets go, so later writes do not touch it.
    return m_store->messages;
}

std::vector<std::string> CapturedOutput::texts() const
{
    std::lock_guard guard(m_store->lock);
    std::vector<std::string> result;
    result.reserve(m_store->messages.size());
    for (const auto& message : m_store->messages)
        result.push_back(message.text);
    return result;
}

std::string CapturedOutput::joined() const
{
    std::lock_guard guard(m_store->lock);
    std::string result;
    for (const auto& message : m_store->messages)
        result += message.text;
    return result;
}

void CapturedOutput::clear()
{
    std::lock_guard guard(m_store->lock);
    m_store->messages.clear();
}

} // namespace platform::debugout
