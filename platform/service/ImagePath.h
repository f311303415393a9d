#pragma once

// A service's ImagePath: a program with its arguments in the system's command-line form, the
// program written as the system writes paths ("%QLPCPATH%\bin\qlpcload.exe").

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::service {

// Replaces each %NAME% by the environment variable's value; a reference to a variable that is
// not set, and a lone %, stay as written (as the system's expansion leaves them).
QLPC_EXPORT std::string expandEnvironment(std::string_view text);

// Splits a command line by the system's rules: blanks separate arguments, double quotes group
// them, 2n backslashes before a quote give n and the quote toggles, 2n+1 give n and a literal
// quote, other backslashes are literal. InvalidParameter for a line without a program.
QLPC_EXPORT base::Result<std::vector<std::string>> splitCommandLine(std::string_view line);

// The file to run for the program as written: backslashes become '/', a ".exe" suffix is
// dropped when only the bare name exists, and a name without a folder is looked for in
// $QLPCPATH/bin and then along PATH. FileNotFound when there is nothing executable.
QLPC_EXPORT base::Result<std::string> resolveProgram(std::string_view program);

} // namespace platform::service
