#pragma once

// The board object: the information and initialisation queues of one board.

#include "driver/core/BoardInfoIRPQueue.h"
#include "driver/core/BoardInitIRPQueue.h"

namespace driver::core {

class Board {
public:
    explicit Board(BoardHandlers& handlers) : m_info(handlers), m_init(handlers) {}

    BoardInfoIRPQueue& infoQueue() { return m_info; }
    BoardInitIRPQueue& initQueue() { return m_init; }
    void CleanUp(platform::kernel::FileObject* file)
    {
        m_info.cleanUp(file);
        m_init.cleanUp(file);
    }

private:
    BoardInfoIRPQueue m_info;
    BoardInitIRPQueue m_init;
};

} // namespace driver::core
