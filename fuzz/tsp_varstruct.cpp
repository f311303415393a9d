// Every variable-structure builder of the service provider's framework over a buffer of exactly
// the dwTotalSize it claims (so ASan sees a byte written past it), with the line's texts, parties,
// forward entries and device classes taken from the input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/framework/DeviceClass.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"

using namespace tsp::provider;

namespace {

// Deriving from the line device gives the target access to the terminal members, which it fills
// directly rather than through a setter.
class Line : public CTSPLineDevice {
public:
    Line() : CTSPLineDevice(u"Quillan 2000 (1)", std::make_unique<VPhone>(), 0x1A84F) {}
    void terminals(DWORD n, const std::u16string& name)
    {
        // The count and the three arrays must agree, so each array gets exactly n equal entries: n
        // = 3 gives three records, three copies of the name and three modes, and n = 0 empties
        // them all.
        m_caps.dwNumTerminals = n;
        m_terminalCaps.assign(n, LINETERMCAPS{1, 3, 1});
        m_terminalNames.assign(n, name);
        m_terminalModes.assign(n, 1);
    }
};

// A cursor over the input. Each read consumes what it returns, so adding or moving a read changes
// what the later bytes stand for in a saved input. Once the bytes run out, byte() gives 0, so a
// short input still goes through the whole set-up.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    // The length byte is reduced modulo 64, so 70 asks for 6 units. A unit is two bytes, low byte
    // first: 0x41 0x00 gives u'A'. Nothing checks the units, so null units and lone surrogates can
    // occur.
    std::u16string text()
    {
        const size_t n = std::min<size_t>(byte() % 64, size / 2);
        std::u16string t;
        for (size_t i = 0; i < n; ++i) {
            t.push_back(static_cast<char16_t>(data[0] | data[1] << 8));
            data += 2;
            size -= 2;
        }
        return t;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process, while the line, its address and its call are made anew for each
    // input.
    static CTSProvider provider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true);
    Input in{data, size};
    Line line;
    line.SetSwitchInfo(in.text());
    line.SetStationText(in.text());
    line.terminals(in.byte() % 4, in.text());
    // The lengths passed with this block are taken modulo 17, so they run from 0 to 16 and never
    // reach past its end.
    const uint8_t block[16] = {};
    line.SetDevCapsBlock(block, in.byte() % 17);
    line.SetDevStatusBlock(block, in.byte() % 17);
    line.DeviceClasses().AddDword(u"tapi/line", 1);
    line.DeviceClasses().AddString(in.text(), in.text());

    auto address = std::make_unique<CAddress>();
    address->Init(&line, in.text());
    address->SetMaxForwardEntries(3);
    // Modulo 4 gives at most three entries, the limit set just above.
    for (int i = in.byte() % 4; i > 0; --i)
        address->AddForwardEntry(LINEFORWARDMODE_UNCOND, in.text(), in.text());
    address->SetCapsBlock(block, in.byte() % 17);
    address->SetStatusBlock(block, in.byte() % 17);
    line.AddAddress(std::move(address));

    auto* call = new CTSPCall(&line, nullptr, in.byte() % 2, -1);
    line.AddCall(call);
    call->SetOrigin(in.byte() & 1 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INBOUND);
    const std::u16string caller = in.text(), redirecting = in.text();
    call->SetCallerID(caller.c_str(), 0);
    call->SetRedirectingID(redirecting.c_str(), 0);
    call->SetDisplay(in.text());
    call->SetDevSpecific(block, in.byte() % 17);
    if (in.byte() & 1)
        call->SetState(LINECALLSTATE_CONNECTED, 1);

    // The size runs from 0 to 1023: a low byte of 0x34 with 2 as the high bits gives 0x234, or
    // 564. Sizes too small for a structure's fixed part are wanted too, as a builder must cope
    // with them.
    const DWORD total = static_cast<DWORD>(in.byte() | (in.byte() & 3) << 8);
    const uint8_t which = in.byte() % 6;
    auto buffer = std::make_unique<uint8_t[]>(std::max<DWORD>(total, 1));
    // No byte starts as zero, so a builder that counts on a cleared buffer meets 0xA5 instead.
    std::memset(buffer.get(), 0xA5, std::max<DWORD>(total, 1));
    if (total >= 4)
        std::memcpy(buffer.get(), &total, 4);
    else
        return 0; // the builders read dwTotalSize: TAPI's buffers always hold it
    void* b = buffer.get();
    switch (which) {
    case 0: line.TSP_lineGetDevCaps(TSPI_VERSION, 0, static_cast<LPLINEDEVCAPS>(b)); break;
    case 1: line.TSP_lineGetLineDevStatus(static_cast<LPLINEDEVSTATUS>(b)); break;
    case 2: line.TSP_lineGetCallStatus(call, static_cast<LPLINECALLSTATUS>(b)); break;
    case 3: line.TSP_lineGetCallInfo(call, static_cast<LPLINECALLINFO>(b)); break;
    case 4: line.TSP_lineGetAddressCaps(0, TSPI_VERSION, 0, static_cast<LPLINEADDRESSCAPS>(b)); break;
    default: line.TSP_lineGetAddressStatus(0, static_cast<LPLINEADDRESSSTATUS>(b)); break;
    }
    // This second builder reuses the buffer, so it relies on the first one having left dwTotalSize
    // true to the allocation.
    if (auto entry = line.DeviceClasses().GetAt(in.byte() % 2))
        entry->FillVarString(static_cast<LPVARSTRING>(b), 1);
    return 0;
}
