// The Superset 430's screen through a Mitel SX line with the shipped caller-identification rules
// ("mitel.cfg") loaded: any bytes up to 220 become the display text of a ringing call (the four
// rows of forty, shorter or longer), parsed by the line's ParseDisplay through the rule engine, and
// the connected party's digits are taken from the same text. Nothing is read outside the text, the
// parse ends, the digits found are digits, and the parties the rules set are the rules' digit runs.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/mitel/MitelTables.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

using namespace tsp::provider;
using tsp::provider::pbx::mitel::CMitelSX;

namespace {

namespace base = platform::base;
namespace mitel = tsp::provider::pbx::mitel;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool digitsOnly(const std::u16string& text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// What the rules' digit runs select: digits, or the pattern character '#' itself (the engine lets
// a pattern character stand for itself too).
bool digitRun(const std::u16string& text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#'; });
}

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<CMitelSX> line;

    World()
    {
        base::installClock(std::make_shared<fuzz_support::SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        check(VORKA_read_config(QLPC_MITEL_RULE_FILE, 0) == 0);
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"MitelSX";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<CMitelSX>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Mitel SX-2000S", u"Superset 430");
        line->Init(u"Mitel SX-2000S", u"Superset 430");
        line->SetupConfigurableParameters();
        check(line->GetConfig() && line->GetNumButtons() > 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size > 220)
        return 0;
    std::u16string text;
    for (size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char16_t>(data[i])); // the set's text is Latin-1

    CMitelSX& line = *world.line;
    std::lock_guard lock(line.Mutex());
    auto* call = new CCall(&line, nullptr, 0, static_cast<int>(mitel::kFirstAppearanceRow));
    line.AddCall(call);
    call->SetState(LINECALLSTATE_OFFERING, 0);
    call->SetDisplay(text);
    if (line.ParseDisplay(call)) {
        check(digitRun(call->GetCallerID()));
        check(digitRun(call->GetRedirectingID()));
    }
    const std::u16string digits = CMitelSX::DisplayDigits(text);
    check(digits.size() <= text.size() && digitsOnly(digits));
    line.RemoveCall(call);
    return 0;
}
