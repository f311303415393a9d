/*
 * Keeps the identifiers in one place, so that the class written by the registration is the same
 * one DllGetClassObject accepts.
 */
#pragma once

// The add-in's registered names and class identifiers.

namespace corvanehelp::ids {

inline constexpr const char* kProgId = "CorvaneHelp.DSAddIn.1";
inline constexpr const char* kVersionIndependentProgId = "CORVANEHELP Developer Studio Add-in";
// Must stay as it is once registered: hosts find the class through the key of this name.
inline constexpr const char* kDSAddInClsid = "{6F2C1A40-3B8D-4E57-A1C9-58D2E7B04A01}";
inline constexpr const char* kCommandsClsid = "{6F2C1A40-3B8D-4E57-A1C9-58D2E7B04A02}";
inline constexpr const char* kApplicationEventsClsid = "{6F2C1A40-3B8D-4E57-A1C9-58D2E7B04A03}";
inline constexpr const char* kDebuggerEventsClsid = "{6F2C1A40-3B8D-4E57-A1C9-58D2E7B04A04}";
inline constexpr const char* kLibid = "{6F2C1A40-3B8D-4E57-A1C9-58D2E7B04A05}";
inline constexpr const char* kTypeLibHelp = "CORVANEHELP Developer Studio Add-in";

} // namespace corvanehelp::ids
