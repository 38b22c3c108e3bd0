#pragma once
#include <QString>

// A desktop service that is not there (no bus, nobody owning the name, a refused call) is told
// once per run in one line on standard error, then kept quiet: a desktop without it is normal.
class DesktopServiceNotice
{
public:
    explicit DesktopServiceNotice(QString service)
        : m_service(std::move(service))
    {
    }

    // The first call prints "<service> unavailable: <reason>"; later ones print nothing.
    void unavailable(const QString &reason);

private:
    QString m_service;
    bool m_told = false;
};
