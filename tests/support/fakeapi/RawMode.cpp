// The native API's text table (api/Texts.cpp) asks whether raw mode is open: in the fake it stays
// shut, so the raw-mode event names read as unknown codes, as they do before an unlock.

#include "api/RawMode.h"

namespace api {

bool RawMode::unlocked() { return false; }
void RawMode::relockForTests() {}
bool RawMode::tryUnlock(uint32_t) { return false; }
std::optional<uint32_t> RawMode::accessCode() { return std::nullopt; }

} // namespace api
