#pragma once

// The library's texts: its string table and the texts of its boxes.

namespace tsp::ui::text {

inline constexpr const char* kProduct = "KWX Configuration";                 // string 1
inline constexpr const char* kProviderKey = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider"; // string 14
inline constexpr const char* kLineDevice = "LineDevice";                     // string 15
inline constexpr const char* kStationHelp = "The station number is the extension of the primary appearance."; // 211
inline constexpr const char* kTimeoutHelp =
    "This is the time in ms to wait for a valid ring back signal before the TSP determines an outbound answer "
    "collision.  The call will go to the connected state."; // 212
inline constexpr const char* kMwiSetHelp = "The dial string used on this PBX to set message waiting indicators.";  // 213
inline constexpr const char* kMwiClearHelp = "The dial string used on this PBX to clear message waiting indicators."; // 214

inline constexpr const char* kBoardActiveHelp = "Note: Time is input in milliseconds with a resolution of 10 ms."; // 230
inline constexpr const char* kPauseTimeHelp = "The time in ms which elapses when a comma appears in the dial string."; // 231
inline constexpr const char* kDigitLengthHelp = "The duration of a DTMF digit."; // 232
inline constexpr const char* kInterdigitHelp = "The time in ms between DTMF digits in a dial string."; // 233
inline constexpr const char* kCallActiveHelp = "Note: Time is input in milliseconds with a resolution of 10 ms."; // 240
inline constexpr const char* kRingsNoAnswerHelp =
    "Number of rings before the TSP decides that it's ring no answer.  The call will go to the disconnected "
    "state."; // 241
inline constexpr const char* kRingsReportedHelp = "Number of rings before an incoming call is reported by the TSP."; // 242
inline constexpr const char* kAntiTalkOffHelp =
    "Minimum time in ms for DTMF to be present before being considered valid."; // 243
inline constexpr const char* kDebounceHelp =
    "Maximum length of time in ms that DTMF can be absent and come back and still be considered the same "
    "tone."; // 244
inline constexpr const char* kCallAnalysisHelp =
    "Check for Sorvex call analysis. Leave unchecked for Basic call analysis."; // 245

inline constexpr const char* kSelectToAdd = "Select an item to add from Left-Hand list.";
inline constexpr const char* kSelectToDelete = "Select an item to delete from Right-Hand list.";
inline constexpr const char* kAllToneDefined = "All Tones have been defined!";
inline constexpr const char* kAllTonesDeleted = "All Tones have been deleted!";
inline constexpr const char* kInfoCaption = "Info!";

inline constexpr const char* kSheetCaption = "Port %d %s";
inline constexpr const char* kMultipleOf = "Please enter a multiple of %ld";

inline constexpr const char* kReadingCaption = "Error Reading Settings";
inline constexpr const char* kWritingCaption = "Error Writing Settings";
inline constexpr const char* kNotInitialised =
    "TSP registry has not been initialized. Close all applications that may be using TAPI and retry.";
inline constexpr const char* kNoDevices =
    "No devices found in the TSP registry. Close all applications that may be using TAPI and retry.";
inline constexpr const char* kMissingOrCorrupt = "TSP line device %ld registry is missing or corrupt.";
inline constexpr const char* kNotWritten = "TSP line device %ld registry could not be written: %s.";
inline constexpr const char* kNoAnswer =
    "The service provider did not answer. Close all applications that may be using TAPI and retry.";

inline constexpr const char* kStationPrompt = "Enter the correct information for KWX port %d";
inline constexpr const char* kExtension = "Extension";

inline constexpr const char* kPort = "Port %d";
inline constexpr const char* kSourceInvalid = "The source port is invalid.";
inline constexpr const char* kCopyCanceled = "Copy canceled";
inline constexpr const char* kCopyError = "Copy Error";
inline constexpr const char* kReadError = "Error reading configuration for port %d";
inline constexpr const char* kWriteError = "Error writing configuration for port %d";
inline constexpr const char* kCopyComplete = "Copy Complete";
inline constexpr const char* kAllCopied = "All ports have been copied";
inline constexpr const char* kSomeNotCopied = "Some ports have not been copied";

inline constexpr const char* kAboutCaption = "About KWX";
inline constexpr const char* kCopyright = "Copyright (C) Tessaro Labs, Inc. All rights reserved.";
inline constexpr const char* kAboutPurpose = "Configuration of the Quillan 2000 TSP lines";

inline constexpr const char* kSheetIcon = ":/icon/138";
inline constexpr const char* kPageIcon = ":/icon/124";

} // namespace tsp::ui::text
