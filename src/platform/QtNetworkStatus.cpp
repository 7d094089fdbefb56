/*
 * Scans every interface on each call and caches nothing, so each answer reflects the interfaces at
 * that moment.
 */
#include "platform/QtNetworkStatus.h"

#include <QNetworkInterface>

namespace lanjie {

bool QtNetworkStatus::IsConnected() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (!iface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace lanjie
