#pragma once

// The native API's calls scqlpc makes, behind one interface so that its tests can script the
// channels. The program uses qlpcapi itself (qlpcApi()).

#include <cstdint>
#include <memory>
#include <string>

#include "api/qlpcapi.h"

namespace tools::busslots {

class NativeApi {
public:
    virtual ~NativeApi() = default;
    virtual QL_RETURN_STATUS_T sysReset(UINT_T mode, UINT_T* channels) = 0;
    virtual QL_RETURN_STATUS_T sysRelease() = 0;
    virtual QL_RETURN_STATUS_T initChannel(UINT_T channel) = 0;
    virtual QL_RETURN_STATUS_T closeChannel(UINT_T channel) = 0;
    virtual QL_RETURN_STATUS_T channelInfo(UINT_T channel, KWX_CHANNEL_INFO* info) = 0;
    virtual QL_RETURN_STATUS_T setTransmitSlot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer) = 0;
    // The board kind of the channel's owner board as the configuration has it (for a channel
    // that cannot be opened: its board did not load); 0 when there is none.
    virtual uint32_t ownerKind(UINT_T channel) = 0;
    virtual std::string mnemonic(QL_RETURN_STATUS_T code) = 0;
    virtual std::string text(QL_RETURN_STATUS_T code) = 0;
};

std::unique_ptr<NativeApi> qlpcApi();

} // namespace tools::busslots
