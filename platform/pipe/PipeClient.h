#pragma once

// The client end of a named pipe, as CreateFile opens "\\.\pipe\NAME" (open existing).
//
// open() fails with FileNotFound when no live server has the name, and with PipeBusy when its one
// instance is taken by another client (or the server has disconnected one and not yet listens
// again). The pipe is in message read mode from the start.
//
// Pipes live in their creators' folders (see PipeName.h): a client looks in root's, then in its
// own user's, and believes a server only when it is the user of the folder it was found in. A
// client that expects a pipe of another account (one the outside detection process creates as
// its own user) names that account; it is looked in after root's and before the caller's own.

#include <sys/types.h>

#include <memory>
#include <string_view>

#include "platform/pipe/PipeEnd.h"

namespace platform::pipe {

enum class PipeAccess : uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

class QLPC_EXPORT PipeClient final : public PipeEnd {
public:
    static base::Result<std::shared_ptr<PipeClient>> open(std::string_view name,
                                                         PipeAccess access = PipeAccess::ReadWrite);
    static base::Result<std::shared_ptr<PipeClient>> open(std::string_view name, PipeAccess access, uid_t account);
    ~PipeClient() override;

private:
    explicit PipeClient(PipeAccess access);
};

} // namespace platform::pipe
