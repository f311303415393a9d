#pragma once

// What the trace monitor uses of the native API qlpcapi: the system start (which opens every
// configured board), the board-trace mask command and the release. The program hands the
// library's exports; the tests a scripted fake.

#include <cstdint>

namespace admin::trace {

class NativeTraceApi {
public:
    virtual ~NativeTraceApi() = default;
    // 101 on success.
    virtual uint32_t ql_sys_reset(uint32_t mode, uint32_t* channels) = 0;
    virtual uint32_t ql_set_trace_mask(uint32_t board, uint32_t flags, uint32_t high, uint32_t low) = 0;
    virtual uint32_t ql_sys_release() = 0;
};

class LibraryNativeTraceApi final : public NativeTraceApi {
public:
    uint32_t ql_sys_reset(uint32_t mode, uint32_t* channels) override;
    uint32_t ql_set_trace_mask(uint32_t board, uint32_t flags, uint32_t high, uint32_t low) override;
    uint32_t ql_sys_release() override;
};

} // namespace admin::trace
