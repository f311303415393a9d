// The strings and blocks the line's synchronous entries take from a client, on a generic line
// holding a call in one of the states: lineGenerateDigits strings, lineGatherDigits termination
// digits, lineMonitorTones lists and lineSetDevConfig blocks. hsk's functions answer as
// tsp_tsdi_stubs.cpp makes them; the line has no provider key, so nothing is written.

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
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

namespace base = platform::base;

using fuzz_support::SkippingClock;

constexpr DWORD kStates[] = {LINECALLSTATE_OFFERING, LINECALLSTATE_DIALTONE, LINECALLSTATE_CONNECTED,
                             LINECALLSTATE_RINGBACK, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE};

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<tests::support::GenericSetLine> line;
    char16_t gathered[64] = {};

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
        line->SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    }

    void clear()
    {
        line->SetSelectedCall(nullptr);
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
    }
};

// The input as a wide text: two bytes a character, terminated.
std::u16string wideText(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    // Byte 0: the entry (bits 0-1) and the call's state (bits 2-4); byte 1: a mode or a count.
    const uint8_t how = data[0];
    const uint8_t arg = data[1];
    data += 2;
    size -= 2;
    auto* call = new CCall(world.line.get(), nullptr, 0, 17);
    world.line->AddCall(call);
    call->SetState(kStates[(how >> 2) % std::size(kStates)], 0);
    world.line->SetSelectedCall(call);
    LONG result = 0;
    switch (how & 3) {
    case 0: {
        const std::u16string digits = wideText(data, size);
        result = world.line->TSP_lineGenerateDigits(call, 5, arg & 7, arg & 8 ? nullptr : digits.c_str(),
                                                    uint32_t{arg} * 97);
        break;
    }
    case 1: {
        const std::u16string terminators = wideText(data, size);
        const DWORD count = arg % std::size(world.gathered);
        result = world.line->TSP_lineGatherDigits(call, 6, arg & 0x80 ? LINEDIGITMODE_DTMF : arg & 7, world.gathered,
                                                  count, terminators.c_str(), 1000, 1000);
        for (size_t i = 0; i < terminators.size() && i < 40; ++i)
            call->OnDigit(terminators[i], LINEDIGITMODE_DTMF);
        break;
    }
    case 2: {
        // Entries as the input holds them; the count given never exceeds what the input holds.
        const size_t held = size / sizeof(LINEMONITORTONE);
        std::vector<LINEMONITORTONE> list(held);
        if (held)
            std::memcpy(list.data(), data, held * sizeof(LINEMONITORTONE));
        const DWORD count = held ? arg % (held + 1) : 0;
        result = world.line->TSP_lineMonitorTones(call, 7, count ? list.data() : nullptr, count);
        break;
    }
    case 3: {
        std::vector<uint8_t> block(data, data + size);
        result = world.line->TSP_lineSetDevConfig(block.empty() ? nullptr : block.data(),
                                                  static_cast<DWORD>(block.size()), u"tapi/line");
        break;
    }
    }
    if (result > 0)
        abort();
    world.clear();
    return 0;
}
