#pragma once

// The account a service runs as: its definition's "ObjectName", "user" or "user:group" (names
// or numbers). Empty: whoever starts the service. Root's manager starts the program as that
// user, with that group (the user's own when none is named) and the user's supplementary
// groups; any other starter may only name itself, and then the program runs as it is.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace platform::service {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary, the primary group among them
    std::string home;
};

// nullopt for an empty text (no change of user); InvalidServiceAccount for a user or group the
// system does not know, or a malformed text.
base::Result<std::optional<Account>> resolveAccount(std::string_view text);

// What the calling process must do to run a service as `account`: nullopt when it already is
// that account (nothing to change), the account itself when it is root and must switch to it,
// AccessDenied for a starter who is neither.
base::Result<std::optional<Account>> switchNeeded(const Account& account);

} // namespace platform::service
