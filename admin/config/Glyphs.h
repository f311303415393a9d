#pragma once

// The configuration manager's own pictures, SVG drawings: the tool buttons' glyphs,
// the program icon and the device list's exclamation mark for a board that is not present.

#include <QIcon>

namespace admin::config::glyphs {

QIcon printer();
QIcon stopService();
QIcon startService();
QIcon about();
QIcon program();
QIcon exclamation();

} // namespace admin::config::glyphs
