#pragma once

// Privilege drop for permission tests. CI runs as root, which the layers' access checks let
// through, so a refusal can only be seen from an unprivileged user.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace tests::support {

struct Identity {
    uid_t uid;
    gid_t gid;
};

// An unprivileged user to run as ("nobody" where it exists), or nullopt when the test does not
// run as root and so cannot switch (such tests skip).
std::optional<Identity> unprivilegedUser();

// A group id that no user of the machine has as its primary group, for "the administrators".
gid_t spareGroup();

// Runs `body` in a forked child as `who` with the supplementary `groups`, and gives its result
// (the body's return value, or -1 if the child failed to switch or died).
int runAs(const Identity& who, const std::vector<gid_t>& groups, const std::function<int()>& body);

} // namespace tests::support
