#pragma once

// What the pipe tests share: byte helpers and a fixture with its own run root.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PipeClient.h"
#include "tests/support/TempRoots.h"

namespace pipetest {

inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text(const std::vector<uint8_t>& buffer, uint32_t length)
{
    return std::string(buffer.begin(), buffer.begin() + length);
}

class PipeFixture : public ::testing::Test {
protected:
    static constexpr const char* kName = "\\\\.\\pipe\\LinePipe1";

    std::shared_ptr<platform::pipe::NamedPipe> makeServer(const platform::pipe::PipeOptions& options = {})
    {
        auto server = platform::pipe::NamedPipe::create(kName, options);
        EXPECT_TRUE(server.ok()) << static_cast<unsigned>(server.error());
        return server.ok() ? *server : nullptr;
    }

    std::shared_ptr<platform::pipe::PipeClient>
    makeClient(platform::pipe::PipeAccess access = platform::pipe::PipeAccess::ReadWrite)
    {
        auto client = platform::pipe::PipeClient::open(kName, access);
        EXPECT_TRUE(client.ok()) << static_cast<unsigned>(client.error());
        return client.ok() ? *client : nullptr;
    }

    // Reads one message into a buffer of `room` bytes and gives it as text.
    static std::string readText(platform::pipe::PipeEnd& end, size_t room = 256)
    {
        std::vector<uint8_t> buffer(room);
        auto got = end.read(buffer);
        EXPECT_TRUE(got.ok()) << static_cast<unsigned>(got.error());
        return got.ok() ? text(buffer, *got) : std::string();
    }

    tests::support::TempRoots roots;
};

} // namespace pipetest
