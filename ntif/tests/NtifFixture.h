#pragma once

// The library over scripted boards: temporary roots with the configuration key, an I/O manager
// with the scripted driver, the in-process transport onto it, the test clock, and a library
// instance of the test's own (the driver service taken as running unless the test says not).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ntif/ConfigurationStore.h"
#include "ntif/Library.h"
#include "ntif/SerialNumber.h"
#include "ntif/tests/ScriptedDriver.h"
#include "platform/device/InProcessTransport.h"
#include "platform/eventlog/EventReader.h"
#include "platform/kernel/IoManager.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"

namespace tests::ntif {

// Serial 0x02312345: letters A and C, number 0x12345 (074565).
constexpr uint32_t kSerial = 0x02312345;
constexpr const char* kSerialText = "AC074565";

class NtifTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(configurationKey().isOpen()); }

    // Makes the machine: boards in unit order.
    void boards(std::vector<BoardScript> scripts)
    {
        driver = std::make_unique<ScriptedDriver>(io, std::move(scripts));
        transport = std::make_shared<platform::device::InProcessTransport>(io);
    }
    // The library instance, not yet attached (start() attaches it too).
    ::ntif::Library& make()
    {
        if (!driver)
            boards({});
        library = std::make_unique<::ntif::Library>(::ntif::LibraryOptions{
            [this] { return std::static_pointer_cast<platform::device::Transport>(transport); },
            [this] { return driverServiceUp; }});
        return *library;
    }
    ::ntif::Library& start()
    {
        make().attach();
        return *library;
    }
    ::ntif::Library& lib() { return *library; }

    static platform::registry::Key configurationKey()
    {
        return platform::registry::Key::create(platform::registry::Hive::LocalMachine, ::ntif::kConfigurationKey)
            .value();
    }
    // A configured board: its key with the settings given.
    static void configure(uint32_t serial, uint32_t logicalId, uint32_t timing = 0, uint32_t termination = 0)
    {
        auto key = configurationKey().createSubKey(::ntif::boardKeyName(serial)).value();
        ASSERT_TRUE(key.setDword("Timing", timing).ok());
        ASSERT_TRUE(key.setDword("Bus Termination", termination).ok());
        ASSERT_TRUE(key.setDword("LogicalId", logicalId).ok());
    }
    static std::optional<uint32_t> boardValue(uint32_t serial, const std::string& name)
    {
        auto key = configurationKey().openSubKey(::ntif::boardKeyName(serial));
        if (!key.ok())
            return std::nullopt;
        auto value = key->readDword(name);
        return value.ok() ? std::optional<uint32_t>(value.value()) : std::nullopt;
    }

    std::vector<platform::eventlog::EventRecord> events()
    {
        auto reader = platform::eventlog::EventReader::open();
        if (!reader.ok())
            return {};
        auto records = reader->read().valueOr({});
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.recordNumber < b.recordNumber; });
        return records;
    }
    std::vector<std::string> eventTexts(uint32_t id)
    {
        std::vector<std::string> texts;
        for (const auto& record : events())
            if (record.eventId == id && !record.strings.empty())
                texts.push_back(record.strings.front());
        return texts;
    }

    // Runs `call` on another thread until the driver holds `held` requests, then lets `step`
    // act (complete the request, move the clock) and gives the call's result.
    template<typename Call>
    uint32_t whileHeld(Call call, const std::function<void()>& step, size_t held = 1)
    {
        auto result = std::async(std::launch::async, call);
        EXPECT_TRUE(driver->waitHeld(held));
        step();
        return result.get();
    }
    // The step that lets a held request time out: the clock moves past `timeoutMs` once the
    // caller waits on it.
    std::function<void()> timeOut(uint32_t timeoutMs)
    {
        return [this, timeoutMs] {
            EXPECT_TRUE(clock->waitForSleepers(1));
            clock->advanceMs(timeoutMs);
        };
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::kernel::IoManager io;
    std::unique_ptr<ScriptedDriver> driver;
    std::shared_ptr<platform::device::InProcessTransport> transport;
    bool driverServiceUp = true;
    std::unique_ptr<::ntif::Library> library;
};

} // namespace tests::ntif
