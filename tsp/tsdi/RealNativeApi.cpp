#include "tsp/tsdi/NativeApi.h"

#include "api/productlog/ProductLog.h"
#include "platform/registry/Key.h"

namespace tsp::tsdi {

namespace {

constexpr std::string_view kAccessCodeValue = QL_RAW_ACCESS_CODE_VALUE;
constexpr uint32_t kShippedAccessCode = 4193520;

class QlpcApi final : public NativeApi {
public:
    uint16_t ql_sys_reset(uint32_t mode, uint32_t* numChannels) override
    {
        UINT_T unused = 0;
        return ::ql_sys_reset(mode, &unused, numChannels);
    }
    uint16_t ql_sys_release() override { return ::ql_sys_release(); }
    uint16_t ql_get_switch_info(uint32_t board, QL_SWITCH_INFO* info) override { return ::ql_get_switch_info(board, info); }
    uint16_t ql_init_chan(uint32_t channel) override { return ::ql_init_chan(channel); }
    uint16_t ql_close_chan(uint32_t channel) override { return ::ql_close_chan(channel); }
    uint16_t ql_set_parm(uint32_t device, uint32_t parm, void* data) override { return ::ql_set_parm(device, parm, data); }
    uint16_t ql_get_carrier_state(uint32_t channel, uint32_t* state) override
    {
        return ::ql_get_carrier_state(channel, state);
    }
    uint16_t ql_set_line_state(uint32_t channel, uint32_t app, uint8_t state) override
    {
        return ::ql_set_line_state(channel, app, state);
    }
    uint16_t ql_get_event(uint32_t channel, uint16_t* code, uint16_t* data, int32_t timeoutMs) override
    {
        return ::ql_get_event(channel, code, data, timeoutMs);
    }
    uint16_t ql_set_detect_mask(uint32_t channel, uint32_t mask, uint32_t app) override
    {
        return ::ql_set_detect_mask(channel, mask, app);
    }
    uint16_t ql_set_detect_mask_raw(uint32_t channel, uint32_t mask) override
    {
        return ::ql_set_detect_mask_raw(channel, mask);
    }
    uint16_t ql_press_key_raw(uint32_t channel, uint8_t button, uint8_t type) override
    {
        return ::ql_press_key_raw(channel, button, type);
    }
    uint16_t ql_press_soft_key_raw(uint32_t channel, uint8_t low, uint8_t high, uint8_t function) override
    {
        return ::ql_press_soft_key_raw(channel, low, high, function);
    }
    uint16_t ql_dial(uint32_t channel, char* digits) override { return ::ql_dial(channel, digits); }
    uint16_t ql_get_display_ex(uint32_t channel, uint32_t display, QL_DISPLAY_EX* record) override
    {
        return ::ql_get_display_ex(channel, display, record);
    }
    uint16_t ql_mwi(uint32_t channel, uint8_t state, char* extension, uint32_t app) override
    {
        return ::ql_mwi(channel, state, extension, app);
    }
    uint16_t ql_set_cpid_parms(uint32_t channel, QL_CPID_PARMS* parms) override
    {
        return ::ql_set_cpid_parms(channel, parms);
    }
    uint16_t ql_setxmitslot(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        return ::ql_setxmitslot(channel, slots, bearer);
    }
    uint16_t ql_getxmitslot(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        return ::ql_getxmitslot(channel, slots, bearer);
    }
    uint16_t ql_listen(uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        return ::ql_listen(channel, slots, bearer);
    }
    uint16_t ql_unlisten(uint32_t channel, uint16_t bearer) override { return ::ql_unlisten(channel, bearer); }
    uint16_t ql_get_voice_state(uint32_t channel, uint16_t* active, uint16_t* devices, uint16_t* volume) override
    {
        return ::ql_get_voice_state(channel, active, devices, volume);
    }
    uint16_t ql_get_light_raw(uint32_t channel, uint8_t low, uint8_t high, uint16_t* state) override
    {
        return ::ql_get_light_raw(channel, low, high, state);
    }
    uint16_t ql_get_ringer_state(uint32_t channel, uint16_t* on, uint16_t* mode, uint16_t* volume) override
    {
        return ::ql_get_ringer_state(channel, on, mode, volume);
    }
    uint16_t ql_get_disp_sk(uint32_t channel, uint8_t key, uint16_t* position, uint16_t* value) override
    {
        return ::ql_get_disp_sk(channel, key, position, value);
    }
    const char* ql_get_err_str(uint16_t result) override { return ::ql_get_err_str(result); }

    uint32_t rawAccessCode() override
    {
        // The same setting the native API checks the code against; when this process may not
        // read it the shipped value is offered, which the native API then refuses as it must.
        auto key = platform::registry::Key::open(platform::registry::Hive::Protected,
                                                 api::productlog::kConfigurationKey);
        if (!key.ok())
            return kShippedAccessCode;
        auto value = key->readDword(kAccessCodeValue);
        return value.ok() ? *value : kShippedAccessCode;
    }
};

} // namespace

std::shared_ptr<NativeApi> realNativeApi() { return std::make_shared<QlpcApi>(); }

} // namespace tsp::tsdi
