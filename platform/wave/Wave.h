#pragma once

// Wave-out and wave-in devices: the audio interface the programs play and record through.
//
// A device is known by its number (0 .. count-1; kWaveMapper picks device 0). Out 0 is the sound
// card when one opens, else the WAV-file sink; in 0 is the sound card's capture when there is one.
// QLPC_WAVE=fake selects the in-memory fake (FakeWave.h), QLPC_WAVE=sink the sink alone.
//
// A program opens a device with a format and a notification, prepares its buffers (WaveHeader),
// hands them over (write on out, addBuffer on in) and gets each one back with a message: OutDone
// when played, InData when recorded (bytesRecorded may be 0 after a reset). Notifications run
// either as a function on the wave system's own thread, or through a WaveNotifier on the thread
// that dispatches it (the one that owns the window, in the programs' terms).

#include "platform/base/Export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::wave {

// Results of the wave calls.
using MmResult = uint32_t;
constexpr MmResult kNoError = 0;
constexpr MmResult kBadDeviceId = 2;
constexpr MmResult kAllocated = 4;
constexpr MmResult kInvalidHandle = 5;
constexpr MmResult kNoMemory = 7;
constexpr MmResult kInvalidParameter = 11;
constexpr MmResult kHandleBusy = 12;
constexpr MmResult kBadFormat = 32;
constexpr MmResult kStillPlaying = 33;
constexpr MmResult kUnprepared = 34;

// The system's text for a result ("Unknown error" for any other).
QLPC_EXPORT const char* resultText(MmResult result);

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;

// The 16-byte format record, as in a WAVE file's "fmt " chunk.
struct WaveFormat {
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint32_t avgBytesPerSec = 8000;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};
constexpr size_t kWaveFormatBytes = 16;

// A consistent PCM, µ-law or A-law format.
QLPC_EXPORT WaveFormat pcmFormat(uint32_t rate, uint16_t bits, uint16_t channels = 1);
QLPC_EXPORT WaveFormat companded(uint16_t formatTag, uint32_t rate = 8000);
// Block alignment and byte rate agree with the tag, channels, rate and bits.
QLPC_EXPORT bool isConsistent(const WaveFormat& format);

// Header flags.
constexpr uint32_t kHeaderDone = 0x01;
constexpr uint32_t kHeaderPrepared = 0x02;
constexpr uint32_t kHeaderInQueue = 0x10;

// A buffer handed to a device. The caller owns the header and its data; the device owns the flags
// from write/addBuffer until the buffer comes back.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
};

// A device's capabilities. The name is the product name (at most 31 characters).
struct DeviceCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0x0100;
    std::string name;
    uint16_t channels = 1;
};

// The manufacturer id of the voice channels' wave devices.
constexpr uint16_t kVoiceManufacturerId = 93;

enum class Message : uint32_t {
    OutOpen = 0x3BB,
    OutClose = 0x3BC,
    OutDone = 0x3BD,
    InOpen = 0x3BE,
    InClose = 0x3BF,
    InData = 0x3C0,
};

// Device number for "the system's choice".
constexpr int kWaveMapper = -1;

class WaveNotifier;

// How a device tells its owner: a function on the wave system's thread, a notifier, or nothing.
struct Notify {
    std::function<void(Message, WaveHeader*)> function;
    std::shared_ptr<WaveNotifier> notifier;
};

class DeviceStream;

// An open wave-out device.
class QLPC_EXPORT WaveOut {
public:
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    const WaveFormat& format() const;
    MmResult prepare(WaveHeader& header);
    MmResult unprepare(WaveHeader& header);
    // Queues a prepared buffer; OutDone follows when it has been played.
    MmResult write(WaveHeader& header);
    // Ends playback at once: every queued buffer comes back done.
    MmResult reset();
    // kStillPlaying while buffers are queued.
    MmResult close();

private:
    friend MmResult openOut(std::unique_ptr<WaveOut>&, int, const WaveFormat&, Notify);
    explicit WaveOut(std::shared_ptr<DeviceStream> stream);
    std::shared_ptr<DeviceStream> m_stream;
};

// An open wave-in device.
class QLPC_EXPORT WaveIn {
public:
    ~WaveIn();
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    const WaveFormat& format() const;
    MmResult prepare(WaveHeader& header);
    MmResult unprepare(WaveHeader& header);
    // Queues a prepared buffer to be filled; InData follows when it is full.
    MmResult addBuffer(WaveHeader& header);
    MmResult start();
    // Stops recording; the buffer being filled comes back with what it holds.
    MmResult stop();
    // Stops recording: every queued buffer comes back (bytesRecorded maybe 0).
    MmResult reset();
    // kStillPlaying while buffers are queued.
    MmResult close();

private:
    friend MmResult openIn(std::unique_ptr<WaveIn>&, int, const WaveFormat&, Notify);
    explicit WaveIn(std::shared_ptr<DeviceStream> stream);
    std::shared_ptr<DeviceStream> m_stream;
};

QLPC_EXPORT unsigned outDeviceCount();
QLPC_EXPORT unsigned inDeviceCount();
QLPC_EXPORT MmResult outCaps(int device, DeviceCaps& caps);
QLPC_EXPORT MmResult inCaps(int device, DeviceCaps& caps);
// kNoError when the device can take the format (nothing is opened).
QLPC_EXPORT MmResult queryOut(int device, const WaveFormat& format);
QLPC_EXPORT MmResult queryIn(int device, const WaveFormat& format);
QLPC_EXPORT MmResult openOut(std::unique_ptr<WaveOut>& out, int device, const WaveFormat& format, Notify notify);
QLPC_EXPORT MmResult openIn(std::unique_ptr<WaveIn>& in, int device, const WaveFormat& format, Notify notify);

// Forgets the device list, so the next call builds it again (after QLPC_WAVE or the fake's
// configuration changed). Devices open meanwhile stay usable.
QLPC_EXPORT void rescanDevices();

} // namespace platform::wave
