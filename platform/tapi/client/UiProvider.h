#pragma once

// The configuration calls of libtapi32: the provider's UI library, named by the provider in the
// server, is loaded in the calling process (and kept until the process ends) and its TUISPI_
// function runs on the calling thread with the relay callback, which hands the generic dialog
// data block to the provider in the server synchronously and copies it back.

#include "platform/tapi/Tapi.h"
#include "platform/tapi/Tuispi.h"

namespace platform::tapi::client {

// How long the relay waits for the provider's answer.
inline constexpr int kRelayTimeoutSeconds = 60;

// The relay callback handed to every TUISPI_ function.
LONG relayCallback(DWORD_PTR objectId, DWORD objectType, LPVOID block, DWORD size);

} // namespace platform::tapi::client
