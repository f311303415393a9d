// The add-in in a host where the help viewer cannot be used (its SQLite driver hidden before the
// library starts): the box once, at the first connection; the compiled file alone opens
// nothing, the HTML file still goes to the desktop's viewer.

#include <cstdlib>

#include "addin/corvanehelp/tests/HostFixture.h"

namespace corvanehelp::testing {
namespace {

TEST_F(HostFixture, WithoutTheViewerTheBoxComesOnceAtTheConnection)
{
    ::setenv("QLPC_HELP_NO_SQLITE", "1", 1);
    fs::remove(helpFolder + kHtmlHelp);
    harness.messages.expect("CorvaneHelp", platform::ui::Answer::Ok, "Could not start the help viewer ");
    auto host = startHost();
    harness.messages.verify();
    caretAt(*host, "ql_dial", 2);
    pressF1(*host);
    EXPECT_EQ(viewerWindow(), nullptr);
    EXPECT_TRUE(harness.help.links().empty());
    host->close();
    host.reset();

    // A later connection in the same process says nothing more; the HTML file is used.
    std::ofstream(helpFolder + kHtmlHelp) << "<html></html>";
    host = startHost();
    caretAt(*host, "ql_dial", 2);
    pressF1(*host);
    EXPECT_EQ(harness.help.links(), std::vector<std::string>{helpFolder + kHtmlHelp + "#ql_dial"});
    EXPECT_EQ(harness.messages.shown().size(), 1u);
    host->close();
}

} // namespace
} // namespace corvanehelp::testing
