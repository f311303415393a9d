// The parameter dialogs as data: first-use values, the checks of OK, the options both ways, the
// values saved per channel, and the detect mask's boxes and scope.

#include <gtest/gtest.h>

#include <set>

#include "samples/tablon/BoardObject.h"
#include "samples/tablon/ChannelObject.h"
#include "samples/tablon/DialogModels.h"

namespace {

using namespace tablon;
using Texts = std::vector<std::string>;

TEST(DialogModelsTest, EveryDialogCallOfTheOwnersHasItsModel)
{
    EXPECT_EQ(dialogModels().size(), 28u);
    std::set<std::string> names;
    for (const auto& api : BoardObject::dialogCalls()) {
        ASSERT_NE(dialogFor(api), nullptr) << api;
        EXPECT_TRUE(dialogFor(api)->board);
        names.insert(api);
    }
    for (const auto& api : ChannelObject::dialogCalls()) {
        ASSERT_NE(dialogFor(api), nullptr) << api;
        EXPECT_FALSE(dialogFor(api)->board);
        names.insert(api);
    }
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(dialogFor("ql_get_ctinfo")->caption, "ql_getctinfo");
    EXPECT_EQ(dialogFor("ql_dial_nothing"), nullptr);
}

TEST(DialogModelsTest, AFirstUseShowsTheDefaults)
{
    struct Case {
        const char* api;
        Texts texts;
    };
    const Case cases[] = {
        {"ql_set_interdigit_char", {"0", ","}},
        {"ql_set_interdigit_delay", {"0", "2000"}},
        {"ql_get_err_str", {"101"}},
        {"ql_get_evt_str", {"1"}},
        {"ql_dial", {"555"}},
        {"ql_get_display", {"0", "0"}},
        {"ql_get_event", {"1000"}},
        {"ql_get_light", {"46", "0"}},
        {"ql_listen", {""}},
        {"ql_mwi", {"1", "555", "0"}},
        {"ql_set_channel", {"1"}},
        {"ql_set_cpid_parms", {"20", "3", "", "", ""}},
        {"ql_set_key_state", {"46", "1000"}},
        {"ql_set_line_state", {"1", "0"}},
        {"ql_set_ring_delay", {"1"}},
        {"ql_wait_display", {"2000", "3000"}},
        {"ql_xfer", {"1", "555", "1"}},
    };
    MemoryValues values;
    for (const auto& c : cases) {
        DialogState state(*dialogFor(c.api), values, 5);
        state.load();
        EXPECT_EQ(state.texts(), c.texts) << c.api;
    }
    // The options a first use shows.
    struct Option {
        const char* api;
        size_t index;
        const char* shown;
    };
    const Option options[] = {{"ql_set_channel", 0, "QL_ENABLE"}, {"ql_mwi", 0, "MWI_LITE_ON"},
                              {"ql_set_line_state", 0, "ON_HOOK"}, {"ql_xfer", 0, "UNSUPER"},
                              {"ql_get_light", 1, "Red"}};
    for (const auto& o : options) {
        const auto& model = *dialogFor(o.api);
        DialogState state(model, values, 5);
        state.load();
        int selected = state.selectedOption(o.index);
        ASSERT_GE(selected, 0) << o.api;
        EXPECT_EQ(model.values[o.index].options[static_cast<size_t>(selected)], o.shown) << o.api;
    }
}

TEST(DialogModelsTest, TheChecksOfOkOneMessageEach)
{
    struct Case {
        const char* api;
        Texts texts;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"ql_get_ver_info", {"12"}, "The board number must be between 0 and 11"},
        {"ql_get_ver_info", {"11"}, ""},
        {"ql_get_ver_info", {"-1"}, "The board number must be between 0 and 11"},
        {"ql_get_ver_info", {"one"}, "The board number must a numeric value"},
        {"ql_set_interdigit_delay", {"x", "y"}, "The board number must a numeric value"},
        {"ql_set_interdigit_delay", {"0", "y"}, ""},
        {"ql_get_err_str", {"317"}, "The Return Code must be between  101 and 316"},
        {"ql_get_err_mnemonic", {""}, "The Return Code must a numeric value"},
        {"ql_get_evt_str", {"56"}, "The Event Code must be between  1 and 55"},
        {"ql_get_evt_str", {"1.5"}, "The Event Code must a numeric value"},
        {"ql_dial", {"12*"}, "The dialstring must be a numeric value"},
        {"ql_mwi", {"1", "", "0"}, "The extension must be a numeric value"},
        {"ql_xfer", {"1", "4002", "0"}, ""},
        {"ql_listen", {""}, "The timeslot must be a numeric value"},
        {"ql_setxmitslot", {"3"}, ""},
        {"ql_get_event", {"t"}, "The timeout must a numeric value"},
        {"ql_get_event", {"5001"}, "The Event timeout must be between 0 and 5000"},
        {"ql_set_key_state", {"46", "99999"}, ""},
        {"ql_set_key_state", {"46", "1e3"}, "The timeout must a numeric value"},
        {"ql_set_ring_delay", {"d"}, "The delay must a numeric value"},
        {"ql_set_ring_delay", {"10001"}, "The delay must be between 0 and 10000"},
        {"ql_wait_display", {"-1", "x"}, "The display timeout must be between 0 and 10000"},
        {"ql_wait_display", {"x", "0"}, "The display timeout must be a numeric value"},
        {"ql_wait_display", {"0", "x"}, "The function timeout must be a numeric value"},
        {"ql_wait_display", {"0", "10001"}, "The function timeout must be between 0 and 10000"},
        {"ql_set_cpid_parms", {"x", "x", "", "", ""}, "The max_exten_len number must be a numeric value"},
        {"ql_set_cpid_parms", {"21", "x", "", "", ""}, "The max_exten_len number must be between 2 and 20"},
        {"ql_set_cpid_parms", {"2", "x", "", "", ""}, "The min_exten_len number must be a numeric value"},
        {"ql_set_cpid_parms", {"2", "1", "", "", ""}, "The min_exten_len number must be between 2 and 20"},
        {"ql_set_cpid_parms", {"2", "20", "", "", ""}, ""},
    };
    for (const auto& c : cases) {
        auto failed = checkValues(*dialogFor(c.api), c.texts);
        EXPECT_EQ(failed.value_or(""), c.message) << c.api << " " << c.texts[0];
    }
}

