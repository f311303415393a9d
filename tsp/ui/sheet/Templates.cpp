#include "tsp/ui/sheet/Templates.h"

#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui::dialog {

using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
namespace flag = platform::ui::ControlFlag;

const DialogTemplate& station()
{
    static const DialogTemplate t{132, "Station", 369, 238, {
        {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
        {-1, ControlKind::Label, "Station Number:", 45, 32, 85, 10},
        {id::kStation, ControlKind::Edit, "", 135, 30, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "No Ringback Timeout:", 45, 54, 85, 10},
        {id::kTimeout, ControlKind::Edit, "", 135, 52, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Group, "MWI Feature Access Code", 35, 80, 230, 62},
        {-1, ControlKind::Label, "Set:", 50, 98, 60, 10},
        {id::kMwiSet, ControlKind::Edit, "", 135, 96, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "Clear:", 50, 120, 60, 10},
        {id::kMwiClear, ControlKind::Edit, "", 135, 118, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "**All times are in milliseconds", 35, 160, 300, 10, flag::Centre},
        {id::kStatus, ControlKind::Label, "Status", 7, 210, 225, 21, flag::Sunken},
        {id::kResetDefaults, ControlKind::Button, "Reset Defaults", 285, 214, 75, 14},
    }};
    return t;
}

const DialogTemplate& about()
{
    static const DialogTemplate t{100, text::kAboutCaption, 383, 241, {
        {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
        {id::kAboutProduct, ControlKind::Label, text::kProduct, 40, 20, 330, 10},
        {id::kAboutRights, ControlKind::Label, text::kCopyright, 40, 40, 330, 10},
        {id::kAboutPurpose, ControlKind::Label, text::kAboutPurpose, 40, 60, 330, 10},
    }};
    return t;
}

const DialogTemplate& copyPorts()
{
    static const DialogTemplate t{158, "Provider Configuration", 482, 222, {
        {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
        {-1, ControlKind::Group, "Step 1", 35, 7, 145, 208},
        {-1, ControlKind::Label, "Select a source port from the list.", 42, 20, 130, 20},
        {id::kSources, ControlKind::List, "", 42, 45, 130, 130},
        {-1, ControlKind::Label, "** You may modify a single port by double clicking on it.", 42, 180, 130, 25},
        {-1, ControlKind::Group, "Step 2", 187, 7, 145, 208},
        {-1, ControlKind::Label, "Select one or more destination ports to overwrite from the list.", 194, 20, 130, 20},
        {id::kDestinations, ControlKind::List, "", 194, 45, 130, 160, flag::MultiSelect},
        {-1, ControlKind::Group, "Step 3", 339, 7, 136, 208},
        {-1, ControlKind::Label, "Click COPY to overwrite or EXITto leave without copying", 346, 20, 122, 30},
        {id::kCopy, ControlKind::Button, "Copy", 377, 60, 60, 14},
        {id::kExit, ControlKind::Button, "Exit", 377, 80, 60, 14},
    }};
    return t;
}

const DialogTemplate& stationNumber()
{
    static const DialogTemplate t{159, "Station Number", 189, 156, {
        {id::kPrompt, ControlKind::Edit, "", 7, 7, 175, 14, flag::ReadOnly | flag::Centre},
        {-1, ControlKind::Group, "Station Number", 7, 26, 175, 30},
        {id::kStationNumber, ControlKind::Edit, "", 14, 38, 161, 12},
        {-1, ControlKind::Group, "Call Appearances", 7, 60, 175, 70},
        {id::kAppearances, ControlKind::ListView, "", 14, 71, 161, 42, flag::EditLabels},
        {-1, ControlKind::Label, "** Click a call appearance to modify", 14, 116, 161, 10, flag::Centre},
        {id::kOk, ControlKind::Default, "OK", 7, 136, 50, 14},
        {id::kSkip, ControlKind::Button, "Skip", 69, 136, 50, 14},
        {id::kOkToAll, ControlKind::Button, "OK to All", 132, 136, 50, 14},
    }};
    return t;
}

} // namespace tsp::ui::dialog
