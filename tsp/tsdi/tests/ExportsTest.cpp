#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

TEST(HskExports, ExactlyTheTwentyFourTsdiFunctions)
{
    const std::set<std::string> expected = {"TSDI_StartSystem", "TSDI_StopSystem", "TSDI_GetChanInfo",
        "TSDI_StartChannel", "TSDI_StopChannel", "TSDI_BlockEvents", "TSDI_PressButton", "TSDI_PressSoftKeyButton",
        "TSDI_SetHookState", "TSDI_Query", "TSDI_Dial", "TSDI_GetDisplay", "TSDI_SetMessageWaiting",
        "TSDI_ConfigTimeslot", "TSDI_SetParm", "TSDI_DSPDial", "TSDI_DSPCpDetectEnable", "TSDI_DSPSetTone",
        "TSDI_DSPSetBeep", "TSDI_DSPGenerateTone", "TSDI_DSPGenerateBeep", "TSDI_SetDebugState",
        "TSDI_SetDebugStateEx", "TSDI_SetLineBaseID"};
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libhsk.so"),
                                                          tests::support::SymbolForm::Linked);
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, expected);
}
