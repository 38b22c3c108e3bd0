#pragma once
#include <QObject>

// What the desktop says of the network, through QNetworkInformation's "networkmanager" backend
// (the system bus's NetworkManager). Where that backend cannot be loaded nothing is known and the
// network counts as there. Only "disconnected" counts as no network: a local or captive one
// may still reach the service. GUI thread.
class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    explicit NetworkReachability(QObject *parent = nullptr);

    // The backend is loaded: isReachable() says what the desktop says.
    bool isKnown() const { return m_known; }
    bool isReachable() const { return m_reachable; }

signals:
    // isReachable() changed.
    void reachableChanged(bool reachable);

private:
    void update();

    bool m_known = false;
    bool m_reachable = true;
};
