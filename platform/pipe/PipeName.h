#pragma once

// Where the process's pipes and locks live.
//
// A pipe "\\.\pipe\NAME" is a SOCK_SEQPACKET socket at $QLPC_RUNDIR/pipe/<UID>/NAME, in the
// folder of the user who created it (UID, in decimal), which that user owns and nobody else may
// write; a client looks for the name in root's folder, then in its own, and talks only to a
// server of that folder's user. Locks live the same way, in folders only their user may open.
// The shared folders (pipe/, pipe-locks/, lock/) are open to every user like /tmp, so another
// user may take the name "<UID>" first: the user then makes "<UID>.XXXXXX" (a name nobody can
// guess) instead. A user's folders are every "<UID>" and "<UID>.*" that is a real folder of that
// user which nobody else may write, in name order; locks are taken in every one of them, so two
// processes of one user never both hold a name, and clients try each of them.
// The run root is read at each use, so tests can point it elsewhere. Only the local machine "." is served, NAME
// is one path component (no '/' or '\'), and the socket path must fit sockaddr_un: a name that
// would not fit is refused with BufferOverflow ("The file name is too long.") instead of being
// cut short into another pipe's name.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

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

// The socket path the pipe maps to under the current run root when `owner` (the calling
// process's user by default) creates it: in the first of the user's folders, or "<UID>" when
// the user has none yet.
QLPC_EXPORT base::Result<std::string> pipeSocketPath(std::string_view pipeName);
QLPC_EXPORT base::Result<std::string> pipeSocketPath(std::string_view pipeName, uid_t owner);

namespace detail {

// A NAME usable as one file name: not empty, not "." or "..", no '/', '\' or NUL.
bool isPlainLeafName(std::string_view leaf);

// The folders of `owner` under $QLPC_RUNDIR/<sub>, in name order ("<UID>" first): "<UID>" and
// "<UID>.*" that are real folders (not links) of that user which nobody else may write. None
// when there are none (or no shared folder).
std::vector<std::string> accountFolders(std::string_view sub, uid_t owner);

// The calling user's folders under <sub>, one made with `mode` (with the run root and <sub>,
// which is shared like /tmp) when there is none: "<UID>", or, when somebody else holds that
// name, "<UID>.XXXXXX".
base::Result<std::vector<std::string>> ownFolders(std::string_view sub, mode_t mode);

// Takes the exclusive flock() of NAME in every one of the caller's folders under <sub>, never
// waiting on a holder: Busy while another holds it (in any of them). The descriptors keep it.
base::Result<std::vector<int>> lockInEveryFolder(std::string_view sub, mode_t mode, std::string_view name);

// Opens (creating when missing) a lock file for flock() in such a folder: never through a link,
// never blocking, and only a regular file of the calling user.
base::Result<int> openLockFile(const std::string& path);

} // namespace detail

} // namespace platform::pipe
