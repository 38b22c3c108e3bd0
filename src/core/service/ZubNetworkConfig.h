#pragma once
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QObject;

// Process-wide network settings, created on first use. GUI thread only: the shell replaces the
// common parameters once at launch and every request reads them on the same thread.
class ZubNetworkConfig
{
public:
    static ZubNetworkConfig &shared();

    // Added to every request before the caller's own parameters.
    QVariantMap commonParameters() const { return m_commonParameters; }
    // Also lets the requests go that waited for them.
    void setCommonParameters(const QVariantMap &parameters);

    // Until the next setCommonParameters, requests wait: the launch is still reading the
    // device identifier, which the shell bounds in time.
    void holdRequests() { m_held = true; }
    bool isHoldingRequests() const { return m_held; }
    // Runs `send` now, or once the common parameters are set; then not at all when `context`
    // (if one was given) is gone.
    void whenReady(QObject *context, std::function<void()> send);

    // Whether each request and its answer are written to standard output.
    bool isLogEnabled() const { return m_logEnabled; }
    void setLogEnabled(bool enabled) { m_logEnabled = enabled; }

private:
    ZubNetworkConfig() = default;
    ZubNetworkConfig(const ZubNetworkConfig &) = delete;
    ZubNetworkConfig &operator=(const ZubNetworkConfig &) = delete;

    struct Waiting
    {
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> send;
    };

    QVariantMap m_commonParameters;
    bool m_logEnabled = true;
    bool m_held = false;
    QList<Waiting> m_waiting;
};
