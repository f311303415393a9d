#pragma once

// The "Raw Display" text of a line terminal: the display record's two 40-character rows, each
// taken up to its first zero. A full row has no zero, so a row never gives more than its 40
// characters (the text is at most 80).

#include "api/qlpcapi.h"

#include <string>

namespace ondara {

std::string rawDisplayText(const QL_DISPLAY& display);

} // namespace ondara
