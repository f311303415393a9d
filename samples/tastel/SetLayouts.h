#pragma once

// The seven set windows as data: for each phone type the window's name and caption, its client
// size and placement, its frames and every button with its group, index, frame and rectangle.
// Lengths are twips, positions left and top within the client area or the button's frame.

#include <optional>
#include <string>
#include <vector>

namespace tastel {

enum class ButtonGroup { Keypad, Appkey, FixedKey, SoftKey };

// The button group's control-array name: "cmdKeypad", "cmdAppkey", "cmdFixedKey", "cmdSoftKey".
const char* groupName(ButtonGroup group);

struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct FrameLayout {
    std::string caption; // empty: an untitled frame
    TwipRect rect;
};

inline constexpr int kClientArea = -1;

struct ButtonLayout {
    ButtonGroup group;
    int index;
    int frame; // index into the set's frames, or kClientArea
    TwipRect rect;
    std::string caption; // appearance buttons get theirs when the window loads
};

struct ScreenPosition {
    int left;
    int top;
};

struct SetLayout {
    int phoneType;
    std::string windowName;
    std::string caption;
    int width;
    int height;
    std::optional<ScreenPosition> clientPosition; // none: where the window system puts it
    std::vector<FrameLayout> frames;              // frame i is named "F(i)"; F(0) holds the dial pad
    std::vector<ButtonLayout> buttons;
};

// Phone types 1 to 7 in order.
const std::vector<SetLayout>& setLayouts();
// The layout of a phone type, or null.
const SetLayout* setLayout(int phoneType);

} // namespace tastel
