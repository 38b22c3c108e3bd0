#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// Data kept in the system credential store under a key for a service name. Every call waits
// at most timeoutMs (a locked store may wait on a password prompt forever); a missing, locked
// or failing store counts as "no data".
class Keychain
{
public:
    explicit Keychain(QString service, int timeoutMs = 3000);
    // The instance for the application's bundle identifier.
    static Keychain standard();

    std::optional<QByteArray> data(const QString &key) const;
    bool setData(const QByteArray &data, const QString &key) const;
    bool remove(const QString &key) const;

    QString service() const { return m_service; }

private:
    QString m_service;
    int m_timeoutMs;
};
