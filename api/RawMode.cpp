#include "api/RawMode.h"

#include <atomic>

#include "api/ApiLog.h"
#include "api/productlog/ProductLog.h"
#include "api/qlpcapi.h"
#include "platform/registry/Key.h"

namespace api {

namespace {
std::atomic<bool> g_unlocked{false};
} // namespace

bool RawMode::unlocked() { return g_unlocked.load(std::memory_order_acquire); }

void RawMode::relockForTests() { g_unlocked.store(false, std::memory_order_release); }

std::optional<uint32_t> RawMode::accessCode()
{
    auto key = platform::registry::Key::open(platform::registry::Hive::Protected, productlog::kConfigurationKey);
    if (!key.ok())
        return key.error() == platform::base::ErrorCode::AccessDenied ? std::nullopt : std::optional(kShippedAccessCode);
    auto value = key->readDword(kAccessCodeValue);
    if (value.ok())
        return *value;
    // Only a missing setting means the shipped code: one of another type is the installation's
    // mistake, and the shipped code would open raw mode the installation meant to close.
    if (value.error() == platform::base::ErrorCode::FileNotFound)
        return kShippedAccessCode;
    if (value.error() == platform::base::ErrorCode::InvalidDataType)
        ApiLog::instance().log(LogLevel::System, QL_BAD_VALUE, 0,
                               "ql_set_parm \"RawAccessCode\" is not a DWORD: raw mode stays locked");
    return std::nullopt;
}

bool RawMode::tryUnlock(uint32_t code)
{
    if (code != accessCode())
        return false;
    g_unlocked.store(true, std::memory_order_release);
    return true;
}

} // namespace api
