// The product's line classes, in the order the integration names are compared. An entry whose
// class is not part of the provider yet has no factory: its channels get no line.

#include "tsp/provider/LineClasses.h"

#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"

namespace tsp::provider {

namespace {

constexpr LineClassEntry kLineClasses[] = {
    {u"Lucen74", "CATT7400", pbx::lucent::CATT7400::Create},
    {u"Lucen84", "CATT7400", pbx::lucent::CATT7400::Create},
    {u"MitelSX", "CMitelSX", &pbx::mitel::CMitelSX::Create},
    {u"NorM1", "CNorM1", &pbx::nortel::CNorM1::Create},
    {u"RLM8000", "CRLM8000", pbx::rolm::CRLM8000::Create},
    {u"Optiset", "COptiset", &pbx::optiset::COptiset::Create},
    {u"NEC", "CNECdt", pbx::nec::CNECdt::Create},
};

} // namespace

std::span<const LineClassEntry> LineClassTable()
{
    return kLineClasses;
}

} // namespace tsp::provider
