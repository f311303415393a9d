// Installed definitions in the registry, names without regard to case, and the dependents' order.

#include <gtest/gtest.h>

#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::service;
namespace registry = platform::registry;

namespace {

// Creates service definitions through the manager and checks them from three sides: the raw
// registry values, the config read back, and the listings of services and dependents. No service
// is started, so each status seen here is that of a stopped one. gtest builds a new fixture, and
// with it new temporary roots, for each test, so the counts and lists can be exact. Handles are
// opened afresh for nearly every call, so state passes between calls through the stored
// definitions.
class DefinitionTest : public ::testing::Test {
protected:
    ServiceManager manager() const { return ServiceManager::open(managerAccess::All).value(); }
    void create(const std::string& name, const std::vector<std::string>& dependencies = {})
    {
        ServiceConfig config;
        config.name = name;
        config.imagePath = "/bin/true";
        config.dependencies = dependencies;
        ASSERT_TRUE(manager().createService(config).ok()) << name;
    }
    tests::support::TempRoots roots;
};

TEST_F(DefinitionTest, DefinitionPersistsUnderTheServicesKey)
{
    ServiceConfig config;
    config.name = "qlpcload";
    config.displayName = "Board Loader";
    config.imagePath = "%QLPCPATH%\\bin\\qlpcload.exe -q";
    // Neither dependency has been created here: a definition may name services that do not exist
    // yet.
    config.dependencies = {"qlpc", "eventlog"};
    config.startType = StartType::Auto;
    ASSERT_TRUE(manager().createService(config).ok());

    auto key = registry::Key::open(registry::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\QlpcLoad");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->valueInfo("ImagePath").value().type, registry::ValueType::ExpandSz);
    // The variable must still be unexpanded in the stored text, which is why the type above is
    // ExpandSz.
    EXPECT_EQ(key->readString("ImagePath").valueOr(""), config.imagePath);
    EXPECT_EQ(key->readMultiString("DependOnService").valueOr({}), config.dependencies);
    // The fallback 0 differs from the expected 2, so a missing value fails the check too.
    EXPECT_EQ(key->readDword("Start").valueOr(0), 2u);
    EXPECT_EQ(key->readDword("Type").valueOr(0), serviceType::OwnProcess);
    EXPECT_EQ(key->readString("DisplayName").valueOr(""), "Board Loader");

    // Any case finds it, and it keeps the case it was created with.
    auto service = ServiceManager::open().value().openService("QLPCLOAD", serviceAccess::QueryConfig | serviceAccess::QueryStatus);
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(service->name(), "qlpcload");
    auto read = service->queryConfig();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->imagePath, config.imagePath);
    EXPECT_EQ(read->dependencies, config.dependencies);
    EXPECT_EQ(read->startType, StartType::Auto);

    // Differs from the existing name in case alone, so it counts as a duplicate.
    config.name = "QLPCLoad";
    EXPECT_EQ(manager().createService(config).error(), ErrorCode::ServiceExists);

    auto listed = ServiceManager::open().value().enumServices();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].displayName, "Board Loader");
    EXPECT_EQ((*listed)[0].status.currentState, ServiceState::Stopped);

    ASSERT_TRUE(manager().openService("QlpcLoad", serviceAccess::Delete).value().remove().ok());
    EXPECT_EQ(manager().openService("qlpcload").error(), ErrorCode::ServiceDoesNotExist);
    // This handle was opened before the removal and holds the QueryStatus right, so the error
    // comes from the missing definition and not from access.
    EXPECT_EQ(service->queryStatus().error(), ErrorCode::ServiceDoesNotExist);
}

TEST_F(DefinitionTest, NamesAreChecked)
{
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("a\\b"), std::string("tab\there"),
                                    std::string(257, 'x')}) {
        ServiceConfig config;
        config.name = name;
        config.imagePath = "/bin/true";
        EXPECT_EQ(manager().createService(config).error(), ErrorCode::InvalidName) << name;
        // A malformed name is told apart from an absent one: the lookup answers InvalidName, not
        // ServiceDoesNotExist.
        EXPECT_EQ(manager().openService(name).error(), ErrorCode::InvalidName) << name;
    }
}

TEST_F(DefinitionTest, DependentsComeInTheOrderToStopThem)
{
    // tsp -> qlpcload -> qlpc, and monitor -> qlpc directly as well as through tsp.
    create("qlpc");
    create("qlpcload", {"qlpc"});
    create("tsp", {"qlpcload"});
    create("monitor", {"tsp", "QLPC"});
    create("other");
    auto service = ServiceManager::open().value().openService("qlpc", serviceAccess::EnumerateDependents);
    ASSERT_TRUE(service.ok());
    auto all = service->enumDependentServices(StateFilter::All);
    ASSERT_TRUE(all.ok());
    std::vector<std::string> names;
    for (const EnumServiceStatus& entry : *all)
        names.push_back(entry.name);
    // A dependent comes before whatever it depends on itself. monitor needs tsp and tsp needs
    // qlpcload, so stopping from the front never hits a service still in use. monitor is reachable
    // by two paths but is listed once, and other is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"monitor", "tsp", "qlpcload"}));
    EXPECT_TRUE(service->enumDependentServices(StateFilter::Active).value().empty());
    // Two text pointers and the status each, the texts with their zeros.
    EXPECT_EQ(enumBufferBytes(*all), 3 * 44 + (8 + 8) + (4 + 4) + (9 + 9));
}

} // namespace
