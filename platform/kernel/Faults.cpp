#include "platform/kernel/Faults.h"

namespace platform::kernel {

void FaultPoint::failNext(uint32_t count, uint32_t skip)
{
    m_skip.store(skip);
    m_remaining.store(count);
}

void FaultPoint::reset()
{
    m_skip.store(0);
    m_remaining.store(0);
    m_failures.store(0);
}

bool FaultPoint::shouldFail()
{
    uint32_t skip = m_skip.load();
    while (skip > 0) {
        if (m_skip.compare_exchange_weak(skip, skip - 1))
            return false;
    }
    uint32_t remaining = m_remaining.load();
    while (remaining > 0) {
        if (m_remaining.compare_exchange_weak(remaining, remaining - 1)) {
            ++m_failures;
            return true;
        }
    }
    return false;
}

void Faults::resetAll()
{
    for (FaultPoint* point : {&pool, &workItem, &pciFind, &pciConfig, &pciResources, &pciAssign, &pciMap,
                              &interruptConnect})
        point->reset();
}

Faults& faults()
{
    static Faults instance;
    return instance;
}

} // namespace platform::kernel
