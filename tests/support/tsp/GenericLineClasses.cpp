// The line classes of the provider's test variant (libQLTSP32Generic.so and the unit tests that
// link the provider's code): the Lucent names give the generic set, so the provider is driven end
// to end without a PBX class; a family whose PBX class is built gives that class. Every other
// name makes no line.

#include <memory>

#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/provider/LineClasses.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"

namespace tsp::provider {

namespace {

std::unique_ptr<CLineDevice> makeGenericSetLine(CHardwareInstance* channel, std::u16string name,
                                                std::unique_ptr<VPhone> phone)
{
    return std::make_unique<tests::support::GenericSetLine>(channel, std::move(name), std::move(phone));
}

constexpr LineClassEntry kLineClasses[] = {
    {u"Lucen74", "GenericSetLine", makeGenericSetLine},
    {u"Lucen84", "GenericSetLine", makeGenericSetLine},
    {u"MitelSX", "CMitelSX", &pbx::mitel::CMitelSX::Create},
    {u"NorM1", "CNorM1", &pbx::nortel::CNorM1::Create},
    {u"RLM8000", "CRLM8000", &pbx::rolm::CRLM8000::Create},
    {u"Optiset", "COptiset", &pbx::optiset::COptiset::Create},
    {u"NEC", "CNECdt", &pbx::nec::CNECdt::Create},
};

} // namespace

std::span<const LineClassEntry> LineClassTable()
{
    return kLineClasses;
}

} // namespace tsp::provider
