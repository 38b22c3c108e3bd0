/*
 * Reduces the desktop's reachability levels to a yes or no, read once at construction and then
 * followed through the backend's change signal.
 */
#include "NetworkReachability.h"

#include "platform/LineOutput.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

NetworkReachability::NetworkReachability(QObject *parent)
    : QObject(parent)
{
    // Loaded once per process; a second call answers from the loaded one.
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"_s) || !QNetworkInformation::instance()) {
        LineOutput::printLine(
            u"The network's state is not known (no NetworkManager): failures are retried as always"_s);
        // The defaults stay: not known, but reachable, and with nothing connected reachableChanged
        // is never emitted.
        return;
    }
    m_known = true;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &NetworkReachability::update);
    m_reachable = QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
    LineOutput::printLine(m_reachable ? u"The desktop reports a network"_s : u"The desktop reports no network"_s);
}

void NetworkReachability::update()
{
    const bool reachable = QNetworkInformation::instance()->reachability()
        != QNetworkInformation::Reachability::Disconnected;
    // A change between two levels other than Disconnected, such as Local to Online, ends here.
    if (reachable == m_reachable)
        return;
    // Stored before the signal, so a slot that calls isReachable() reads the new state.
    m_reachable = reachable;
    LineOutput::printLine(reachable ? u"The desktop reports a network"_s : u"The desktop reports no network"_s);
    emit reachableChanged(reachable);
}
