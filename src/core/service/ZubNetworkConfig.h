#pragma once
#include <QVariantMap>

// Process-wide network settings, created on first use. GUI thread only: the shell replaces the
// common parameters once at launch and every request reads them on the same thread.
class ZubNetworkConfig
{
public:
    static ZubNetworkConfig &shared();

    // Added to every request before the caller's own parameters.
    QVariantMap commonParameters() const { return m_commonParameters; }
    void setCommonParameters(const QVariantMap &parameters) { m_commonParameters = parameters; }

    // Whether each request and its answer are written to standard output.
    bool isLogEnabled() const { return m_logEnabled; }
    void setLogEnabled(bool enabled) { m_logEnabled = enabled; }

private:
    ZubNetworkConfig() = default;
    ZubNetworkConfig(const ZubNetworkConfig &) = delete;
    ZubNetworkConfig &operator=(const ZubNetworkConfig &) = delete;

    QVariantMap m_commonParameters;
    bool m_logEnabled = true;
};
