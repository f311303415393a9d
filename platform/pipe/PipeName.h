#pragma once

// Where the process's pipes and locks live.
//
// A pipe "\\.\pipe\NAME" is a SOCK_SEQPACKET socket at $QLPC_RUNDIR/pipe/NAME; the run root is
// read at each use, so tests can point it elsewhere. Only the local machine "." is served, NAME
// is one path component (no '/' or '\'), and the socket path must fit sockaddr_un: a name that
// would not fit is refused with BufferOverflow ("The file name is too long.") instead of being
// cut short into another pipe's name.

#include <string>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::pipe {

// The local pipe namespace prefix, compared without regard to case.
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";
constexpr const char* kDefaultRunDirectory = "/run/qlpc";

// $QLPC_RUNDIR, or the default when it is unset or empty.
QLPC_EXPORT std::string runDirectory();

// The NAME of "\\.\pipe\NAME", checked: InvalidName for another prefix or an unusable NAME.
QLPC_EXPORT base::Result<std::string> pipeLeafName(std::string_view pipeName);

// The socket path the pipe maps to under the current run root.
QLPC_EXPORT base::Result<std::string> pipeSocketPath(std::string_view pipeName);

namespace detail {

// A NAME usable as one file name: not empty, not "." or "..", no '/', '\' or NUL.
bool isPlainLeafName(std::string_view leaf);

// $QLPC_RUNDIR/<sub>, made (with the run root) when missing. Shared by users like /tmp: anyone
// may add an entry, only its owner may remove it.
base::Result<std::string> runSubdirectory(std::string_view sub);

// Opens (creating when missing) a lock file for flock(). Opening before creating keeps working in
// a sticky folder where another user made the file first.
base::Result<int> openLockFile(const std::string& path);

} // namespace detail

} // namespace platform::pipe
