#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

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

} // namespace
} // namespace platform::debugout
