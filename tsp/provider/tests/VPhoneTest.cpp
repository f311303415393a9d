/*
 * Checks the state a VPhone keeps for its buttons, lamps, hook-switch devices and display: the
 * values it starts with, what a write changes, and what an id outside the buttons gives. Each test
 * builds its own phone, so no state passes between them. Tests that expect real button values call
 * AllocateButtons first.
 */
#include <gtest/gtest.h>

#include "tsp/provider/framework/VPhone.h"

namespace tsp::provider {
namespace {

TEST(VPhone, InitialValues)
{
    VPhone phone;
    ASSERT_EQ(phone.AllocateButtons(3), 1);
    for (DWORD id = 0; id < 3; ++id) {
        for (DWORD lamp : {0u, 1u}) {
            // Mode 2 is the lamp mode that the trace names call OFF.
            EXPECT_EQ(phone.GetLampMode(id, lamp), 2u);
            EXPECT_EQ(phone.GetPrevLampMode(id, lamp), 2u);
            EXPECT_EQ(phone.GetLampValue(id, lamp), 0u);
        }
        EXPECT_EQ(phone.GetButtonState(id), 1u);
    }
    for (DWORD device : {1u, 2u, 4u}) {
        EXPECT_EQ(phone.GetHookSwitchMode(device), 1u);
        EXPECT_EQ(phone.GetVolume(device), 0xFFFFu);
        EXPECT_EQ(phone.GetGain(device), 0xFFFFu);
    }
    EXPECT_EQ(phone.GetRingMode(), 0u);
    EXPECT_EQ(phone.GetRingVolume(), 0xFFFFu);
    EXPECT_EQ(phone.GetDisplay(), u"");
}

TEST(VPhone, AnIdPastTheButtonsAnswersZeroAndIsIgnored)
{
    VPhone phone;
    phone.AllocateButtons(2);
    // Two buttons have the ids 0 and 1, so 2 is the first id past the end.
    EXPECT_EQ(phone.GetLampMode(2), 0u);
    EXPECT_EQ(phone.GetButton(2), nullptr);
    phone.SetLampMode(2, 4);
    phone.SetButtonState(2, 9);
    EXPECT_EQ(phone.GetLampMode(2), 0u);
    EXPECT_EQ(phone.GetButtonState(2), 0u);
}

TEST(VPhone, LampChangesKeepThePreviousMode)
{
    VPhone phone;
    phone.AllocateButtons(1);
    phone.SetLampMode(0, 16);
    phone.SetLampMode(0, 4);
    EXPECT_EQ(phone.GetLampMode(0), 4u);
    EXPECT_EQ(phone.GetPrevLampMode(0), 16u);
    // Lamp 1 is its own; any other lamp argument is lamp 0.
    phone.SetLampMode(0, 8, 1);
    EXPECT_EQ(phone.GetLampMode(0, 1), 8u);
    // Lamp 7 reads lamp 0, which still holds 4 after lamp 1 became 8.
    EXPECT_EQ(phone.GetLampMode(0, 7), 4u);
    phone.SetLampValue(0, 3);
    phone.SetLampValue(0, 5);
    EXPECT_EQ(phone.GetPrevLampValue(0), 3u);
}

TEST(VPhone, HookSwitchDevicesAndDisplay)
{
    VPhone phone;
    phone.SetHookSwitchMode(2, 4);  // speaker
    phone.SetVolume(4, 10);         // headset
    phone.SetGain(8, 20);           // any other: handset
    EXPECT_EQ(phone.GetHookSwitchMode(2), 4u);
    EXPECT_EQ(phone.GetHookSwitchMode(1), 1u);
    EXPECT_EQ(phone.GetVolume(4), 10u);
    // The gain written for device 8 is read back through device 1, the handset.
    EXPECT_EQ(phone.GetGain(1), 20u);
    phone.SetDisplay(u"4001 CALLING");
    EXPECT_EQ(phone.GetDisplay(), u"4001 CALLING");
}

} // namespace
} // namespace tsp::provider
