#pragma once

// A module over the scripted board, in temporary roots (the channels' pipes and events are
// real), with the debug output captured and a recording DSP on every channel.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/EventPipeReader.h"
#include "tests/support/TempRoots.h"
#include "tsp/tsdi/Module.h"
#include "tsp/tsdi/tests/ScriptedApi.h"

namespace tsp::tsdi::testing {

class RecordingDsp final : public DSP {
public:
    struct Log {
        std::mutex lock;
        std::vector<std::string> calls;
        void add(std::string call)
        {
            std::lock_guard guard(lock);
            calls.push_back(std::move(call));
        }
        std::vector<std::string> all()
        {
            std::lock_guard guard(lock);
            return calls;
        }
    };
    RecordingDsp(SendPipe send, std::shared_ptr<Log> log) : DSP(std::move(send)), m_log(std::move(log)) {}
    uint32_t dial(const char* digits) override { return note("dial " + std::string(digits ? digits : "NULL")); }
    uint32_t setParm(uint32_t parm, void* value) override
    {
        uint32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        return note("setParm " + std::to_string(parm) + " " + std::to_string(v));
    }
    uint32_t SetTone(uint32_t type, const tsdi_tone_info_tag*) override { return note("SetTone " + std::to_string(type)); }
    uint32_t SetBeep(const tsdi_beep_info_tag*) override { return note("SetBeep"); }
    uint32_t GenerateTone(uint32_t type, uint32_t data) override
    {
        return note("GenerateTone " + std::to_string(type) + " " + std::to_string(data));
    }
    uint32_t GenerateBeep(uint32_t duration) override { return note("GenerateBeep " + std::to_string(duration)); }
    uint32_t CpDetectEnable(uint32_t f, uint32_t t) override
    {
        return note("CpDetectEnable " + std::to_string(f) + " " + std::to_string(t));
    }

private:
    uint32_t note(std::string call)
    {
        m_log->add(std::move(call));
        return 0;
    }
    std::shared_ptr<Log> m_log;
};

class HskFixture : public ::testing::Test {
protected:
    void SetUp() override { makeModule(); }
    void TearDown() override { module.reset(); }

    void makeModule()
    {
        module.reset();
        auto log = dspLog;
        module = std::make_unique<Module>(api, [log](uint32_t, uint16_t, uint16_t, DSP::SendPipe send) {
            return std::make_unique<RecordingDsp>(std::move(send), log);
        });
    }

    uint16_t startSystem(uint32_t* dsp = nullptr)
    {
        uint16_t count = 0;
        uint32_t kind = 0;
        EXPECT_EQ(module->StartSystem(&count, &kind), 0u);
        if (dsp)
            *dsp = kind;
        return count;
    }

    void traceEverything(uint32_t mask = 0xFFFFFFFF)
    {
        std::array<uint32_t, 96> masks;
        masks.fill(mask);
        ASSERT_EQ(module->SetDebugStateEx(masks.data(), mask), 0u);
    }

    std::vector<std::string> lines() const { return capture->texts(); }
    bool traced(const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Starts the channel, opens its reader and unblocks it, as the provider's channel open does.
    std::unique_ptr<tests::support::EventPipeReader> open(uint32_t channel)
    {
        EXPECT_EQ(module->StartChannel(channel), 0u);
        auto reader = tests::support::EventPipeReader::open(channel);
        EXPECT_TRUE(reader);
        EXPECT_EQ(module->BlockEvents(channel, 0), 0u);
        return reader;
    }

    tests::support::TempRoots roots;
    std::shared_ptr<ScriptedApi> api = std::make_shared<ScriptedApi>();
    std::shared_ptr<RecordingDsp::Log> dspLog = std::make_shared<RecordingDsp::Log>();
    std::unique_ptr<platform::debugout::CapturedOutput> capture =
        std::make_unique<platform::debugout::CapturedOutput>();
    std::unique_ptr<Module> module;
};

constexpr uint32_t kWaitMs = 10'000;

// A packet the reader gave, or no bytes when none came.
inline std::vector<uint8_t> packetOf(const std::optional<std::vector<uint8_t>>& packet)
{
    return packet ? *packet : std::vector<uint8_t>{};
}

// Waits (in real time, at most 10 seconds) until `condition` holds: for states another thread
// reaches without telling.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace tsp::tsdi::testing
