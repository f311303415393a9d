#include <gtest/gtest.h>

#include <sys/un.h>
#include <unistd.h>

#include <cstddef>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/debugout/Channel.h"
#include "tests/support/TempRoots.h"

namespace platform::debugout {
namespace {

TEST(DebugOutChannel, ExplicitNameWinsAndIsKeptWhenItFits)
{
    EXPECT_EQ(channelNameFor("my-channel", "/some/root"), "my-channel");
    // An empty variable counts as unset.
    EXPECT_EQ(channelNameFor("", "/some/root"), channelNameFor(nullptr, "/some/root"));

    const std::string tooLong(kMaxChannelName + 1, 'c');
    const std::string derived = channelNameFor(tooLong.c_str(), nullptr);
    EXPECT_LE(derived.size(), kMaxChannelName);
    EXPECT_EQ(derived.rfind(kDerivedNamePrefix, 0), 0u);
    EXPECT_NE(derived, channelNameFor(std::string(kMaxChannelName + 2, 'c').c_str(), nullptr));
}

TEST(DebugOutChannel, OneChannelPerSystemRootWhateverPathReachesIt)
{
    ::tests::support::TempRoots roots;
    const std::string link = roots.base() + "/link";
    std::filesystem::create_directory_symlink(roots.sysRoot(), link);
    const std::string other = roots.base() + "/other";
    std::filesystem::create_directory(other);

    const std::string name = channelNameFor(nullptr, roots.sysRoot().c_str());
    EXPECT_EQ(channelNameFor(nullptr, link.c_str()), name);
    EXPECT_EQ(channelNameFor(nullptr, (roots.sysRoot() + "/.").c_str()), name);
    EXPECT_NE(channelNameFor(nullptr, other.c_str()), name);
    EXPECT_EQ(channelNameFor(nullptr, nullptr), channelNameFor(nullptr, kDefaultSystemRoot));
    // The environment as TempRoots set it.
    EXPECT_EQ(channelName(), name);
}

// The socket lies in the run root's folder of channels; a name that is not a plain file name,
// that would pass for a lock file, or that leaves no room in sun_path is replaced by a derived
// one, so no channel name reaches outside the folder or onto another's lock.
TEST(DebugOutChannel, TheSocketAndItsLockLieInTheRunRootsFolder)
{
    ::tests::support::TempRoots roots;
    EXPECT_EQ(channelFolder(), roots.runDir() + "/debugout");
    const ChannelAddress address = channelAddress("qlpc.test");
    EXPECT_EQ(address.path, roots.runDir() + "/debugout/qlpc.test");
    EXPECT_EQ(address.lockPath, roots.runDir() + "/debugout/.qlpc.test.lock");
    EXPECT_EQ(std::string(address.address.sun_path), address.path);
    EXPECT_EQ(address.length, offsetof(sockaddr_un, sun_path) + address.path.size() + 1);

    const std::string folder = "/run/qlpc/debugout";
    for (const std::string& name :
         std::vector<std::string>{"../escape", "a/b", ".hidden", ".x.lock", std::string(kMaxChannelName, 'n')}) {
        const std::string file = channelFileName(folder, name);
        EXPECT_EQ(file.rfind(kDerivedNamePrefix, 0), 0u) << name;
        EXPECT_EQ(file.find('/'), std::string::npos) << name;
        EXPECT_LT(folder.size() + 1 + file.size(), sizeof(sockaddr_un::sun_path)) << name;
    }
    EXPECT_EQ(channelFileName(folder, "plain-name"), "plain-name");
    // A folder too long for any socket name: no address at all.
    EXPECT_EQ(channelAddressIn(std::string(sizeof(sockaddr_un::sun_path), 'f'), "x").length, 0u);
}

} // namespace
} // namespace platform::debugout
