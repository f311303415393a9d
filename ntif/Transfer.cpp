// Commands, events, trace records and board information: the requests of one board device.

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "ntif/Answers.h"
#include "ntif/Library.h"
#include "ntif/SerialNumber.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"

namespace ntif {

using namespace platform;
using base::kInfinite;

namespace {

constexpr uint32_t kStatusTimeoutMs = 3000;
constexpr uint32_t kPostResultTimeoutMs = 3000;
constexpr uint32_t kProductIdTimeoutMs = 2000;
constexpr uint32_t kPortStatusTimeoutMs = 3000;
constexpr uint32_t kWordBytes = sizeof(uint32_t);
constexpr unsigned kKindShift = 16;
constexpr uint32_t kPortStatusCommand = 102;
constexpr uint32_t kPortStatusDataBytes = 2;
constexpr uint32_t kBoardSuccess = 101;
constexpr uint32_t kStopEventBoardChannel = driver::kBoardChannelNumber;

std::vector<uint8_t> word(uint32_t value)
{
    base::ByteWriter out(kWordBytes);
    out.u32(value);
    return out.take();
}

// The code of a request that did not end with an answer.
uint32_t failureCode(const RequestOutcome& outcome)
{
    return outcome.end == RequestEnd::NoResources ? KWXIF_NO_RESOURCES : KWXIF_REQUEST_FAILED;
}

uint32_t mapBoardState(uint32_t state)
{
    switch (static_cast<driver::BoardStateValue>(state)) {
    case driver::BoardStateValue::BootFailed: return KWXIF_STATE_BOOT_FAILED;
    case driver::BoardStateValue::Starting: return KWXIF_STATE_STARTING;
    case driver::BoardStateValue::BootCodeReady: return KWXIF_STATE_BOOTED;
    case driver::BoardStateValue::ApplicationRunning: return KWXIF_STATE_RUNNING;
    }
    return KWXIF_STATE_UNKNOWN;
}

// Whether a wait for an event or trace record has one to deliver: it completed in time, or
// after the time-out but before it was collected.
bool delivered(const RequestOutcome& outcome)
{
    return outcome.end == RequestEnd::Done || (outcome.end == RequestEnd::TimedOut && outcome.succeededLate);
}

} // namespace

uint32_t Library::numChannelsOf(const BoardDevice& device, uint32_t timeoutMs)
{
    const RequestOutcome answer = device.request(driver::IOCTL_TOVEX_GET_NUM_CHANNELS, {}, kWordBytes, timeoutMs);
    if (answer.end != RequestEnd::Done || answer.output.size() < kWordBytes)
        return 0;
    base::ByteReader in(answer.output);
    return in.u32();
}

uint32_t Library::sendOn(const BoardDevice& device, uint16_t kind, uint16_t channel, uint32_t command, void* data,
                         uint32_t* length, uint32_t timeoutMs, uint32_t* status)
{
    const uint32_t count = *length;
    driver::TOVEX_COMMAND request;
    request.kind = kind;
    request.channel = channel;
    request.code = static_cast<uint16_t>(command);
    request.length = static_cast<uint16_t>(count);
    if (count > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        request.data.assign(bytes, bytes + count);
    }
    const RequestOutcome answer = device.request(driver::IOCTL_TOVEX_SEND_COMMAND, request.encode(),
                                                 static_cast<uint32_t>(driver::TOVEX_RESPONSE::kHeaderSize) + count,
                                                 timeoutMs);
    if (answer.end != RequestEnd::Done)
        return failureCode(answer);
    const auto read = readCommandAnswer(answer.output, static_cast<uint8_t*>(data), count);
    if (!read)
        return KWXIF_REQUEST_FAILED;
    const uint16_t result = read->result;
    if (status)
        *status = result;
    return KWXIF_SUCCESS;
}

uint32_t Library::sendCommand(uint32_t serial, uint16_t kind, uint16_t channel, uint32_t command, void* data,
                              uint32_t* length, uint32_t timeoutMs, uint32_t* status) const
{
    if (!length || (*length > 0 && !data))
        return KWXIF_REQUEST_FAILED;
    if (*length > KWXIF_MAX_COMMAND_DATA)
        return KWXIF_DATA_TOO_LONG;
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    return sendOn(*device, kind, channel, command, data, length, timeoutMs, status);
}

uint32_t Library::sendPortCommand(uint32_t serial, uint32_t port, uint32_t command, void* data, uint32_t* length,
                                  uint32_t timeoutMs, uint32_t* status) const
{
    // A port the board cannot have is refused before it could be cut to another channel's id
    // (0x10003 to port 3, 0xFFFF to the board channel).
    if (port >= KWX_MAX_PORTS)
        return KWXIF_REQUEST_FAILED;
    return sendCommand(serial, driver::kCommandKindChannel, static_cast<uint16_t>(port), command, data, length,
                       timeoutMs, status);
}

uint32_t Library::getStatus(uint32_t serial, uint32_t* state, uint32_t* substate) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_STATE_BOARD, {},
                                                  driver::TOVEX_BOARD_STATE::kSize, kStatusTimeoutMs);
    driver::TOVEX_BOARD_STATE record;
    if (answer.end != RequestEnd::Done || !driver::TOVEX_BOARD_STATE::decode(answer.output, record))
        return failureCode(answer);
    if (state)
        *state = mapBoardState(record.state);
    if (substate)
        *substate = record.substate;
    return KWXIF_SUCCESS;
}

