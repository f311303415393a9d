// Pipe names: where they map under the run root and which are refused.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PipeName.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::pipe;

namespace {

TEST(PipeNameTest, MapsUnderTheRunRootInTheCreatorsFolderAsItIsAtEachUse)
{
    tests::support::TempRoots roots;
    const std::string mine = "/pipe/" + std::to_string(::geteuid()) + "/";
    EXPECT_EQ(pipeSocketPath("\\\\.\\pipe\\evtpipe0").valueOr(""), roots.runDir() + mine + "evtpipe0");
    // The namespace prefix is the system's and ignores case; the name itself is kept as written.
    EXPECT_EQ(pipeSocketPath("\\\\.\\PIPE\\LinePipe12").valueOr(""), roots.runDir() + mine + "LinePipe12");
    EXPECT_EQ(pipeSocketPath("\\\\.\\pipe\\evtpipe0", 1000).valueOr(""), roots.runDir() + "/pipe/1000/evtpipe0");

    std::string saved = std::getenv("QLPC_RUNDIR");
    setenv("QLPC_RUNDIR", "/tmp/q", 1);
    EXPECT_EQ(pipeSocketPath("\\\\.\\pipe\\evtpipe0").valueOr(""), "/tmp/q" + mine + "evtpipe0");
    setenv("QLPC_RUNDIR", saved.c_str(), 1);
}

TEST(PipeNameTest, RefusesNamesOutsideTheLocalPipeNamespace)
{
    tests::support::TempRoots roots;
    for (const char* name : {"evtpipe0", "\\\\.\\pipe\\", "\\\\server\\pipe\\x", "\\\\.\\pipes\\x",
                             "\\\\.\\pipe\\a/b", "\\\\.\\pipe\\a\\b", "\\\\.\\pipe\\..", "\\\\.\\pipe\\."}) {
        EXPECT_EQ(pipeSocketPath(name).error(), ErrorCode::InvalidName) << name;
        EXPECT_EQ(NamedPipe::create(name).error(), ErrorCode::InvalidName) << name;
    }
}

TEST(PipeNameTest, ANameThatWouldNotFitTheSocketPathIsRefusedNotCut)
{
    tests::support::TempRoots roots;
    // sockaddr_un holds 107 characters and the terminating zero.
    const size_t room = 107 - (roots.runDir() + "/pipe/" + std::to_string(::geteuid()) + "/").size();
    const std::string fits = "\\\\.\\pipe\\" + std::string(room, 'p');
    const std::string tooLong = fits + "p";
    EXPECT_TRUE(pipeSocketPath(fits).ok());
    EXPECT_EQ(pipeSocketPath(tooLong).error(), ErrorCode::BufferOverflow);

    auto server = NamedPipe::create(fits);
    EXPECT_TRUE(server.ok()) << static_cast<unsigned>(server.error());
    EXPECT_EQ(NamedPipe::create(tooLong).error(), ErrorCode::BufferOverflow);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::BufferOverflow));
}

TEST(PipeNameTest, ARunRootThatCannotBeMadeIsReported)
{
    // The test environment's roots point at a path that cannot be created.
    EXPECT_FALSE(NamedPipe::create("\\\\.\\pipe\\evtpipe0").ok());
}

} // namespace
