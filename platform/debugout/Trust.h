#pragma once

// Inside the library: who counts as a member of the groups the channel trusts. Group membership
// is the group database's (the user's primary group and the groups that list it), as for a
// process the user starts.

#include <sys/types.h>

#include <optional>

#include "platform/base/Administrator.h"

namespace platform::debugout {

// The trace group named by HKLM's "TraceGroup", when it is set and exists.
std::optional<gid_t> configuredTraceGroup();
bool userIsGroupMember(uid_t uid, gid_t group);
// The user as a process it starts would be: its primary group and its groups; none for a user
// the password database does not know.
std::optional<base::Identity> userIdentity(uid_t uid);

} // namespace platform::debugout
