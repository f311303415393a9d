// lineDevSpecific blocks of any command, length and content through TSP_lineDevSpecific on a
// generic line (with or without a call, on one of its addresses or another, with an exclusive
// request running or not), and each queued request run by the request pump to its completion.
// hsk's functions answer as tsp_tsdi_stubs.cpp makes them. The block is the input itself, so a
// read past the length the caller gives is a read past the input.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

namespace base = platform::base;

using fuzz_support::SkippingClock;

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<tests::support::GenericSetLine> line;

    World()
    {
        base::installClock(std::make_shared<SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"Lucen74";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<tests::support::GenericSetLine>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Lucent Definity G3 Series", u"7434D");
        line->Init(u"Lucent Definity G3 Series", u"7434D");
        if (!line->GetConfig())
            abort();
        line->SendConfiguration();
        line->SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    }

    void clear()
    {
        // A debug block turns the provider's traces on; each input starts (and the run ends)
        // with them off.
        DebugChannels().ModifyOutput(std::vector<uint32_t>(96, 0), 0);
        DebugChannels().ModifyTSPOutput(0);
        line->DeleteAllRequests();
        line->SetSelectedCall(nullptr);
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1)
        return 0;
    // The first byte: bit 0 a call given, bit 1 an exclusive request running, bit 2 out of
    // service, bits 4-5 the address id.
    const uint8_t how = data[0];
    ++data;
    --size;
    CTSPCall* call = nullptr;
    if (how & 1) {
        call = new CCall(world.line.get(), nullptr, 0, 17);
        world.line->AddCall(call);
        call->SetState(LINECALLSTATE_CONNECTED, 0);
        world.line->SetSelectedCall(call);
    }
    if (how & 2) {
        auto busy = std::make_unique<CAsyncRequest>(REQUEST_PARK, 7, true);
        if (!world.line->QueueRequest(busy))
            abort();
    }
    world.line->SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, !(how & 4));
    // The block: exactly the rest of the input (none when empty).
    std::vector<uint8_t> block(data, data + size);
    const LONG result = world.line->TSP_lineDevSpecific(
        99, (how >> 4) & 3, call, block.empty() ? nullptr : block.data(), static_cast<DWORD>(block.size()));
    // The caller's block is not read after the entry returns.
    std::fill(block.begin(), block.end(), uint8_t{0xA5});
    if (result == 99) {
        for (int pass = 0; pass < 64 && world.line->GetRequestCount() > (how & 2 ? 1u : 0u); ++pass)
            world.line->RunAsyncRequests();
    } else if (result >= 0) {
        abort();
    }
    world.clear();
    return 0;
}
