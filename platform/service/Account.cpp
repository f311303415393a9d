/*
 * Turns the text naming a service's account into ids, groups and a home directory, and decides
 * whether the caller has to change identity to run as that account. resolveAccount splits the text
 * at the first colon, looks up the user and any named group, then collects the supplementary
 * groups. switchNeeded compares an account with the process's effective ids and its groups.
 * Neither of them changes the identity of the process.
 */
#include "platform/service/Account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr size_t kLookupBufferBytes = 16 * 1024;
constexpr int kMaxSupplementaryGroups = 1024;

// The whole text must be digits: "12a", "-1" and an empty text give nullopt and are then looked up
// as names.
std::optional<unsigned long> number(std::string_view text)
{
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The entry returned points into buffer, so the caller must keep buffer alive while it reads the
// strings. name comes back as the login name, even when the text was a number.
std::optional<passwd> findUser(std::string_view text, std::vector<char>& buffer, std::string& name)
{
    passwd entry {};
    passwd* found = nullptr;
    buffer.assign(kLookupBufferBytes, 0);
    if (const auto id = number(text))
        getpwuid_r(static_cast<uid_t>(*id), &entry, buffer.data(), buffer.size(), &found);
    else {
        name.assign(text);
        getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    }
    if (!found)
        return std::nullopt;
    name = entry.pw_name;
    return entry;
}

std::optional<gid_t> findGroup(std::string_view text)
{
    // A number needs no entry in the group database (a group given by its id only).
    if (const auto id = number(text))
        return static_cast<gid_t>(*id);
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(kLookupBufferBytes);
    const std::string name(text);
    getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (!found)
        return std::nullopt;
    return entry.gr_gid;
}

} // namespace

base::Result<std::optional<Account>> resolveAccount(std::string_view text)
{
    if (text.empty())
        return std::optional<Account>();
    const size_t colon = text.find(':');
    const std::string_view userText = text.substr(0, colon);
    const std::string_view groupText = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    // An empty group text is right only without a colon: "svc" passes, "svc:" and ":staff" do not.
    if (userText.empty() || (colon != std::string_view::npos && groupText.empty()))
        return base::fail(ErrorCode::InvalidServiceAccount);

    std::vector<char> buffer;
    std::string name;
    const auto user = findUser(userText, buffer, name);
    if (!user)
        return base::fail(ErrorCode::InvalidServiceAccount);
    Account account;
    account.uid = user->pw_uid;
    account.gid = user->pw_gid;
    account.home = user->pw_dir ? user->pw_dir : "/";
    if (!groupText.empty()) {
        const auto group = findGroup(groupText);
        if (!group)
            return base::fail(ErrorCode::InvalidServiceAccount);
        account.gid = *group;
    }
    std::vector<gid_t> groups(kMaxSupplementaryGroups);
    int count = static_cast<int>(groups.size());
    // The primary group is added to the list by this call, so a named group must already be in
    // account.gid. count goes in as the room available and comes out as the number found; a user
    // with more than 1024 groups is refused.
    if (getgrouplist(name.c_str(), account.gid, groups.data(), &count) < 0)
        return base::fail(ErrorCode::InvalidServiceAccount);
    groups.resize(static_cast<size_t>(count));
    account.groups = std::move(groups);
    return std::optional<Account>(std::move(account));
}

base::Result<std::optional<Account>> switchNeeded(const Account& account)
{
    if (::geteuid() == 0)
        return std::optional<Account>(account);
    if (account.uid != ::geteuid())
        return base::fail(ErrorCode::AccessDenied);
    // The account's group must be one the starter already has: it cannot take another.
    bool hasGroup = account.gid == ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (!hasGroup && count > 0) {
        std::vector<gid_t> own(static_cast<size_t>(count));
        const int got = ::getgroups(count, own.data());
        // A failed second call gives -1, which counts as not having the group.
        hasGroup = got > 0 && std::find(own.begin(), own.begin() + got, account.gid) != own.begin() + got;
    }
    if (!hasGroup)
        return base::fail(ErrorCode::AccessDenied);
    return std::optional<Account>();
}

} // namespace platform::service
