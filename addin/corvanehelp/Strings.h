#pragma once

// The add-in's string table.

namespace corvanehelp::strings {

inline constexpr const char* kName = "CorvaneHelp";                                   // 1
inline constexpr const char* kDescription =
    "Adds commands to Developer Studio which perform Context-sensitive Help for Corvane"; // 2
inline constexpr const char* kCommandFields =
    "\nCorvaneHelp Sample Command\nDisplays a message box\nCorvaneHelp Command";          // 3
inline constexpr const char* kNoDocument =
    "To use this Add-in, you must have a document open, with a function prototype selected."; // 4
inline constexpr const char* kNoSelection = "Could not retrieve the text selection.";  // 5
inline constexpr const char* kNoSelectedText = "Could not retrieve the selected text."; // 6

// Not in the table: the box when the help viewer cannot be used, and the viewer's texts for a
// keyword that is not in the help file.
inline constexpr const char* kViewerUnavailable = "Could not start the help viewer ";
inline constexpr const char* kKeywordNotFound = "Keyword not found";
inline constexpr const char* kHelpTitle = "Corvane Help";
inline constexpr const char* kViewerWindow = "Main";

inline constexpr const char* kCommandName = "CorvaneHelpCommand";
inline constexpr const char* kCommandMethod = "CorvaneHelpCommandMethod";

inline constexpr int kMediumGlyphs = 128;
inline constexpr int kLargeGlyphs = 129;

} // namespace corvanehelp::strings
