// The provider libraries export exactly the entry points of their ordinal table, numbered as
// TAPI numbers them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Exports.h"
#include "tsp/provider/Ordinals.h"

namespace tsp::provider::testing {
namespace {

// Lowers the case for comparison. The cast to unsigned char is needed because tolower is undefined
// for negative values other than EOF.
std::string folded(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Checks the table in its own order. The 61 line and 29 phone entries plus the 12 fixed ones below
// make up all 102, so there is no room for an unlisted entry.
TEST(ProviderExports, TheOrdinalTableNumbersEachGroupAlphabetically)
{
    const auto table = ExportOrdinals();
    ASSERT_EQ(table.size(), 102u);
    std::vector<std::string> lines, phones;
    std::set<uint16_t> ordinals;
    for (const ExportOrdinal& entry : table) {
        EXPECT_TRUE(ordinals.insert(entry.ordinal).second) << entry.ordinal;
        const std::string name = entry.name;
        if (entry.ordinal <= 560) {
            // The expected number follows from how many were seen before: the first line function
            // must be 500 and the 61st 560. A gap or a swapped pair fails here, and phones count
            // from 561 in the same way.
            EXPECT_EQ(entry.ordinal, 500 + lines.size()) << name;
            lines.push_back(name);
        } else if (entry.ordinal <= 589) {
            EXPECT_EQ(entry.ordinal, 561 + phones.size()) << name;
            phones.push_back(name);
        }
    }
    EXPECT_EQ(lines.size(), 61u);
    EXPECT_EQ(phones.size(), 29u);
    // Case must be ignored: GetIcon sorts before GetID when folded, but after it by character
    // code.
    auto alphabetical = [](const std::string& a, const std::string& b) { return folded(a) < folded(b); };
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), alphabetical));
    EXPECT_TRUE(std::is_sorted(phones.begin(), phones.end(), alphabetical));
    for (const std::string& name : lines)
        EXPECT_EQ(name.rfind("TSPI_line", 0), 0u) << name;
    for (const std::string& name : phones)
        EXPECT_EQ(name.rfind("TSPI_phone", 0), 0u) << name;

    // These stand outside the two alphabetical runs, and three of them are line functions, so
    // number and name are compared one by one.
    const std::vector<std::pair<uint16_t, std::string>> fixed = {
        {590, "TSPI_providerConfig"},         {591, "TSPI_providerInit"},
        {592, "TSPI_providerInstall"},        {593, "TSPI_providerRemove"},
        {594, "TSPI_providerShutdown"},       {595, "TSPI_providerEnumDevices"},
        {600, "TSPI_lineSetCurrentLocation"}, {601, "TSPI_lineConfigDialogEdit"},
        {602, "TSPI_lineReleaseUserUserInfo"}, {607, "TSPI_providerFreeDialogInstance"},
        {608, "TSPI_providerGenericDialogData"}, {609, "TSPI_providerUIIdentify"},
    };
    for (const auto& [ordinal, name] : fixed) {
        auto it = std::find_if(table.begin(), table.end(), [&](const ExportOrdinal& e) { return e.ordinal == ordinal; });
        ASSERT_NE(it, table.end()) << ordinal;
        EXPECT_EQ(it->name, name);
    }
}

TEST(ProviderExports, BothLibrariesExportExactlyTheTable)
{
    std::set<std::string> expected;
    for (const ExportOrdinal& entry : ExportOrdinals())
        expected.insert(entry.name);
    // These names must be absent from the table. As the libraries are compared with the table
    // below, they cannot be exported either.
    for (const char* unexported : {"TSPI_lineSetCallData", "TSPI_lineSetCallQualityOfService",
                                   "TSPI_lineSetCallTreatment", "TSPI_lineSetLineDevStatus",
                                   "TSPI_providerCreateLineDevice", "TSPI_providerCreatePhoneDevice"})
        EXPECT_FALSE(expected.count(unexported)) << unexported;
    for (const char* library : {"libQLTSP32.so", "libQLTSP32Generic.so"}) {
        SCOPED_TRACE(library);
        const auto exported = tests::support::exportedSymbols(tests::support::libraryPath(library), false);
        // A library whose symbols cannot be read ends the test here, before the value is used.
        ASSERT_TRUE(exported.has_value());
        // Comparing whole sets catches a missing export as well as an extra one.
        EXPECT_EQ(*exported, expected);
    }
}

} // namespace
} // namespace tsp::provider::testing
