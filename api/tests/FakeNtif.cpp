#include "api/tests/FakeNtif.h"

#include <cstdarg>
#include <cstring>

#include "platform/base/Format.h"

namespace api::tests {

FakeNtif& FakeNtif::instance()
{
    static FakeNtif fake;
    return fake;
}

void FakeNtif::reset()
{
    std::lock_guard lock(m_lock);
    m_boards.clear();
    m_responder = nullptr;
    m_driverResult = KWXIF_SUCCESS;
    m_driverVersion = 0;
    m_cancelResult = KWXIF_SUCCESS;
    m_initResult = KWXIF_SUCCESS;
    m_nextGetEvent = KWXIF_SUCCESS;
    m_commands.clear();
    m_reported.clear();
    m_events.clear();
    m_cancelGeneration.clear();
    m_cancels = 0;
    m_inits = 0;
    m_holdNext = false;
    m_held = false;
}

void FakeNtif::setBoards(std::vector<FakeBoard> boards)
{
    std::lock_guard lock(m_lock);
    m_boards = std::move(boards);
}

void FakeNtif::setResponder(Responder responder)
{
    std::lock_guard lock(m_lock);
    m_responder = std::move(responder);
}

void FakeNtif::setDriverVersion(uint32_t result, uint32_t version)
{
    std::lock_guard lock(m_lock);
    m_driverResult = result;
    m_driverVersion = version;
}

void FakeNtif::setQueueResults(uint32_t cancel, uint32_t init)
{
    std::lock_guard lock(m_lock);
    m_cancelResult = cancel;
    m_initResult = init;
}

void FakeNtif::pushEvent(uint32_t serial, uint32_t port, uint32_t code, uint32_t data)
{
    {
        std::lock_guard lock(m_lock);
        m_events[{serial, port}].emplace_back(code, data);
    }
    m_changed.notify_all();
}

void FakeNtif::failNextGetEvent(uint32_t result)
{
    std::lock_guard lock(m_lock);
    m_nextGetEvent = result;
}

std::vector<SentCommand> FakeNtif::commands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

void FakeNtif::clearCommands()
{
    std::lock_guard lock(m_lock);
    m_commands.clear();
}

std::vector<std::string> FakeNtif::reportedEvents() const
{
    std::lock_guard lock(m_lock);
    return m_reported;
}

int FakeNtif::cancels() const
{
    std::lock_guard lock(m_lock);
    return m_cancels;
}

int FakeNtif::queueInits() const
{
    std::lock_guard lock(m_lock);
    return m_inits;
}

bool FakeNtif::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiters > 0;
}

const FakeBoard* FakeNtif::boardBySerial(uint32_t serial) const
{
    for (const FakeBoard& board : m_boards) {
        if (board.serial == serial)
            return &board;
    }
    return nullptr;
}

uint32_t FakeNtif::numDevices()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_boards.size());
}

uint32_t FakeNtif::uniqueIdentifier(uint32_t index)
{
    std::lock_guard lock(m_lock);
    return index < m_boards.size() ? m_boards[index].serial : KWXIF_NONE;
}

uint32_t FakeNtif::devStatus(uint32_t index, KWX_DevStatus* status)
{
    std::lock_guard lock(m_lock);
    if (index >= m_boards.size() || !m_boards[index].statusReadable)
        return KWX_NO_SUCH_BOARD;
    const FakeBoard& board = m_boards[index];
    *status = KWX_DevStatus{board.serial, board.present ? index : KWXIF_NONE, board.ports, board.present ? 1u : 0u};
    return KWX_SUCCESS;
}

uint32_t FakeNtif::channelMap(uint32_t index, uint32_t port, uint32_t* channel)
{
    std::lock_guard lock(m_lock);
    if (index >= m_boards.size() || port >= m_boards[index].channelMap.size())
        return KWX_CHANNEL_NOT_FOUND;
    *channel = m_boards[index].channelMap[port];
    return KWX_SUCCESS;
}

uint32_t FakeNtif::status(uint32_t serial, uint32_t* state, uint32_t* substate)
{
    std::lock_guard lock(m_lock);
    const FakeBoard* board = boardBySerial(serial);
    if (!board)
        return KWXIF_UNKNOWN_BOARD;
    *state = board->state;
    *substate = board->substate;
    return KWXIF_SUCCESS;
}

uint32_t FakeNtif::productId(uint32_t serial, uint32_t* kind)
{
    std::lock_guard lock(m_lock);
    const FakeBoard* board = boardBySerial(serial);
    if (!board)
        return KWXIF_UNKNOWN_BOARD;
    *kind = board->productId;
    return KWXIF_SUCCESS;
}

uint32_t FakeNtif::driverVersion(uint32_t serial, uint32_t* version)
{
    std::lock_guard lock(m_lock);
    if (!boardBySerial(serial))
        return KWXIF_UNKNOWN_BOARD;
    *version = m_driverVersion;
    return m_driverResult;
}

