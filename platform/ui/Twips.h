#pragma once

// Twips, the forms' unit of length: 1440 to the inch, so 15 to a logical pixel at 96 dpi.
// Lengths are rounded to the nearest pixel (a half pixel away from zero).

namespace platform::ui::Twips {

inline constexpr int kPerPixel = 15;

inline constexpr int toPixels(int twips)
{
    return twips >= 0 ? (2 * twips + kPerPixel) / (2 * kPerPixel) : -((-2 * twips + kPerPixel) / (2 * kPerPixel));
}

inline constexpr int fromPixels(int pixels) { return pixels * kPerPixel; }

} // namespace platform::ui::Twips