TEST(DialogModelsTest, OkSavesPerChannelAndAFailedCheckOrCancelSavesNothing)
{
    MemoryValues values;
    values.write("APIValues\\ChannelLevel\\ql_dial", "DialString 6", "777");
    {
        DialogState dial(*dialogFor("ql_dial"), values, 5);
        dial.load();
        dial.setText(0, "12a");
        EXPECT_EQ(dial.accept(), std::optional<std::string>("The dialstring must be a numeric value"));
        EXPECT_FALSE(values.has("APIValues\\ChannelLevel\\ql_dial", "DialString 5"));
        dial.setText(0, "123");
        EXPECT_EQ(dial.accept(), std::nullopt);
    }
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_dial", "DialString 5", ""), "123");
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_dial", "DialString 6", ""), "777");

    // A dialog closed without OK leaves the store as it was.
    DialogState cancelled(*dialogFor("ql_dial"), values, 6);
    cancelled.load();
    EXPECT_EQ(cancelled.texts()[0], "777");
    cancelled.setText(0, "1");
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_dial", "DialString 6", ""), "777");

    // Options both ways: index 0 stands for "1"; a stored "0" selects index 1, anything else index 0.
    values.write("APIValues\\ChannelLevel\\ql_set_line_state", "LineState 2", "junk");
    DialogState line(*dialogFor("ql_set_line_state"), values, 2);
    line.load();
    EXPECT_EQ(line.selectedOption(0), 0);
    line.selectOption(0, 1);
    line.apppress(" 3");
    ASSERT_EQ(line.accept(), std::nullopt);
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_set_line_state", "LineState 2", ""), "0");
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_set_line_state", "App 2", ""), " 3");

    // The caller-id parameters are shared by every channel; texts are held to their fields.
    DialogState cpid(*dialogFor("ql_set_cpid_parms"), values, 9);
    cpid.load();
    cpid.setText(3, "12345678901");
    ASSERT_EQ(cpid.accept(), std::nullopt);
    EXPECT_EQ(values.read("APIValues\\Structures\\QL_CPID_PARMS", "mwi_on", "?"), "1234567890");

    // Board dialogs keep plain names in their own section.
    DialogState board(*dialogFor("ql_set_interdigit_char"), values, std::nullopt);
    board.load();
    ASSERT_EQ(board.accept(), std::nullopt);
    EXPECT_EQ(values.read("APIValues\\BoardLevel\\ql_interdigit_char", "InterdigitChar", "?"), ",");
}

TEST(DialogModelsTest, TheDetectMaskFromItsBoxesAndItsScopeRestoredAtTheNextOpening)
{
    MemoryValues values;
    const auto& model = *dialogFor("ql_set_detect_mask");
    {
        DialogState mask(model, values, 2);
        mask.load();
        EXPECT_EQ(mask.scope(), MaskScope::Appearance);
        mask.tick(MaskScope::Appearance, 0, true);
        mask.tick(MaskScope::Appearance, 2, true);
        EXPECT_EQ(mask.texts()[1], "5");
        EXPECT_EQ(mask.mask(), 5);
        ASSERT_EQ(mask.accept(), std::nullopt);
    }
    EXPECT_EQ(values.read("APIValues\\ChannelLevel\\ql_set_detect_mask", "DetectMaskDec 2", ""), "5");
    {
        // Opening again ticks the boxes by the remembered mask: OK alone sends what is shown.
        DialogState mask(model, values, 2);
        mask.load();
        EXPECT_TRUE(mask.ticked(MaskScope::Appearance, 0));
        EXPECT_FALSE(mask.ticked(MaskScope::Appearance, 1));
        EXPECT_TRUE(mask.ticked(MaskScope::Appearance, 2));
        EXPECT_EQ(mask.mask(), 5);
        EXPECT_EQ(mask.texts()[1], "5");
        EXPECT_TRUE(mask.keypadEnabled());

        mask.setScope(MaskScope::Channel);
        EXPECT_EQ(mask.texts()[0], "65535");
        EXPECT_FALSE(mask.keypadEnabled());
        mask.tick(MaskScope::Channel, 5, true);
        EXPECT_EQ(mask.texts()[1], "4000");
        ASSERT_EQ(mask.accept(), std::nullopt);
    }
    DialogState mask(model, values, 2);
    mask.load();
    EXPECT_EQ(mask.scope(), MaskScope::Channel);
    EXPECT_TRUE(mask.ticked(MaskScope::Channel, 5));
    EXPECT_FALSE(mask.ticked(MaskScope::Appearance, 0));
    EXPECT_EQ(mask.mask(), 16384);
    mask.setScope(MaskScope::Appearance);
    EXPECT_EQ(mask.texts()[0], "");
    EXPECT_EQ(maskHex(0), "0");
}

} // namespace