uint32_t FakeNtif::send(Path path, uint32_t serial, uint32_t port, uint32_t code, void* data, uint32_t* length,
                        uint32_t timeoutMs, uint32_t* status)
{
    SentCommand command;
    Responder responder;
    {
        std::lock_guard lock(m_lock);
        command.path = path;
        command.serial = serial;
        command.port = port;
        command.code = code;
        command.timeoutMs = timeoutMs;
        const auto* bytes = static_cast<const uint8_t*>(data);
        command.data.assign(bytes, bytes + *length);
        m_commands.push_back(command);
        responder = m_responder;
        if (!boardBySerial(serial))
            return KWXIF_UNKNOWN_BOARD;
    }
    if (*length > KWXIF_MAX_COMMAND_DATA)
        return KWXIF_DATA_TOO_LONG;
    *status = 101;
    if (!responder)
        return KWXIF_SUCCESS;
    return responder(command, std::span<uint8_t>(static_cast<uint8_t*>(data), *length), *status);
}

uint32_t FakeNtif::getEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs)
{
    std::unique_lock lock(m_lock);
    if (m_holdNext) {
        m_holdNext = false;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
    }
    if (m_nextGetEvent != KWXIF_SUCCESS) {
        const uint32_t result = m_nextGetEvent;
        m_nextGetEvent = KWXIF_SUCCESS;
        return result;
    }
    const auto key = std::make_pair(serial, port);
    const uint64_t generation = m_cancelGeneration[key];
    ++m_waiters;
    uint32_t result = KWXIF_SUCCESS;
    for (;;) {
        auto& queue = m_events[key];
        if (!queue.empty()) {
            *code = queue.front().first;
            *data = queue.front().second;
            queue.erase(queue.begin());
            break;
        }
        if (m_cancelGeneration[key] != generation) {
            result = KWXIF_WAIT_CANCELLED;
            break;
        }
        // A finite wait on a quiet queue times out at once: tests never wait for real time.
        if (timeoutMs != 0xFFFFFFFFu) {
            result = KWXIF_WAIT_TIMEOUT;
            break;
        }
        m_changed.wait(lock);
    }
    --m_waiters;
    return result;
}

void FakeNtif::holdNextGetEvent()
{
    std::lock_guard lock(m_lock);
    m_holdNext = true;
}

bool FakeNtif::getEventHeld() const
{
    std::lock_guard lock(m_lock);
    return m_held;
}

void FakeNtif::releaseGetEvent()
{
    {
        std::lock_guard lock(m_lock);
        m_held = false;
    }
    m_changed.notify_all();
}

void FakeNtif::cancelEveryWait()
{
    {
        std::lock_guard lock(m_lock);
        for (auto& [key, generation] : m_cancelGeneration)
            ++generation;
    }
    m_changed.notify_all();
}

uint32_t FakeNtif::cancelGetEvent(uint32_t serial, uint32_t port)
{
    {
        std::lock_guard lock(m_lock);
        ++m_cancels;
        ++m_cancelGeneration[{serial, port}];
        if (m_cancelResult != KWXIF_SUCCESS)
            return m_cancelResult;
    }
    m_changed.notify_all();
    return KWXIF_SUCCESS;
}

uint32_t FakeNtif::initEventQueue(uint32_t serial, uint32_t port)
{
    std::lock_guard lock(m_lock);
    ++m_inits;
    m_events[{serial, port}].clear();
    return m_initResult;
}

void FakeNtif::reportEvent(const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_reported.push_back(text);
}

} // namespace api::tests

using api::tests::FakeNtif;
using api::tests::Path;

extern "C" {

uint32_t KWX_ConfigGetNumDevices(void) { return FakeNtif::instance().numDevices(); }
uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId) { return FakeNtif::instance().uniqueIdentifier(logicalId); }
uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status)
{
    return FakeNtif::instance().devStatus(logicalId, status);
}
uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel)
{
    return FakeNtif::instance().channelMap(logicalId, port, channel);
}
uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate)
{
    return FakeNtif::instance().status(serial, state, substate);
}
uint32_t KWXIF_GetProductId(uint32_t serial, uint32_t* kind) { return FakeNtif::instance().productId(serial, kind); }
uint32_t KWXIF_GetDriverVersion(uint32_t serial, uint32_t* version)
{
    return FakeNtif::instance().driverVersion(serial, version);
}
uint32_t KWXIF_SendCommandC(uint32_t serial, uint32_t port, uint32_t command, void* data, uint32_t* length,
                            uint32_t timeoutMs, uint32_t* status)
{
    return FakeNtif::instance().send(Path::Channel, serial, port, command, data, length, timeoutMs, status);
}
uint32_t KWXIF_SendCommandB(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                            uint32_t* status)
{
    return FakeNtif::instance().send(Path::Board, serial, KWXIF_NONE, command, data, length, timeoutMs, status);
}
uint32_t KWXIF_SendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                            uint32_t* status)
{
    return FakeNtif::instance().send(Path::VoiceBus, serial, KWXIF_NONE, command, data, length, timeoutMs, status);
}
uint32_t KWXIF_GetEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs)
{
    return FakeNtif::instance().getEvent(serial, port, code, data, timeoutMs);
}
uint32_t KWXIF_CancelGetEvent(uint32_t serial, uint32_t port) { return FakeNtif::instance().cancelGetEvent(serial, port); }
uint32_t KWXIF_InitEventQueue(uint32_t serial, uint32_t port) { return FakeNtif::instance().initEventQueue(serial, port); }
uint32_t KWXIF_ReportEvent(int kind, uint32_t eventId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = platform::base::formatV(format, args);
    va_end(args);
    FakeNtif::instance().reportEvent(std::to_string(kind) + " " + std::to_string(eventId) + " " + text);
    return 0;
}

} // extern "C"
