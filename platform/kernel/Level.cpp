#include "platform/kernel/Level.h"

#include <cstdio>
#include <cstdlib>

namespace platform::kernel {

namespace {
thread_local int t_raiseDepth = 0;
}

bool atDispatchLevel() { return t_raiseDepth > 0; }

bool levelChecksEnabled()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

void assertPassiveLevel(const char* what)
{
#ifndef NDEBUG
    if (atDispatchLevel()) {
        std::fprintf(stderr, "kernel: blocking call '%s' at dispatch level\n", what);
        std::abort();
    }
#else
    (void)what;
#endif
}

namespace detail {
void raiseLevel() { ++t_raiseDepth; }
void lowerLevel() { --t_raiseDepth; }
} // namespace detail

DispatchLevelScope::DispatchLevelScope() { detail::raiseLevel(); }
DispatchLevelScope::~DispatchLevelScope() { detail::lowerLevel(); }

} // namespace platform::kernel
