#include "tools/busslots/NativeApi.h"

#include "ntif/KWXNTIF.h"

namespace tools::busslots {

namespace {

std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

class QlpcApi final : public NativeApi {
public:
    QL_RETURN_STATUS_T sysReset(UINT_T mode, UINT_T* channels) override
    {
        UINT_T unused = 0;
        return ql_sys_reset(mode, &unused, channels);
    }
    QL_RETURN_STATUS_T sysRelease() override { return ql_sys_release(); }
    QL_RETURN_STATUS_T initChannel(UINT_T channel) override { return ql_init_chan(channel); }
    QL_RETURN_STATUS_T closeChannel(UINT_T channel) override { return ql_close_chan(channel); }
    QL_RETURN_STATUS_T channelInfo(UINT_T channel, KWX_CHANNEL_INFO* info) override
    {
        return kwx_get_channel_info(channel, info);
    }
    QL_RETURN_STATUS_T setTransmitSlot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer) override
    {
        return ql_setxmitslot(channel, slots, bearer);
    }
    uint32_t ownerKind(UINT_T channel) override
    {
        uint32_t logicalId = 0, port = 0, kind = 0;
        if (KWX_ConfigGetChannelOwner(channel, &logicalId, &port) != KWX_SUCCESS)
            return 0;
        const uint32_t serial = KWXIF_GetUniqueIdentifier(logicalId);
        if (serial == KWXIF_NONE || KWXIF_GetProductId(serial, &kind) != KWXIF_SUCCESS)
            return 0;
        return kind;
    }
    std::string mnemonic(QL_RETURN_STATUS_T code) override { return textOf(ql_get_err_mnemonic(code)); }
    std::string text(QL_RETURN_STATUS_T code) override { return textOf(ql_get_err_str(code)); }
};

} // namespace

std::unique_ptr<NativeApi> qlpcApi()
{
    return std::make_unique<QlpcApi>();
}

} // namespace tools::busslots
