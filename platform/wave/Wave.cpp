/*
 * Keeps the process's list of wave devices and opens streams on them, and holds the helpers that
 * streams and ports use to report and to stop. The count, caps, query and open calls all fetch the
 * list through devices(), which builds it on first use, and pick an entry with deviceAt(). Opening
 * checks the format, gets a port from the device and wraps it in a DeviceStream, to which WaveOut
 * and WaveIn forward their calls. WaveNotifier queues messages until dispatch() hands them to the
 * handler, and AbortFlag gives paced ports a wait that can be cut short.
 */
#include "platform/wave/Wave.h"

#include "platform/base/Event.h"
#include "platform/base/Wait.h"
#include "platform/wave/Backend.h"
#include "platform/wave/DeviceStream.h"
#include "platform/wave/WaveNotifier.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::wave {

// Meant for failures: kNoError has no case of its own and gets the default text.
const char* resultText(MmResult result)
{
    switch (result) {
    case kBadDeviceId: return "Bad device id";
    case kAllocated: return "Resource is already allocated";
    case kInvalidHandle: return "Invalid device handle";
    case kNoMemory: return "Out of memory";
    case kHandleBusy: return "Device in use by another thread";
    case kBadFormat: return "No wave device supports format";
    case kUnprepared: return "Header not prepared";
    default: return "Unknown error";
    }
}

