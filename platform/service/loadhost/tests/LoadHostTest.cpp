/*
 * Checks the option parsing directly and the host program through the service manager. The fixture
 * writes a small shell script as the loader, so a test picks the exit code and can read back the
 * arguments the script received. install registers the host with that script as its --loader; the
 * tests then start the service and poll its status, since the host runs in a process of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/eventlog/EventReader.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/loadhost/LoadHost.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using namespace platform::service;
using namespace platform::service::loadhost;

namespace {

class LoadHostTest : public ::testing::Test {
protected:
    // A loader that notes its arguments and ends with `code`.
    std::string loader(int code)
    {
        const std::string path = roots.base() + "/loader.sh";
        // The script writes its arguments on one line, joined by spaces, and then exits with the
        // wanted code. The stream is a temporary that closes at the end of this statement, so the
        // file is complete before chmod and before anything runs it.
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" > " << roots.base() << "/loader.args\nexit " << code << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    Service install(const std::string& loaderPath)
    {
        ServiceConfig config;
        config.name = std::string(kServiceName);
        // The host's path is quoted so that a space in it does not split it. The /x stands for an
        // option fixed at installation: the host takes --loader and its path for itself and passes
        // /x on.
        config.imagePath = "\"" + tests::support::program("qlpcloadsvc") + "\" --loader " + loaderPath + " /x";
        auto service = ServiceManager::open(managerAccess::All).value().createService(config);
        EXPECT_TRUE(service.ok());
        return std::move(service).value();
    }

    // A failed query yields a default ServiceStatus, so the polling conditions can compare fields
    // without handling an error.
    ServiceStatus status(const Service& service) const { return service.queryStatus().valueOr(ServiceStatus{}); }

    tests::support::TempRoots roots;
};

TEST(LoadHostOptions, TheLoaderSitsBesideTheHost)
{
    const HostOptions plain = parseHostOptions({"/r"}, "/opt/qlpc/bin/qlpcloadsvc");
    EXPECT_EQ(plain.loader, "/opt/qlpc/bin/qlpcload");
    EXPECT_EQ(plain.arguments, (std::vector<std::string>{"/r"}));
    // The host path "h" has no slash, but the default folder does not matter here, as --loader
    // replaces the whole path.
    EXPECT_EQ(parseHostOptions({"--loader", "/l", "/x"}, "h").loader, "/l");
    EXPECT_EQ(parseHostOptions({"--loader", "/l", "/x"}, "h").arguments, (std::vector<std::string>{"/x"}));
}

TEST_F(LoadHostTest, RunsWhenTheLoaderSucceedsUntilStopped)
{
    Service service = install(loader(0));
    ASSERT_TRUE(service.start({"/b", "AB000001"}).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return status(service).currentState == ServiceState::Running; }));
    std::ifstream args(roots.base() + "/loader.args");
    std::string line;
    std::getline(args, line);
    // The host puts its own options before the arguments given to start, hence /x ahead of /b and
    // AB000001. The file can be read by now because the host reports running after the loader has
    // exited.
    EXPECT_EQ(line, "/x /b AB000001");
    ASSERT_TRUE(service.control(Control::Stop).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return status(service).currentState == ServiceState::Stopped; }));
    EXPECT_EQ(status(service).win32ExitCode, 0u);
}

TEST_F(LoadHostTest, StopsWithTheLoadersCodeWhenItFails)
{
    Service service = install(loader(1));
    ASSERT_TRUE(service.start().ok());
    // Stopped with exit code 0 does not end this wait; it takes the failure that the host reports
    // after the loader has exited with 1.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        const ServiceStatus now = status(service);
        return now.currentState == ServiceState::Stopped && now.win32ExitCode != 0;
    }));
    const ServiceStatus ended = status(service);
    // ServiceSpecificError says that the real code is in the other field, which holds the loader's
    // 1.
    EXPECT_EQ(ended.win32ExitCode, static_cast<uint32_t>(platform::base::ErrorCode::ServiceSpecificError));
    EXPECT_EQ(ended.serviceSpecificExitCode, 1u);

    // The host writes the event before it reports stopped, so the entry is in the log once the
    // wait above has ended.
    auto reader = platform::eventlog::EventReader::open();
    ASSERT_TRUE(reader.ok());
    auto records = reader->read();
    ASSERT_TRUE(records.ok());
    ASSERT_FALSE(records->empty());
    EXPECT_EQ(records->back().source, kManagerSource);
    EXPECT_EQ(records->back().eventId, kServiceEndedWithError);
    EXPECT_EQ(records->back().strings, (std::vector<std::string>{"qlpcload", "1"}));
    // The entry has its text, as the event viewer shows it.
    EXPECT_EQ(reader->render(records->back()), "The qlpcload service terminated with service-specific error 1.\r\n");
}

} // namespace
