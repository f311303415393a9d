#include "platform/base/Resources.h"

#include <sys/resource.h>

namespace platform::base {

uint64_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // An unlimited hard limit still stops at the kernel's own ceiling (fs.nr_open, 1048576 unless
    // changed), which setrlimit() will not pass.
    constexpr rlim_t kKernelCeiling = rlim_t{1} << 20;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kKernelCeiling : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

namespace {
// Before any of the process's code makes its objects.
[[gnu::constructor]] void raiseAtLoad()
{
    (void)raiseDescriptorLimit();
}
} // namespace

} // namespace platform::base