// Derives the two dependent fields so that the result passes isConsistent() for valid input: 44100
// Hz, 16 bits, stereo gives blockAlign 4 and avgBytesPerSec 176400.
WaveFormat pcmFormat(uint32_t rate, uint16_t bits, uint16_t channels)
{
    WaveFormat format;
    format.formatTag = kFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

// One byte per sample and one channel, so the byte rate equals the sample rate.
WaveFormat companded(uint16_t formatTag, uint32_t rate)
{
    WaveFormat format = pcmFormat(rate, 8, 1);
    format.formatTag = formatTag;
    return format;
}

// Run before a device's supports() or open(), so those see only formats with one or two channels,
// a nonzero rate and a nonzero blockAlign that they can divide by.
bool isConsistent(const WaveFormat& format)
{
    if (format.channels == 0 || format.channels > 2 || format.samplesPerSec == 0)
        return false;
    if (format.formatTag == kFormatPcm) {
        if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
            return false;
    } else if (format.formatTag == kFormatMuLaw || format.formatTag == kFormatALaw) {
        if (format.bitsPerSample != 8)
            return false;
    } else {
        return false;
    }
    const uint32_t align = format.channels * (format.bitsPerSample / 8u);
    // The product is taken in 64 bits so that a huge rate cannot match by wrapping: 1073741825 Hz
    // times 4 would come out as 4 in 32 bits.
    return format.blockAlign == align && format.avgBytesPerSec == uint64_t{format.samplesPerSec} * align;
}

// ---- the device list ----

namespace {

// Guards the g_list pointer, not the list's contents, which are complete before the pointer is
// stored.
std::mutex g_listLock;
std::shared_ptr<DeviceList> g_list;

// The lock is held while the list is built, so concurrent first callers wait and share one list.
// The functions that fill it must therefore not call back into devices(), as the mutex is not
// recursive.
std::shared_ptr<DeviceList> devices()
{
    std::lock_guard lock(g_listLock);
    if (g_list)
        return g_list;
    auto list = std::make_shared<DeviceList>();
    const char* choice = std::getenv("QLPC_WAVE");
    const std::string mode = choice ? choice : "";
    if (mode == "fake") {
        addFakeDevices(*list);
    } else {
        if (mode != "sink")
            addSoundCard(*list);
        // Outputs fall back to the file sink both when "sink" is chosen and when the sound card
        // gave none. Inputs have no such fallback, so their table may stay empty.
        if (list->outs.empty())
            list->outs.push_back(makeSinkDevice());
    }
    // Added last, so voice channels neither suppress the sink fallback nor take index 0 from it.
    // In sink mode with four channels, output 0 is the sink and outputs 1 to 4 are the channels.
    addVoiceDevices(*list);
    g_list = list;
    return g_list;
}

// The mapper stands for the first entry, so on an empty table it too gives null.
std::shared_ptr<Device> deviceAt(const std::vector<std::shared_ptr<Device>>& table, int device)
{
    if (device == kWaveMapper)
        device = 0;
    if (device < 0 || static_cast<size_t>(device) >= table.size())
        return nullptr;
    return table[static_cast<size_t>(device)];
}

MmResult capsOf(const std::vector<std::shared_ptr<Device>>& table, int device, DeviceCaps& caps)
{
    auto entry = deviceAt(table, device);
    if (!entry)
        return kBadDeviceId;
    caps = entry->caps();
    if (caps.name.size() > 31)
        caps.name.resize(31);
    return kNoError;
}

// Makes the same checks as openStream() but opens nothing, so an open can still fail after a good
// answer here.
MmResult queryOf(const std::vector<std::shared_ptr<Device>>& table, int device, const WaveFormat& format)
{
    auto entry = deviceAt(table, device);
    if (!entry)
        return kBadDeviceId;
    return isConsistent(format) && entry->supports(format) ? kNoError : kBadFormat;
}

// `stream` is assigned only on success. The device id is judged before the format, so a call with
// both wrong reports kBadDeviceId.
MmResult openStream(const std::vector<std::shared_ptr<Device>>& table, DeviceStream::Direction direction,
                    int device, const WaveFormat& format, Notify notify, std::shared_ptr<DeviceStream>& stream)
{
    auto entry = deviceAt(table, device);
    if (!entry)
        return kBadDeviceId;
    if (!isConsistent(format) || !entry->supports(format))
        return kBadFormat;
    MmResult result = kNoError;
    auto port = entry->open(format, result);
    // A device may return no port and leave `result` untouched; without this substitution the
    // caller would see success and no stream.
    if (!port)
        return result == kNoError ? kNoMemory : result;
    stream = std::make_shared<DeviceStream>(direction, format, std::move(notify), std::move(port));
    stream->begin();
    return kNoError;
}

} // namespace

// Only drops the shared list; the next call builds a new one. A call in progress keeps the old
// list alive through its own shared_ptr, but device numbers may mean other devices afterwards.
void rescanDevices()
{
    std::lock_guard lock(g_listLock);
    g_list.reset();
}

unsigned outDeviceCount() { return static_cast<unsigned>(devices()->outs.size()); }
unsigned inDeviceCount() { return static_cast<unsigned>(devices()->ins.size()); }
MmResult outCaps(int device, DeviceCaps& caps) { return capsOf(devices()->outs, device, caps); }
MmResult inCaps(int device, DeviceCaps& caps) { return capsOf(devices()->ins, device, caps); }
MmResult queryOut(int device, const WaveFormat& format) { return queryOf(devices()->outs, device, format); }
MmResult queryIn(int device, const WaveFormat& format) { return queryOf(devices()->ins, device, format); }

MmResult openOut(std::unique_ptr<WaveOut>& out, int device, const WaveFormat& format, Notify notify)
{
    std::shared_ptr<DeviceStream> stream;
    // The temporary shared_ptr from devices() lives until this statement ends, so the table stays
    // valid during the open even if rescanDevices() runs meanwhile.
    const MmResult result =
        openStream(devices()->outs, DeviceStream::Direction::Out, device, format, std::move(notify), stream);
    // On failure `out` keeps what it held. On success an earlier WaveOut in it is destroyed only
    // now, after the new device has been opened.
    if (result == kNoError)
        out.reset(new WaveOut(std::move(stream)));
    return result;
}

MmResult openIn(std::unique_ptr<WaveIn>& in, int device, const WaveFormat& format, Notify notify)
{
    std::shared_ptr<DeviceStream> stream;
    const MmResult result =
        openStream(devices()->ins, DeviceStream::Direction::In, device, format, std::move(notify), stream);
    if (result == kNoError)
        in.reset(new WaveIn(std::move(stream)));
    return result;
}

// ---- open devices ----

WaveOut::WaveOut(std::shared_ptr<DeviceStream> stream) : m_stream(std::move(stream)) {}
// A stream that still reports itself open is reset and then closed; the results are dropped
// because a destructor has no one to give them to.
WaveOut::~WaveOut()
{
    if (!m_stream->closed()) {
        (void)m_stream->reset();
        (void)m_stream->close();
    }
}
const WaveFormat& WaveOut::format() const { return m_stream->format(); }
MmResult WaveOut::prepare(WaveHeader& header) { return m_stream->prepare(header); }
MmResult WaveOut::unprepare(WaveHeader& header) { return m_stream->unprepare(header); }
MmResult WaveOut::write(WaveHeader& header) { return m_stream->submit(header); }
MmResult WaveOut::reset() { return m_stream->reset(); }
MmResult WaveOut::close() { return m_stream->close(); }

WaveIn::WaveIn(std::shared_ptr<DeviceStream> stream) : m_stream(std::move(stream)) {}
WaveIn::~WaveIn()
{
    if (!m_stream->closed()) {
        (void)m_stream->reset();
        (void)m_stream->close();
    }
}
const WaveFormat& WaveIn::format() const { return m_stream->format(); }
MmResult WaveIn::prepare(WaveHeader& header) { return m_stream->prepare(header); }
MmResult WaveIn::unprepare(WaveHeader& header) { return m_stream->unprepare(header); }
MmResult WaveIn::addBuffer(WaveHeader& header) { return m_stream->submit(header); }
MmResult WaveIn::start() { return m_stream->start(); }
MmResult WaveIn::stop() { return m_stream->stop(); }
MmResult WaveIn::reset() { return m_stream->reset(); }
MmResult WaveIn::close() { return m_stream->close(); }

// ---- the notifier ----

WaveNotifier::WaveNotifier(Handler handler) : m_handler(std::move(handler)), m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaveNotifier::~WaveNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The item is queued and the descriptor signalled under one lock, so a reader woken by the
// descriptor finds the item in the queue.
void WaveNotifier::post(Message message, WaveHeader* header)
{
    std::lock_guard lock(m_lock);
    m_items.push_back({message, header});
    const uint64_t one = 1;
    (void)!::write(m_fd, &one, sizeof one);
}

size_t WaveNotifier::pending() const
{
    std::lock_guard lock(m_lock);
    return m_items.size();
}

// Runs the handler on the calling thread and outside the lock, so a handler may post again; such
// items wait for the next dispatch(). The count returned includes items taken while no handler is
// set.
size_t WaveNotifier::dispatch()
{
    std::deque<Item> items;
    {
        // Taking the items and clearing the counter under one lock keeps them in step; a read
        // after unlocking could swallow the signal of an item posted in between. One read clears
        // the count of several posts, and on an empty queue the non-blocking descriptor returns at
        // once.
        std::lock_guard lock(m_lock);
        items.swap(m_items);
        uint64_t count = 0;
        (void)!::read(m_fd, &count, sizeof count);
    }
    for (const Item& item : items)
        if (m_handler)
            m_handler(item.message, item.header);
    return items.size();
}

// ---- the abort flag of paced ports ----

struct AbortFlag::State {
    std::shared_ptr<base::Event> event;
};

AbortFlag::AbortFlag() : m_state(std::make_unique<State>())
{
    // Manual reset, so an abort stays in force for later waits until clear(). If creation fails,
    // event stays null and the flag works through m_set alone.
    auto made = base::Event::create(base::ResetMode::Manual, false);
    if (made.ok())
        m_state->event = made.value();
}

// Defined here because State is complete only in this file, and destroying m_state needs the whole
// type.
AbortFlag::~AbortFlag() = default;

void AbortFlag::set()
{
    m_set = true;
    if (m_state->event)
        m_state->event->set();
}

void AbortFlag::clear()
{
    m_set = false;
    if (m_state->event)
        m_state->event->reset();
}

// True means aborted, false that the time ran out first. Without an event it does not wait but
// answers with the flag at once.
bool AbortFlag::waitFor(uint32_t ms)
{
    if (m_set)
        return true;
    if (!m_state->event)
        return m_set.load();
    // m_set is looked at again so that an abort arriving just as the wait times out is still
    // reported.
    return base::waitOne(m_state->event, ms).signalled() || m_set;
}

} // namespace platform::wave
