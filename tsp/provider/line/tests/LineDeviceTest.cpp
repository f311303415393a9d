#include <gtest/gtest.h>

#include "tsp/provider/line/LineDevice.h"

namespace tsp::provider {
namespace {

TEST(LineDeviceDialStrings, FiltersKeepTheirCharactersUpperCasedAndAtMostThirtyTwo)
{
    EXPECT_EQ(CLineDevice::FilterDialString(u"9,555-1212w"), u"9,5551212W");
    EXPECT_EQ(CLineDevice::FilterDTMFString(u"12abcd#*,w-"), u"12ABCD#*,");
    EXPECT_EQ(CLineDevice::FilterDialString(std::u16string(40, u'7')).size(), 32u);
    EXPECT_EQ(CLineDevice::FilterDTMFString(u"W"), u"");
}

} // namespace
} // namespace tsp::provider