uint32_t Library::getEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs) const
{
    const int64_t began = base::steadyMs();
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_CMD_EVT, word(port),
                                                  driver::TOVEX_EVENT::kSize, timeoutMs);
    if (!delivered(answer) && device->lost()) {
        // The driver service is gone: the caller's wait loop comes straight back, so the
        // failure is given no sooner than a reopen could be tried again (within its time-out).
        const int64_t elapsed = base::steadyMs() - began;
        int64_t pause = kReopenIntervalMs - elapsed;
        if (timeoutMs != kInfinite)
            pause = std::min<int64_t>(pause, static_cast<int64_t>(timeoutMs) - elapsed);
        if (pause > 0)
            base::currentClock()->sleep(static_cast<uint32_t>(pause));
        return KWXIF_REQUEST_FAILED;
    }
    if (!delivered(answer)) {
        switch (answer.end) {
        case RequestEnd::NoResources: return KWXIF_NO_RESOURCES;
        case RequestEnd::TimedOut: return answer.waitFailed ? KWXIF_REQUEST_FAILED : KWXIF_WAIT_TIMEOUT;
        case RequestEnd::Refused:
        case RequestEnd::Failed:
        case RequestEnd::Done: break;
        }
        // Ended without an event: by a stop request or the handle's clean-up. Any other failure
        // (busy, refused) is a failed request, however soon the driver gave it.
        return answer.status == kernel::STATUS_CANCELLED ? KWXIF_WAIT_CANCELLED : KWXIF_REQUEST_FAILED;
    }
    driver::TOVEX_EVENT event;
    if (!driver::TOVEX_EVENT::decode(answer.output, event))
        return KWXIF_REQUEST_FAILED;
    if (code)
        *code = event.code;
    if (data)
        *data = event.datum;
    return KWXIF_SUCCESS;
}

uint32_t Library::initEventQueue(uint32_t serial, uint32_t port) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, word(port), 0, kInfinite);
    return answer.end == RequestEnd::Done ? KWXIF_SUCCESS : failureCode(answer);
}

uint32_t Library::cancelGetEvent(uint32_t serial, uint32_t port) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    // The stop request names the board channel by 16 only.
    const uint32_t channel = (port & driver::kBoardChannelId) == driver::kBoardChannelId ? kStopEventBoardChannel : port;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_STOP_EVENT, word(channel), 0, kInfinite);
    return answer.end == RequestEnd::Done ? KWXIF_SUCCESS : failureCode(answer);
}

uint32_t Library::getTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs) const
{
    if (!length || (*length > 0 && !buffer))
        return KWXIF_REQUEST_FAILED;
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_TRACE_EVENT, {},
                                                  driver::TOVEX_TRACE_EVENT::kSize, timeoutMs);
    if (!delivered(answer)) {
        if (answer.end == RequestEnd::TimedOut && !answer.waitFailed)
            return KWXIF_WAIT_TIMEOUT;
        return failureCode(answer);
    }
    const auto read = readTraceAnswer(answer.output, static_cast<uint8_t*>(buffer), *length);
    if (!read)
        return KWXIF_REQUEST_FAILED;
    const uint16_t recordLength = read->recordLength;
    *length = recordLength;
    return KWXIF_SUCCESS;
}

uint32_t Library::getStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data)
{
    for (uint32_t* output : {passed, code, data})
        if (output)
            *output = 0;
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_POST_RESULT, {},
                                                  driver::TOVEX_INIT_EVENT::kSize, kPostResultTimeoutMs);
    driver::TOVEX_INIT_EVENT record;
    if (answer.end != RequestEnd::Done || !driver::TOVEX_INIT_EVENT::decode(answer.output, record))
        return failureCode(answer);
    if (record.code == driver::kInitBootPassed) {
        if (passed)
            *passed = 1;
        return KWXIF_SUCCESS;
    }
    if (code)
        *code = record.data1;
    if (data)
        *data = record.data2;
    reportSelfTestFailure(serial, record.data1, record.data2);
    return KWXIF_SUCCESS;
}

void Library::reportSelfTestFailure(uint32_t serial, uint32_t code, uint32_t data)
{
    reportEvent(EventKind::Error, events::kSelfTestFailed,
                base::formatText(texts::kSelfTestFailed, serialText(serial), code, data, selfTestFailureName(code)));
}

uint32_t Library::getProductId(uint32_t serial, uint32_t* kind) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_SUBSYSTEMID, {}, kWordBytes,
                                                  kProductIdTimeoutMs);
    if (answer.end == RequestEnd::Refused)
        return KWXIF_UNKNOWN_BOARD;
    if (answer.end != RequestEnd::Done || answer.output.size() < kWordBytes)
        return failureCode(answer);
    base::ByteReader in(answer.output);
    if (kind)
        *kind = in.u32() >> kKindShift;
    return KWXIF_SUCCESS;
}

