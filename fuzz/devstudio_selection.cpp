// Any text, caret and selection through the help add-in's steps for the word at the caret:
// every move of the selection stays within the text, and the word taken is the selection.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "addin/corvanehelp/AddIn.h"
#include "platform/base/Utf.h"
#include "platform/devstudio/testing/FakeHost.h"

namespace {

class CheckedSelection : public platform::devstudio::testing::FakeSelection {
public:
    bool charLeft(int extend, long count) override { return check(FakeSelection::charLeft(extend, count)); }
    bool charRight(int extend, long count) override { return check(FakeSelection::charRight(extend, count)); }
    bool wordLeft(int extend, long count) override { return check(FakeSelection::wordLeft(extend, count)); }
    bool wordRight(int extend, long count) override { return check(FakeSelection::wordRight(extend, count)); }

private:
    bool check(bool moved)
    {
        if (state.anchor > text16.size() || state.active > text16.size())
            std::abort();
        return moved;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    CheckedSelection selection;
    for (size_t i = 4; i + 1 < size; i += 2)
        selection.text16.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const size_t length = selection.text16.size() + 1;
    // The caret and the anchor anywhere in the text (or just beyond it: held to it).
    selection.state.anchor = (data[0] | (data[1] << 8)) % (length + 1);
    selection.state.active = (data[2] | (data[3] << 8)) % (length + 1);
    const std::string word = corvanehelp::wordAtCaret(selection);
    if (word != selection.selectedUtf8())
        std::abort();
    return 0;
}
