#pragma once

// The line-device tests' fixture: temporary roots (the registry), the test clock, the debug-output
// capture with every trace switch on, TAPI's callbacks, hsk's fake with four channels whose records
// carry the simulated Lucent station ("7434D") and a test provider that builds one generic set per
// channel as the product's provider does (the channel's switch and phone name, Init), with
// provider ID 3 and line base 0.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/ChannelLinesProvider.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/GenericSetLine.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::testing {

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 4;

template<typename Predicate>
bool eventually(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

// The provider's device building, reduced to what a line needs: channels from hsk, one generic
// set per channel unless the test makes its own line.
class LineTestProvider : public tests::support::ChannelLinesProvider {
public:
    // Builds a line of a test's own class on a channel (none: the generic set).
    using LineFactory = std::function<std::unique_ptr<tests::support::GenericSetLine>(CHardwareInstance*,
                                                                                     std::u16string)>;
    LineFactory makeLine;

    LineTestProvider()
        : ChannelLinesProvider([this](CHardwareInstance* channel, std::u16string name) -> std::unique_ptr<CLineDevice> {
              if (makeLine)
                  return makeLine(channel, std::move(name));
              return std::make_unique<tests::support::GenericSetLine>(channel, std::move(name),
                                                                      std::make_unique<VPhone>());
          })
    {
    }
};

class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        traceSwitches(0xFFFFFFFF);
        resetFake(TSDI_DSP_CORVANE);
    }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }

    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // Four channels with the Lucent station's records; `integration` for every channel.
    void resetFake(uint32_t dspKind, std::u16string_view integration = u"Lucen74")
    {
        fake().reset(kChannels, dspKind);
        for (uint32_t i = 0; i < kChannels; ++i)
            setRecord(i, integration);
    }
    void setRecord(uint32_t channel, std::u16string_view integration, std::u16string_view phone = u"7434D")
    {
        tsdi_channel_info_tag record{};
        record.dwChannelIndex = channel;
        record.dwChannelID = channel;
        const std::u16string sw = u"Lucent Definity G3 Series";
        std::copy(sw.begin(), sw.end(), record.szSwitchName);
        std::copy(phone.begin(), phone.end(), record.szPhoneName);
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        fake().setChannelRecord(channel, record);
    }

    // providerEnumDevices and providerInit; the lines exist afterwards.
    void startProvider()
    {
        provider = std::make_unique<LineTestProvider>();
        provider->makeLine = lineFactory;
        provider->SetNumLines(kChannels);
        DWORD lines = 0, phones = 0, options = 0;
        ASSERT_EQ(provider->TSP_providerEnumDevices(kProviderID, &lines, &phones, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(provider->TSP_providerInit(TSPI_VERSION, kProviderID, 0, 0, lines, phones, tapi.completion(),
                                             &options),
                  0);
    }

    tests::support::GenericSetLine& line(size_t i = 0) const
    {
        return *static_cast<tests::support::GenericSetLine*>(provider->GetLineDevice(i));
    }
    CHardwareInstance& channel(size_t i = 0) const { return *provider->channel(i); }

    LONG open(size_t i = 0)
    {
        HDRVLINE handle = nullptr;
        return line(i).TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent());
    }

    // The provider key and a line key, created when missing.
    static platform::registry::Key providerKey()
    {
        return platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                               devconfig::providerKeyPath(kProviderID))
            .value();
    }
    static platform::registry::Key lineKey(uint32_t i)
    {
        return platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                               devconfig::lineKeyPath(kProviderID, i))
            .value();
    }
    static void setCompanyVersion(uint32_t version)
    {
        ASSERT_TRUE(providerKey().setDword(devconfig::kVersionValueName, version).ok());
    }
    static void storeRecord(uint32_t i, const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(lineKey(i).setBinary(devconfig::kValueName, bytes).ok());
    }
    static std::vector<uint8_t> storedRecord(uint32_t i)
    {
        return lineKey(i).readBinary(devconfig::kValueName).valueOr({});
    }

    // The default record of an integration for DSP kind 1 (version 1), to edit before storing.
    static std::unique_ptr<CDevConfig> defaultRecord(uint32_t integration, uint32_t dspKind = 1,
                                                     uint32_t version = devconfig::kVersion1)
    {
        auto config = std::make_unique<CDevConfig>(0, dspKind, version);
        EXPECT_EQ(config->UseDefault(integration), 1);
        return config;
    }

    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }
    size_t loggedCount(const std::string& text) const
    {
        const std::string all = capture.joined();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++n;
        return n;
    }

    // The open writes the carrier's answer to the event pipe at once; the channel thread reads and
    // handles it (the line's status, then a periodic pass) in its own time, which under load can be
    // well after the open returned. Tests that set the status or count the passes wait for it: the
    // handler has logged it, and the channel thread is back in its wait.
    bool openAnswersHandled()
    {
        size_t asked = 0;
        for (const auto& c : fake().calls("TSDI_Query"))
            if (!c.args.empty() && c.args[0] == TSDI_QUERY_CARRIER)
                ++asked;
        if (!eventually([&] { return loggedCount("TSDI_CARRIER_LINE") >= asked; }))
            return false;
        // The handler logs under the line mutex: once the mutex is free the status is set.
        { std::lock_guard lock(line().Mutex()); }
        return true;
    }

    // The names of the TSDI_ calls recorded since the last clearCalls, with the numbers of
    // TSDI_SetParm ("TSDI_SetParm 8=5") and TSDI_Query ("TSDI_Query 3:0x800D").
    std::vector<std::string> callTrace() const;

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<LineTestProvider> provider;
    // The lines startProvider builds (none: the generic set).
    LineTestProvider::LineFactory lineFactory;
};

inline std::vector<std::string> LineTest::callTrace() const
{
    std::vector<std::string> out;
    for (const auto& call : fake().calls()) {
        std::string text = call.name;
        if (call.name == "TSDI_SetParm" && call.args.size() >= 2)
            text += " " + std::to_string(call.args[0]) + (call.args[0] == line::kParmMwi ? "" : "=" + std::to_string(call.args[1]));
        else if (call.name == "TSDI_Query" && !call.args.empty()) {
            text += " " + std::to_string(call.args[0]);
            if (call.args.size() > 1) {
                char hex[16];
                std::snprintf(hex, sizeof hex, ":0x%X", call.args[1]);
                text += hex;
            }
        } else if (call.name == "TSDI_DSPSetTone" && !call.args.empty())
            text += " " + std::to_string(call.args[0]);
        out.push_back(text);
    }
    return out;
}

} // namespace tsp::provider::testing
