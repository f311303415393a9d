#pragma once

// One direction of a line channel's audio: read requests (record) or write requests (play),
// taken one at a time. StartIo only prepares the request; the audio DPC of the direction moves
// samples between the half-buffer and the request and completes it when it is full (record)
// or used up (play).
//
// The current request's buffer is the client's: it is touched only under the queue lock, and
// cancel, clean-up and flush take the same lock before they complete the current request, so
// a DPC never copies into or out of a buffer that has been given back. The sample format is
// latched per request at StartIo: a format set while a request is current applies from the
// next request on, so a buffer is never walked with another sample size than it was sized for.

#include <cstdint>
#include <span>

#include "platform/kernel/DriverQueue.h"

namespace driver::core {

enum class AudioFormat : uint32_t {
    MuLaw8 = 0,    // bytes passed as they are
    Linear16 = 1,  // 16-bit linear samples through the mu-law tables
};
constexpr uint32_t kAudioFormatCount = 2;

constexpr uint32_t bytesPerSample(AudioFormat format) { return format == AudioFormat::Linear16 ? 2 : 1; }

class AudioXferIRPQueue final : public platform::kernel::DriverQueue {
public:
    enum class Direction { Play, Record };
    explicit AudioXferIRPQueue(Direction direction) : m_direction(direction) {}

    // Sets the format of the requests started from now on and zeroes the sample counter.
    void SetFormat(AudioFormat format);
    AudioFormat format() const;
    // Bytes of the samples moved since the format was last set, each sample counted at the size
    // of the format it was moved in.
    uint32_t CounterBytes() const;

    // Play DPC: fills `count` samples of one column (every `stride` bytes from `column`) from
    // the current requests, and the rest with silence.
    void Play(uint8_t* column, size_t stride, uint32_t count);
    // Record DPC: hands `count` samples of one column to the current requests; what no request
    // takes is dropped.
    void Record(const uint8_t* column, size_t stride, uint32_t count);

    // Clean-up of the queue with no file object: every request completes with STATUS_CANCELLED.
    void Flush() { cleanUp(nullptr); }

    void cleanUp(platform::kernel::FileObject* file) override;
    void cancelIrp(platform::kernel::Irp& irp, platform::kernel::CancelGuard& cancelGuard) override;

protected:
    void startIo(platform::kernel::Irp& irp) override;

private:
    // With the queue lock held: moves up to `count` samples of the current request, starting at
    // sample `first` of the column; how many it moved. A request used up is taken out of
    // cancellation and put in `done` (null when a cancel owns it already).
    uint32_t moveLocked(uint8_t* playColumn, const uint8_t* recordColumn, size_t stride, uint32_t first,
                        uint32_t count, platform::kernel::Irp*& done);

    const Direction m_direction;
    AudioFormat m_format = AudioFormat::MuLaw8;
    uint32_t m_counterBytes = 0;

    // The current request (guarded by the queue lock); null when idle.
    platform::kernel::Irp* m_active = nullptr;
    // A used-up request whose cancel was on its way when the DPC tried to complete it: the
    // cancel routine completes it.
    platform::kernel::Irp* m_cancelling = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_position = 0;
    AudioFormat m_requestFormat = AudioFormat::MuLaw8;
    uint32_t m_bytesPerSample = 1;
    uint32_t m_remaining = 0;
    uint32_t m_requested = 0;
};

} // namespace driver::core
