#pragma once

// The native API calls hsk makes, as one table: libhsk.so fills it with qlpcapi's exports
// (realNativeApi()), the unit tests with a scripted board. The raw-mode access code is read here
// too, from where the native API reads it.

#include <cstdint>
#include <memory>

#include "api/qlpcapi.h"

namespace tsp::tsdi {

class NativeApi {
public:
    virtual ~NativeApi() = default;

    virtual uint16_t ql_sys_reset(uint32_t mode, uint32_t* numChannels) = 0;
    virtual uint16_t ql_sys_release() = 0;
    virtual uint16_t ql_get_switch_info(uint32_t board, QL_SWITCH_INFO* info) = 0;
    virtual uint16_t ql_init_chan(uint32_t channel) = 0;
    virtual uint16_t ql_close_chan(uint32_t channel) = 0;
    virtual uint16_t ql_set_parm(uint32_t device, uint32_t parm, void* data) = 0;
    virtual uint16_t ql_get_carrier_state(uint32_t channel, uint32_t* state) = 0;
    virtual uint16_t ql_set_line_state(uint32_t channel, uint32_t app, uint8_t state) = 0;
    virtual uint16_t ql_get_event(uint32_t channel, uint16_t* code, uint16_t* data, int32_t timeoutMs) = 0;
    virtual uint16_t ql_set_detect_mask(uint32_t channel, uint32_t mask, uint32_t app) = 0;
    virtual uint16_t ql_set_detect_mask_raw(uint32_t channel, uint32_t mask) = 0;
    virtual uint16_t ql_press_key_raw(uint32_t channel, uint8_t button, uint8_t type) = 0;
    virtual uint16_t ql_press_soft_key_raw(uint32_t channel, uint8_t low, uint8_t high, uint8_t function) = 0;
    virtual uint16_t ql_dial(uint32_t channel, char* digits) = 0;
    virtual uint16_t ql_get_display_ex(uint32_t channel, uint32_t display, QL_DISPLAY_EX* record) = 0;
    virtual uint16_t ql_mwi(uint32_t channel, uint8_t state, char* extension, uint32_t app) = 0;
    virtual uint16_t ql_set_cpid_parms(uint32_t channel, QL_CPID_PARMS* parms) = 0;
    virtual uint16_t ql_setxmitslot(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) = 0;
    virtual uint16_t ql_getxmitslot(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) = 0;
    virtual uint16_t ql_listen(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) = 0;
    virtual uint16_t ql_unlisten(uint32_t channel, uint16_t bearer) = 0;
    virtual uint16_t ql_get_voice_state(uint32_t channel, uint16_t* active, uint16_t* devices, uint16_t* volume) = 0;
    virtual uint16_t ql_get_light_raw(uint32_t channel, uint8_t low, uint8_t high, uint16_t* state) = 0;
    virtual uint16_t ql_get_ringer_state(uint32_t channel, uint16_t* on, uint16_t* mode, uint16_t* volume) = 0;
    virtual uint16_t ql_get_disp_sk(uint32_t channel, uint8_t key, uint16_t* position, uint16_t* value) = 0;
    virtual const char* ql_get_err_str(uint16_t result) = 0;

    // The installation's raw-mode access code ("RawAccessCode" of the protected values; the
    // shipped value when it is missing). Never traced.
    virtual uint32_t rawAccessCode() = 0;
};

// qlpcapi's exports (defined in libhsk.so only).
std::shared_ptr<NativeApi> realNativeApi();

} // namespace tsp::tsdi
