#pragma once

// The Board page (dialog 134: the dialling times of the board section) and the Call page
// (dialog 136: ring counts, DTMF detection times, the call-analysis switch), as Qt-free logic
// over their controls. Times are held in 10 ms units and shown in milliseconds.

#include <cstdint>

#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"

namespace tsp::ui {

namespace times {
// The largest time shown whose tenth still fits the 32-bit field.
inline constexpr int64_t kShownMax = 42949672950;
inline constexpr int64_t shown(uint32_t stored) { return static_cast<int64_t>(stored) * 10; }
// A tenth rounded up (0 stays 0), for a shown value within [0, kShownMax].
inline constexpr uint32_t stored(int64_t shown) { return static_cast<uint32_t>((shown + 9) / 10); }
} // namespace times

class CBoardPage : public platform::ui::PageLogic {
public:
    // The members take the working configuration's record as it is now.
    explicit CBoardPage(platform::ui::MessageService& messages);

    void onInitDialog() override;
    void onSetActive() override;
    bool onKillActive() override;
    bool onApply() override;
    void onReset() override;
    void onCommand(int id, platform::ui::Notify what) override;

private:
    bool exchange(bool save);
    void resetDefaults();

    platform::ui::MessageService& m_messages;
    int64_t m_pause = 0;      // milliseconds, as shown
    int64_t m_digit = 0;
    int64_t m_interdigit = 0;
    bool m_filling = false;
};

class CCallPage : public platform::ui::PageLogic {
public:
    explicit CCallPage(platform::ui::MessageService& messages);

    void onInitDialog() override;
    void onSetActive() override;
    bool onKillActive() override;
    bool onApply() override;
    void onReset() override;
    void onCommand(int id, platform::ui::Notify what) override;

private:
    bool exchange(bool save);
    void resetDefaults();

    platform::ui::MessageService& m_messages;
    uint32_t m_ringsNoAnswer = 0;
    uint32_t m_ringsReported = 0;
    int64_t m_antiTalkOff = 0; // milliseconds, as shown
    int64_t m_debounce = 0;
    bool m_callAnalysis = false;
    bool m_filling = false;
};

namespace dialog {
namespace id {
// Board page.
inline constexpr int kPauseTime = 1002;
inline constexpr int kDigitLength = 1005;
inline constexpr int kInterdigitDelay = 1007;
inline constexpr int kBoardStatus = 1062;
// Call page.
inline constexpr int kRingsNoAnswer = 1044;
inline constexpr int kRingsReported = 1045;
inline constexpr int kAntiTalkOff = 1046;
inline constexpr int kDebounce = 1047;
inline constexpr int kCallAnalysis = 1055;
inline constexpr int kCallStatus = 1056;
} // namespace id

const platform::ui::DialogTemplate& board(); // 134
const platform::ui::DialogTemplate& call();  // 136
} // namespace dialog

} // namespace tsp::ui
