// Who may do what with a board of the running service: the service's "Parameters" name a device
// group, whose members reach the devices, and an administrators' group, whose members may also
// change a board (reset it, write its memory). The clients run as an unprivileged user, since
// root is let through every check.

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/registry/Key.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Privilege.h"

namespace tests::e2e {
namespace {

using support::program;

constexpr const char* kParametersPath = "System\\CurrentControlSet\\Services\\qlpc\\Parameters";
constexpr int kExitOpenFailed = 1;

struct NamedGroup {
    std::string name;
    gid_t gid;
};

// The service resolves its groups by name, so they must be in the group database: the first
// `count` named groups that are neither root's nor this process's own.
std::vector<NamedGroup> namedGroups(size_t count)
{
    std::vector<NamedGroup> found;
    ::setgrent();
    while (found.size() < count) {
        const group* entry = ::getgrent();
        if (!entry)
            break;
        if (entry->gr_gid != 0 && entry->gr_gid != ::getegid())
            found.push_back({entry->gr_name, entry->gr_gid});
    }
    ::endgrent();
    return found;
}

// Configured, the "AdminGroup" names the administrators' group; unset, the system root's group
// (the administrators of the machine-wide registry) is. The same holds for the simulated machine:
// the device group may look at it through qlpcsim, only the administrators change it.
class PrivilegeTest : public ::testing::TestWithParam<bool> {};

TEST_P(PrivilegeTest, TheDeviceGroupUsesTheBoardAndOnlyTheAdminGroupChangesIt)
{
    const bool configured = GetParam();
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    const auto groups = namedGroups(2);
    if (groups.size() < 2)
        GTEST_SKIP() << "needs two named groups other than root's in the group database";
    const NamedGroup& devices = groups[0];
    const NamedGroup& admins = groups[1];

    DaemonHarness harness("board slot=0 serial=QL000042\n");
    {
        auto parameters = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kParametersPath);
        ASSERT_TRUE(parameters.ok());
        ASSERT_TRUE(parameters->setString("DeviceGroup", devices.name).ok());
        if (configured) {
            ASSERT_TRUE(parameters->setString("AdminGroup", admins.name).ok());
        }
    }
    harness.roots().shareWith(admins.gid);
    ASSERT_TRUE(harness.start());

    // The primary group is one nobody has, so the supplementary groups alone decide.
    const gid_t primary = support::spareGroup();
    auto clientAs = [&](std::vector<gid_t> supplementary, std::vector<std::string> requests) {
        auto options = harness.clientOptions();
        options.uid = user->uid;
        options.gid = primary;
        options.groups = std::move(supplementary);
        requests.insert(requests.begin(), {"try", "0"});
        return support::run(program("e2e_client"), requests, options);
    };

    // A device-group member reads the board; the board-changing requests are refused.
    const auto member = clientAs({devices.gid}, {"state", "serial", "reset", "write-dram"});
    EXPECT_EQ(member.code, 0) << member.output;
    EXPECT_EQ(member.output, "state 0x00000000\nserial 0x00000000\nreset 0xC0000022\nwrite-dram 0xC0000022\n");

    // In the administrators' group as well, the same user may change it.
    const auto admin = clientAs({devices.gid, admins.gid}, {"reset", "write-dram", "state"});
    EXPECT_EQ(admin.code, 0) << admin.output;
    EXPECT_EQ(admin.output, "reset 0x00000000\nwrite-dram 0x00000000\nstate 0x00000000\n");

    // Outside the device group the device does not open, administrator or not.
    for (const std::vector<gid_t>& outside : {std::vector<gid_t>{}, std::vector<gid_t>{admins.gid}}) {
        const auto outsider = clientAs(outside, {"state"});
        EXPECT_EQ(outsider.code, kExitOpenFailed) << outsider.output;
        EXPECT_EQ(outsider.output, "open failed\n");
    }

    auto qlpcsimAs = [&](std::vector<gid_t> supplementary, std::vector<std::string> args) {
        auto options = harness.clientOptions();
        options.uid = user->uid;
        options.gid = primary;
        options.groups = std::move(supplementary);
        return support::run(program("qlpcsim"), args, options);
    };
    const auto listed = qlpcsimAs({devices.gid}, {"list"});
    EXPECT_EQ(listed.code, 0) << listed.output;
    const auto refused = qlpcsimAs({devices.gid}, {"post", "0", "0x80000002"});
    EXPECT_NE(refused.code, 0) << refused.output;
    EXPECT_NE(refused.output.find(platform::base::systemMessage(platform::base::ErrorCode::AccessDenied)),
              std::string::npos)
        << refused.output;
    const auto posted = qlpcsimAs({devices.gid, admins.gid}, {"post", "0", "pass"});
    EXPECT_EQ(posted.code, 0) << posted.output;
    EXPECT_TRUE(harness.stop());
}

INSTANTIATE_TEST_SUITE_P(AdminGroup, PrivilegeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Configured" : "TheSystemRootsGroup";
                         });

} // namespace
} // namespace tests::e2e
