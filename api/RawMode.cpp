#include "api/RawMode.h"

#include <atomic>

#include "api/productlog/ProductLog.h"
#include "platform/registry/Key.h"

namespace api {

namespace {
std::atomic<bool> g_unlocked{false};
} // namespace

bool RawMode::unlocked() { return g_unlocked.load(std::memory_order_acquire); }

std::optional<uint32_t> RawMode::accessCode()
{
    auto key = platform::registry::Key::open(platform::registry::Hive::Protected, productlog::kConfigurationKey);
    if (!key.ok())
        return key.error() == platform::base::ErrorCode::AccessDenied ? std::nullopt : std::optional(kShippedAccessCode);
    auto value = key->readDword(kAccessCodeValue);
    if (value.ok())
        return *value;
    return value.error() == platform::base::ErrorCode::AccessDenied ? std::nullopt : std::optional(kShippedAccessCode);
}

bool RawMode::tryUnlock(uint32_t code)
{
    if (code != accessCode())
        return false;
    g_unlocked.store(true, std::memory_order_release);
    return true;
}

} // namespace api
