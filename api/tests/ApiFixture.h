#pragma once

// The native API over the scripted device-interface library, in temporary roots whose
// configuration key names the install root, with the debug output captured.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/productlog/ProductLog.h"
#include "api/qlpcapi.h"
#include "api/tests/FakeNtif.h"
#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"

namespace api::tests {

constexpr uint32_t kSerial = 1000;
constexpr uint32_t kSecondSerial = 2000;

// A running board whose ports 0 to 15 carry the channels from `firstChannel` on.
inline FakeBoard boardWithChannels(uint32_t serial, uint32_t firstChannel)
{
    FakeBoard board;
    board.serial = serial;
    for (uint32_t port = 0; port < KWX_MAX_PORTS; ++port)
        board.channelMap.push_back(firstChannel + port);
    return board;
}

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeNtif::instance().reset();
        std::filesystem::create_directories(m_roots.installRoot() + "/log");
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   productlog::kConfigurationKey);
        ASSERT_TRUE(key.ok());
        m_key = std::move(*key);
        ASSERT_TRUE(m_key.setString("QLPCPATH", m_roots.installRoot()).ok());
    }

    void TearDown() override
    {
        ql_sys_release();
        FakeNtif::instance().reset();
    }

    FakeNtif& fake() { return FakeNtif::instance(); }

    // Starts the system with these boards; the channel count it gave.
    uint32_t start(std::vector<FakeBoard> boards)
    {
        fake().setBoards(std::move(boards));
        UINT_T channels = 0;
        EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, &channels), QL_OK);
        fake().clearCommands();
        return channels;
    }

    // One board with channels 1 to 16, and `channel` open.
    void startAndOpen(UINT_T channel = 5)
    {
        start({boardWithChannels(kSerial, 1)});
        ASSERT_EQ(ql_init_chan(channel), QL_OK);
        fake().clearCommands();
        m_debug.clear();
    }

    void setTrace(uint32_t level, uint32_t toFile)
    {
        ASSERT_TRUE(m_key.setDword("TraceLevelDefault", level).ok());
        ASSERT_TRUE(m_key.setDword("TraceToFile", toFile).ok());
    }

    std::string logFile() const
    {
        std::ifstream in(productlog::logFilePath(m_roots.installRoot()), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The debug-output messages that are not the bare line ends sent before each line.
    std::vector<std::string> debugLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : m_debug.texts()) {
            if (text != "\n")
                lines.push_back(text);
        }
        return lines;
    }

    ::tests::support::TempRoots m_roots;
    platform::registry::Key m_key;
    platform::debugout::CapturedOutput m_debug;
};

} // namespace api::tests
