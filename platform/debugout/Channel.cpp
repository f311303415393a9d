/*
 * Works out the debug-output channel's name and the socket and lock paths that go with it. The
 * name comes from the environment, directly or as a hash of the system root, and is then fitted
 * into the run folder within the size of sun_path. Writers and readers agree on a channel only if
 * they derive the same name, so a change to the hash or the prefix separates them.
 */
#include "platform/debugout/Channel.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace platform::debugout {

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t fnv1a(std::string_view text)
{
    uint64_t hash = kFnvOffsetBasis;
    for (char c : text) {
        // The cast keeps bytes above 0x7F from being sign-extended, which would make the name
        // depend on whether char is signed.
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string derivedName(std::string_view seed)
{
    // Padding to 16 hex digits gives every derived name the same length, 30 characters with the
    // prefix.
    return fmt::format("{}{:016x}", kDerivedNamePrefix, fnv1a(seed));
}

// The same root reached through a symbolic link or a relative path is the same channel; a root
// that does not exist (yet) still gets a stable name from the path as written.
std::string canonicalRoot(const char* root)
{
    char resolved[PATH_MAX];
    if (::realpath(root, resolved))
        return resolved;
    return root;
}

} // namespace

std::string channelNameFor(const char* channelVariable, const char* systemRootVariable)
{
    // A variable set to nothing counts as unset, here and for the root below.
    if (channelVariable && *channelVariable) {
        std::string_view name(channelVariable);
        if (name.size() <= kMaxChannelName)
            return std::string(name);
        return derivedName(name);
    }
    const char* root = (systemRootVariable && *systemRootVariable) ? systemRootVariable : kDefaultSystemRoot;
    return derivedName(canonicalRoot(root));
}

std::string channelName()
{
    return channelNameFor(std::getenv(kChannelVariable), std::getenv(kSystemRootVariable));
}

std::string channelFolder()
{
    const char* run = std::getenv(kRunDirectoryVariable);
    return std::string(run && *run ? run : kDefaultRunDirectory) + "/" + kChannelFolderName;
}

std::string channelFileName(std::string_view folder, std::string_view name)
{
    // A leading dot is kept for lock files, a slash would lead out of the folder, and a zero would
    // cut the path short.
    const bool plain = !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos
                       && name.find('\0') == std::string_view::npos;
    // The folder, its slash, the name and the zero that ends sun_path.
    if (plain && folder.size() + 1 + name.size() < sizeof(sockaddr_un::sun_path))
        return std::string(name);
    return derivedName(name);
}

ChannelAddress channelAddressIn(std::string_view folder, std::string_view name)
{
    ChannelAddress result;
    result.path = std::string(folder) + "/" + channelFileName(folder, name);
    // For the name "a" the socket is "a" and the lock file ".a.lock", both in the folder.
    result.lockPath = std::string(folder) + "/." + channelFileName(folder, name) + kLockSuffix;
    result.address.sun_family = AF_UNIX;
    // Returns with the length still 0, which tells callers that there is no usable address.
    if (result.path.size() >= sizeof result.address.sun_path)
        return result;
    std::memcpy(result.address.sun_path, result.path.data(), result.path.size());
    // The added 1 counts the terminating zero, already there because the address starts zeroed.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + result.path.size() + 1);
    return result;
}

ChannelAddress channelAddress(std::string_view name)
{
    return channelAddressIn(channelFolder(), name);
}

} // namespace platform::debugout
