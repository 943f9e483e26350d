/*
 * Answers whether the machine is online. A check set through SetOnlineCheck is used first.
 * Otherwise the network-information backend's reachability is used, and the interfaces are scanned
 * when there is no backend or it reports Unknown. The backend is loaded at most once per run,
 * guarded by g_backendTried.
 */
#include "platform/Online.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

#include <utility>

namespace {

platform::OnlineCheckFn g_check;
bool g_backendTried = false;

bool interfaceIsUp() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto f = i.flags();
        // Loopback is skipped, so a machine with only loopback up counts as offline.
        if (f.testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (f.testFlag(QNetworkInterface::IsUp) && f.testFlag(QNetworkInterface::IsRunning) &&
            !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

namespace MiscFuncs {

bool IsOnline() { return g_check ? g_check() : platform::SystemIsOnline(); }

}  // namespace MiscFuncs

namespace platform {

bool SystemIsOnline() {
    // Loading a backend means looking for plugins: once per run is enough.
    if (!g_backendTried) {
        g_backendTried = true;
        if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    }
    if (const QNetworkInformation* info = QNetworkInformation::instance()) {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected: return false;
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online: return true;
        // Unknown falls through to the interface scan below, as does having no backend at all.
        case QNetworkInformation::Reachability::Unknown: break;
        }
    }
    return interfaceIsUp();
}

void SetOnlineCheck(OnlineCheckFn check) { g_check = std::move(check); }

}  // namespace platform
