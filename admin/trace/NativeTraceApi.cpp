#include "admin/trace/NativeTraceApi.h"

#include "api/qlpcapi.h"

namespace admin::trace {

uint32_t LibraryNativeTraceApi::ql_sys_reset(uint32_t mode, uint32_t* channels)
{
    UINT_T count = 0;
    const QL_RETURN_STATUS_T result = ::ql_sys_reset(mode, nullptr, &count);
    if (channels)
        *channels = count;
    return static_cast<uint32_t>(result);
}

uint32_t LibraryNativeTraceApi::ql_set_trace_mask(uint32_t board, uint32_t flags, uint32_t high, uint32_t low)
{
    return static_cast<uint32_t>(::ql_set_trace_mask(board, flags, high, low));
}

uint32_t LibraryNativeTraceApi::ql_sys_release()
{
    return static_cast<uint32_t>(::ql_sys_release());
}

} // namespace admin::trace
