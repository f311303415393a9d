#pragma once

// The trace switch table: one switch word per board channel (line index 0-95), a system word
// for the lines that name no channel (index -1), and the output switch over all of them. The
// device interface (hsk) and the service provider each hold one instance; the provider's debug
// requests set both.
//
// Every operation takes the table's mutex without time-out. The mutex is recursive because
// ModifyChannelOutput logs while it holds it, and the owner's log function asks this same
// table whether the line is wanted. The output switch is also kept in an atomic so that a
// trace call with output off costs one load and formats nothing.
//
// Lines the table itself writes (the ModifyChannelOutput hold trace, and a mutex failure) go
// through the owner's log function, which writes them as its lines that name no channel.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

namespace tsp::common {

class CDebugChannels {
public:
    static constexpr int32_t kChannelCount = 96;
    static constexpr int32_t kSystemChannel = -1;

    // Bits of a switch word.
    static constexpr uint32_t kGeneral = 1;
    static constexpr uint32_t kLamp = 2;
    static constexpr uint32_t kDisplay = 4;
    static constexpr uint32_t kDisplayParsed = 8;
    static constexpr uint32_t kHookState = 16;
    static constexpr uint32_t kKeyPress = 32;
    static constexpr uint32_t kRequest = 64;
    static constexpr uint32_t kDspEvent = 128;

    using LogFunction = std::function<void(std::string_view line)>;

    // Every word and the output switch start at 0: nothing is written until a debug request.
    explicit CDebugChannels(LogFunction log = {});
    CDebugChannels(const CDebugChannels&) = delete;
    CDebugChannels& operator=(const CDebugChannels&) = delete;

    // The given bits ANDed with the channel's word (-1: the system word; any other index: 0).
    // It does not look at the output switch.
    uint32_t OutputOnChannel(int32_t channel, uint32_t bits) const;

    // Stores one word (-1: the system word; 0-95: a channel word): 1 when stored, else 0.
    uint32_t ModifyChannelOutput(int32_t channel, uint32_t word);

    // Replaces the 96 channel words and the system word in one hold, so no reader sees half of
    // the new set, and sets the output switch to 1 when any of the 97 words is nonzero, else 0.
    // Fewer than 96 words leave the rest 0; more are ignored. Returns 0.
    uint32_t ModifyOutput(std::span<const uint32_t> words, uint32_t system);

    // Sets the output switch. Returns 1.
    uint32_t ModifyTSPOutput(uint32_t on);

    // The output switch (one atomic load).
    uint32_t Output() const { return m_output.load(std::memory_order_acquire); }

    // Whether a line under `bits` of `channel` is written: the output switch, then the word.
    bool wants(int32_t channel, uint32_t bits) const
    {
        return Output() != 0 && OutputOnChannel(channel, bits) != 0;
    }

private:
    // Takes the mutex; on failure logs the operation's text with the error and returns false.
    bool lock(std::string_view failureFormat, int32_t channel) const;
    void log(std::string_view line) const;

    LogFunction m_log;
    mutable std::recursive_mutex m_MutexHandle;
    uint32_t m_channels[kChannelCount] = {};
    uint32_t m_system = 0;
    std::atomic<uint32_t> m_output{0};
};

} // namespace tsp::common