uint32_t Library::getNumChannels(uint32_t serial) const
{
    auto device = deviceOf(serial);
    return device ? numChannelsOf(*device) : 0;
}

uint32_t Library::getDriverVersion(uint32_t serial, uint32_t* version) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_REVISION, {}, kWordBytes, kInfinite);
    if (answer.end != RequestEnd::Done || answer.output.size() < kWordBytes)
        return failureCode(answer);
    base::ByteReader in(answer.output);
    if (version)
        *version = in.u32();
    return KWXIF_SUCCESS;
}

uint32_t Library::debugMem(uint32_t serial, uint32_t selector, uint32_t address, void* buffer, uint32_t length) const
{
    uint32_t code = 0;
    switch (selector) {
    case KWXIF_MEM_WRITE_DRAM: code = driver::IOCTL_TOVEX_WR_DRAM; break;
    case KWXIF_MEM_READ_DRAM: code = driver::IOCTL_TOVEX_RD_DRAM; break;
    case KWXIF_MEM_READ_FLASH: code = driver::IOCTL_TOVEX_RD_FLASH; break;
    default: return KWXIF_FILE_OR_SELECTOR;
    }
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    // The driver takes at most one window's transfer; a longer one is refused without asking.
    if (length > driver::TOVEX_MEM_XFER::kMaxLength || (length > 0 && !buffer))
        return KWXIF_REQUEST_FAILED;
    driver::TOVEX_MEM_XFER transfer;
    transfer.offset = address;
    transfer.length = length;
    if (selector == KWXIF_MEM_WRITE_DRAM) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        transfer.data.assign(bytes, bytes + length);
        const RequestOutcome answer = device->request(code, transfer.encode(), 0, kInfinite);
        return answer.end == RequestEnd::Done ? KWXIF_SUCCESS : failureCode(answer);
    }
    const RequestOutcome answer = device->request(code, transfer.encode(), length, kInfinite);
    if (answer.end != RequestEnd::Done)
        return failureCode(answer);
    // What the board did not give back reads as erased memory.
    std::vector<uint8_t> bytes(length, 0xFF);
    std::copy_n(answer.output.begin(), std::min<size_t>(answer.output.size(), length), bytes.begin());
    if (length > 0)
        std::memcpy(buffer, bytes.data(), length);
    return KWXIF_SUCCESS;
}

uint32_t Library::configGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status) const
{
    if (port >= KWX_MAX_PORTS)
        return KWX_NO_SUCH_BOARD;
    std::shared_ptr<BoardDevice> device;
    {
        std::lock_guard guard(m_lock);
        const Entry* entry = entryByLogicalId(logicalId);
        if (!entry || !entry->words.present)
            return KWX_NO_SUCH_BOARD;
        device = entry->device;
    }
    uint32_t value = KWXIF_NONE;
    if (device) {
        uint8_t data[kPortStatusDataBytes] = {};
        uint32_t length = kPortStatusDataBytes;
        uint32_t result = 0;
        // A shorter answer leaves the rest of the zeroed buffer as it was.
        if (sendOn(*device, driver::kCommandKindChannel, static_cast<uint16_t>(port), kPortStatusCommand, data,
                   &length, kPortStatusTimeoutMs, &result) == KWXIF_SUCCESS &&
            result == kBoardSuccess) {
            base::ByteReader in(data, sizeof(data));
            value = in.u16();
        }
    }
    if (status)
        *status = value;
    return value == KWXIF_NONE ? KWX_NO_SUCH_BOARD : KWX_SUCCESS;
}

uint32_t Library::configGetDevVersion(uint32_t logicalId, KWX_DevVersion* version) const
{
    std::shared_ptr<BoardDevice> device;
    uint32_t serial = 0;
    {
        std::lock_guard guard(m_lock);
        const Entry* entry = entryByLogicalId(logicalId);
        if (!entry)
            return KWX_NO_SUCH_BOARD;
        device = entry->device;
        serial = entry->words.serialNumber;
    }
    if (!device)
        return KWX_WRITE_FAILED;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_GET_CONFIG_INF, {},
                                                  driver::TOVEX_CONFIG_INFO::kSize, kProductIdTimeoutMs);
    driver::TOVEX_CONFIG_INFO block;
    if (answer.end != RequestEnd::Done || !driver::TOVEX_CONFIG_INFO::decode(answer.output, block))
        return KWX_WRITE_FAILED;
    if (!version)
        return KWX_OUT_OF_RANGE;
    for (size_t item = 0; item < std::size(version->items); ++item)
        version->items[item] = block.words[item + 1];
    uint32_t kind = KWX_KIND_KWX;
    version->boardKind = getProductId(serial, &kind) == KWXIF_SUCCESS ? kind : KWX_KIND_KWX;
    return KWX_SUCCESS;
}

} // namespace ntif
