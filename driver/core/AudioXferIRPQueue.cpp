/*
 * Moves audio samples between one column of a half-buffer and the client's requests, one current
 * request at a time. startIo latches a request's buffer, size and format; Play or Record then
 * works through it in moveLocked, possibly over several calls, and calls next() so that a
 * following request can carry on. The queue lock guards the current request's fields. Transfer,
 * cancel and clean-up settle who finishes a request through its cancel routine, so that only one
 * of them does.
 */
#include "driver/core/AudioXferIRPQueue.h"

#include <algorithm>

#include "driver/core/MuLaw.h"

namespace driver::core {

using namespace platform::kernel;

namespace {

constexpr unsigned kByteBits = 8;

// Low byte first: 0x34, 0x12 gives 0x1234. The result is unsigned, so the caller casts it to
// int16_t to get the sign back (0xFFFF becomes -1).
uint16_t sampleAt(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << kByteBits));
}

void putSample(uint8_t* bytes, int16_t sample)
{
    const auto value = static_cast<uint16_t>(sample);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> kByteBits);
}

} // namespace

void AudioXferIRPQueue::SetFormat(AudioFormat format)
{
    SpinLockGuard lock(queueLock());
    m_format = format;
    // A request already under way keeps its old format and goes on adding to the counter from
    // zero.
    m_counterBytes = 0;
}

AudioFormat AudioXferIRPQueue::format() const
{
    SpinLockGuard lock(const_cast<AudioXferIRPQueue*>(this)->queueLock());
    return m_format;
}

uint32_t AudioXferIRPQueue::CounterBytes() const
{
    SpinLockGuard lock(const_cast<AudioXferIRPQueue*>(this)->queueLock());
    return m_counterBytes;
}

void AudioXferIRPQueue::startIo(Irp& irp)
{
    NtStatus status = STATUS_SUCCESS;
    {
        // The cancel lock comes before the queue lock, as in cleanUp and in cancelIrp, which is
        // entered with the cancel lock held; the opposite order could deadlock.
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        const AudioFormat format = m_format;
        const uint32_t size = bytesPerSample(format);
        // Rounds down to whole samples: 5 bytes of Linear16 give 2 samples and the last byte is
        // never touched; 1 byte gives none.
        const uint32_t samples = irp.length() / size;
        if (samples == 0 || !irp.directBuffer()) {
            // Nothing to move: a request the DPC could never finish would hold up every later
            // request of the channel.
            status = STATUS_SUCCESS;
        } else if (!irp.armCancel(this)) {
            status = STATUS_CANCELLED;
        } else {
            m_active = &irp;
            m_buffer = irp.directBuffer();
            m_position = 0;
            m_requestFormat = format;
            m_bytesPerSample = size;
            m_requested = m_remaining = samples;
            return;
        }
    }
    // Reached only by a request that never became current, with both locks released, since next()
    // can lead back into startIo.
    irp.setStatus(status);
    irp.setInformation(0);
    next(&irp);
}

uint32_t AudioXferIRPQueue::moveLocked(uint8_t* playColumn, const uint8_t* recordColumn, size_t stride,
                                       uint32_t first, uint32_t count, Irp*& done)
{
    // The column is walked in strides while the request is packed: with stride 4, sample 50 of the
    // column is at byte 200, whatever the position in the request.
    const uint32_t take = std::min(m_remaining, count);
    uint8_t* request = m_buffer + m_position;
    const bool linear = m_requestFormat == AudioFormat::Linear16;
    if (m_direction == Direction::Play) {
        uint8_t* out = playColumn + size_t{first} * stride;
        for (uint32_t i = 0; i < take; ++i, out += stride)
            *out = linear ? mulaw::compress16(static_cast<int16_t>(sampleAt(request + size_t{i} * 2))) : request[i];
    } else {
        const uint8_t* in = recordColumn + size_t{first} * stride;
        for (uint32_t i = 0; i < take; ++i, in += stride) {
            if (linear)
                putSample(request + size_t{i} * 2, mulaw::expand16(*in));
            else
                request[i] = *in;
        }
    }
    m_remaining -= take;
    // In the format the samples were moved in: a request latched before a format change keeps
    // its own sample size.
    m_counterBytes += take * m_bytesPerSample;
    m_position += take * m_bytesPerSample;
    if (m_remaining == 0) {
        Irp* irp = m_active;
        m_active = nullptr;
        m_buffer = nullptr;
        // Taking the routine away decides the owner: a null result means that a cancel has already
        // claimed the request, so it must not be completed here.
        if (irp->setCancelRoutine(nullptr) != nullptr) {
            irp->setStatus(STATUS_SUCCESS);
            irp->setInformation(uint64_t{m_requested} * m_bytesPerSample);
            done = irp;
        } else {
            m_cancelling = irp; // its cancel routine is waiting for the queue lock
        }
    }
    return take;
}

void AudioXferIRPQueue::Play(uint8_t* column, size_t stride, uint32_t count)
{
    uint32_t filled = 0;
    // Each pass moves at least one sample, because a current request always has some remaining.
    // With 80 wanted and 50 left in the request, the first pass moves 50 and the next request
    // supplies samples 50 to 79.
    while (filled < count) {
        Irp* done = nullptr;
        uint32_t moved = 0;
        {
            SpinLockGuard lock(queueLock());
            if (!m_active)
                break;
            moved = moveLocked(column, nullptr, stride, filled, count - filled, done);
        }
        filled += moved;
        // The next request (started here when one waits) continues the same half.
        if (done)
            next(done);
    }
    for (uint8_t* out = column + size_t{filled} * stride; filled < count; ++filled, out += stride)
        *out = mulaw::kSilence;
}

void AudioXferIRPQueue::Record(const uint8_t* column, size_t stride, uint32_t count)
{
    uint32_t taken = 0;
    while (taken < count) {
        Irp* done = nullptr;
        uint32_t moved = 0;
        {
            SpinLockGuard lock(queueLock());
            if (!m_active)
                break;
            moved = moveLocked(nullptr, column, stride, taken, count - taken, done);
        }
        taken += moved;
        if (done)
            next(done);
    }
}

void AudioXferIRPQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    bool current = false;
    {
        SpinLockGuard lock(queueLock());
        if (m_active == &irp) {
            m_active = nullptr;
            m_buffer = nullptr;
            current = true;
        } else if (m_cancelling == &irp) {
            m_cancelling = nullptr;
            current = true;
        }
    }
    if (!current) {
        DriverQueue::cancelIrp(irp, cancelGuard);
        return;
    }
    // Released before completing, because next() may start a request and startIo takes the cancel
    // lock itself.
    cancelGuard.unlock();
    irp.complete(STATUS_CANCELLED, 0);
    next(nullptr);
}

void AudioXferIRPQueue::cleanUp(FileObject* file)
{
    DriverQueue::cleanUp(file);
    Irp* taken = nullptr;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        // Under the cancel lock an armed current request still has this queue as its routine.
        if (m_active && (!file || m_active->fileObject() == file) && m_active->setCancelRoutine(nullptr) != nullptr) {
            // The routine is removed last in the condition, so a request of another file stays
            // cancellable.
            taken = m_active;
            m_active = nullptr;
            m_buffer = nullptr;
        }
    }
    if (taken) {
        taken->complete(STATUS_CANCELLED, 0);
        next(nullptr);
    }
}

} // namespace driver::core
