/*
 * Builds a board with a stepped audio clock, boots it to the application and offers helpers that
 * send audio reads, writes and internal audio controls. Completion callbacks fill a shared
 * Outcome, which a test inspects after period() or settle(). period() ticks the clock, waits until
 * the host has taken the audio doorbell bits, then synchronizes with the interrupt and flushes the
 * DPCs; each step relies on the one before. A derived fixture changes the frame layout by
 * overriding clockConfig(), which SetUp() applies before the board is made.
 */
#pragma once

// A running board whose application firmware has the audio clock, stepped: each period() is
// one period of the board's clock, run until the driver's audio DPCs are done with it.

#include <cmath>
#include <numbers>

#include "driver/core/MuLaw.h"
#include "driver/core/tests/DriverFixture.h"
#include "sim/board/FirmwareFrame.h"

namespace driver::tests {

// A read or write request and its buffer (alive until the request completes).
struct AudioRequest {
    // The driver works on this storage directly and the completion callback does not own it, so
    // the caller must hold the request until it completes.
    std::vector<uint8_t> buffer;
    OutcomePtr outcome = std::make_shared<Outcome>();
};
using AudioRequestPtr = std::shared_ptr<AudioRequest>;

// Low byte first: 1000 (0x03E8) gives E8 03, and -1000 goes through uint16_t as 0xFC18 to give 18
// FC.
inline std::vector<uint8_t> linearBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample)));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return bytes;
}

// Samples at 8000 per second. The phase keeps the start off zero: with the defaults sample 0 is
// 12000 * sin(0.3), about 3546, so a recorded tone can be told from the silence before it.
inline std::vector<int16_t> tone(double hz, size_t count, int16_t amplitude = 12000, double phase = 0.3)
{
    std::vector<int16_t> samples(count);
    for (size_t k = 0; k < count; ++k)
        samples[k] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(phase + 2 * std::numbers::pi * hz * static_cast<double>(k) / 8000.0)));
    return samples;
}

class AudioFixture : public DriverFixture {
protected:
    static constexpr uint32_t kAudioBits = bridge::kL2pAudioPlay | bridge::kL2pAudioRecord;

    void SetUp() override
    {
        firmware = std::make_shared<sim::board::FirmwareFrame>();
        firmware->audio().configure(clockConfig());
        makeBoard({}, sim::images::BoardKind::Kwx, firmware);
        bootToApplication();
    }
    virtual sim::board::AudioClockConfig clockConfig()
    {
        // Sixteen channels of one byte each by 64 samples make a half of 1024 bytes. Without
        // self-timing the clock moves only when period() ticks it.
        return {.mask = 0xFFFF, .bytesPerFrame = 16, .samplesPerChannel = 64, .selfTimed = false};
    }
    sim::board::AudioClock& clock() { return firmware->audio(); }

    // One period of the board's clock, and the driver's DPCs for it.
    void period()
    {
        clock().tick();
        // The deadline turns an interrupt that is never serviced into a failed assertion instead
        // of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((board->hostDoorbell() & kAudioBits) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        ASSERT_EQ(board->hostDoorbell() & kAudioBits, 0u) << "the host never took the audio interrupt";
        device->interrupt().synchronize([] {}); // the ISR has queued its DPCs
        device->flushDpcs();
    }

    OutcomePtr audioControl(uint32_t code, std::initializer_list<uint32_t> words, uint32_t outputLength = 0,
                            Handle on = 0)
    {
        // Sent as an internal request: the same audio codes are refused when they come as device
        // controls.
        auto outcome = submit(code, u32s(words), outputLength, on, true);
        EXPECT_TRUE(settle(outcome));
        return outcome;
    }
    void setFormats(uint32_t channel, uint32_t format)
    {
        ASSERT_EQ(audioControl(IOCTL_TOVEX_SET_PLAY_FORMAT, {channel, format})->status, STATUS_SUCCESS);
        ASSERT_EQ(audioControl(IOCTL_TOVEX_SET_RECORD_FORMAT, {channel, format})->status, STATUS_SUCCESS);
    }
    uint32_t counter(uint32_t code, uint32_t channel)
    {
        auto outcome = audioControl(code, {channel}, 4);
        EXPECT_EQ(outcome->status, STATUS_SUCCESS);
        // A short answer counts as 0, so a failed request is reported by the expectation above and
        // not by a read past the output.
        return outcome->output.size() >= 4 ? u32Of(outcome->output) : 0;
    }

    AudioRequestPtr transfer(bool read, uint32_t key, std::vector<uint8_t> buffer, Handle on = 0)
    {
        auto request = std::make_shared<AudioRequest>();
        request->buffer = std::move(buffer);
        auto outcome = request->outcome;
        // Captures the outcome alone. The lock pairs with the tests that read the fields while
        // DPCs may still complete requests.
        CompletionCallback callback = [outcome](const IoResult& result) {
            std::lock_guard guard(outcome->lock);
            outcome->status = result.status;
            outcome->information = result.information;
            outcome->done = true;
            ++outcome->completions;
        };
        const Handle target = on ? on : handle;
        Submitted submitted = read ? io.read(target, key, request->buffer, callback)
                                   : io.write(target, key, request->buffer, callback);
        // The callback may already have run by now; it does not touch this field, so the late
        // write loses nothing.
        outcome->request = submitted.request;
        return request;
    }
    AudioRequestPtr readAudio(uint32_t key, size_t bytes, Handle on = 0)
    {
        // The 0xEE fill keeps bytes that were never recorded from passing as zero samples.
        return transfer(true, key, std::vector<uint8_t>(bytes, 0xEE), on);
    }
    AudioRequestPtr writeAudio(uint32_t key, std::vector<uint8_t> bytes, Handle on = 0)
    {
        return transfer(false, key, std::move(bytes), on);
    }

    std::shared_ptr<sim::board::FirmwareFrame> firmware;
};

} // namespace driver::tests
