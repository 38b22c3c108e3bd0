/*
 * Applies the common request parameters and queues requests that arrive while they are held;
 * setCommonParameters releases the queue in arrival order.
 */
#include "ZubNetworkConfig.h"

#include <utility>

ZubNetworkConfig &ZubNetworkConfig::shared()
{
    static ZubNetworkConfig config;
    return config;
}

void ZubNetworkConfig::setCommonParameters(const QVariantMap &parameters)
{
    m_commonParameters = parameters;
    // Cleared before the loop, so a request that calls whenReady during the release runs at once.
    m_held = false;
    // A request sent from here may queue another: take the list first.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &request : waiting) {
        // A null `context` alone could mean destroyed or never given; hasContext tells the two
        // apart.
        if (!request.hasContext || request.context)
            request.send();
    }
}

void ZubNetworkConfig::whenReady(QObject *context, std::function<void()> send)
{
    if (!m_held) {
        send();
        return;
    }
    m_waiting.append(Waiting{context != nullptr, context, std::move(send)});
}
