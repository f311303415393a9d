#include "platform/base/Administrator.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace platform::base;

namespace {

std::string makeRoot()
{
    char pattern[] = "/tmp/qlpc-admin-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    return made ? std::string(made) : std::string();
}

} // namespace

TEST(AdministratorTest, RuleOverInjectedIdentities)
{
    const std::string root = makeRoot();
    ASSERT_EQ(::chown(root.c_str(), 4242, 4343), 0) << "the test runs as root";
    struct Case {
        const char* what;
        Identity who;
        bool admin;
    } cases[] = {
        {"root", {0, 1, {}}, true},
        {"owner of the system root", {4242, 1, {}}, true},
        {"primary group is the root's group", {5000, 4343, {}}, true},
        {"supplementary group is the root's group", {5000, 1, {7, 4343}}, true},
        {"neither", {5000, 1, {7, 8}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAdministrator(c.who, root), c.admin) << c.what;
    // An unreadable or missing system root makes nobody but root an administrator.
    EXPECT_FALSE(isAdministrator(Identity{4242, 4343, {}}, root + "/missing"));
    EXPECT_TRUE(isAdministrator(Identity{0, 0, {}}, root + "/missing"));
    ::rmdir(root.c_str());
}

TEST(AdministratorTest, PeerIdentityComesFromTheKernel)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    auto peer = peerIdentity(pair[0]);
    ASSERT_TRUE(peer.ok());
    const Identity self = processIdentity();
    EXPECT_EQ(peer->uid, self.uid);
    EXPECT_EQ(peer->gid, self.gid);
    for (gid_t g : self.groups)
        EXPECT_TRUE(peer->inGroup(g)) << g;
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(peerIdentity(-1).ok());
}
