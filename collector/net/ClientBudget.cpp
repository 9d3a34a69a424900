/*
 * Counts client places against one bound, derives that bound from the open-file limit, and flags
 * only the first refusal of each burst.
 */
#include "net/ClientBudget.h"

#include <algorithm>
#include <sys/resource.h>

namespace rufwerk {

bool ClientBudget::take()
{
    if (m_inUse >= m_bound)
        return false;
    ++m_inUse;
    return true;
}

void ClientBudget::giveBack()
{
    if (m_inUse > 0)
        --m_inUse;
}

int clientBoundFor(quint64 openFiles)
{
    if (openFiles <= kReservedFileHandles)
        return 0;
    // Half of what the reserve leaves, capped: 1,024 handles give (1,024 − 512) / 2 = 256.
    return static_cast<int>(std::min<quint64>(kMaxClients, (openFiles - kReservedFileHandles) / 2));
}

int clientBoundOfThisProcess()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return clientBoundFor(1024); // the usual soft limit
    // An unlimited soft limit becomes the largest count, so the bound is kMaxClients.
    return clientBoundFor(limit.rlim_cur == RLIM_INFINITY ? ~quint64{0} : quint64{limit.rlim_cur});
}

bool RefusalBursts::refused()
{
    m_refusedSinceTick = true;
    if (m_inBurst)
        return false;
    m_inBurst = true;
    return true;
}

void RefusalBursts::tick()
{
    if (!m_refusedSinceTick)
        m_inBurst = false;
    m_refusedSinceTick = false;
}

} // namespace rufwerk
