#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// Data kept in the system credential store under a key for a service name. Every call waits
// at most timeoutMs (a locked store may wait on a password prompt forever). Blocks the calling
// thread: keep waits of a store that may hang off the GUI thread.
class Keychain
{
public:
    explicit Keychain(QString service, int timeoutMs = 3000);
    // The instance for the application's bundle identifier.
    static Keychain standard();

    struct Read
    {
        enum class Status {
            Found,
            NotFound,  // the store answered that there is no such item
            NoBackend, // the session bus answered that no store runs there, nor can be started
            Failed,    // no answer in time, no bus, locked, refused: nothing is known
        };
        Status status = Status::Failed;
        QByteArray data;
    };
    Read read(const QString &key) const;
    // The data when it was found; none when absent or unknown.
    std::optional<QByteArray> data(const QString &key) const;
    bool setData(const QByteArray &data, const QString &key) const;
    bool remove(const QString &key) const;

    QString service() const { return m_service; }

private:
    QString m_service;
    int m_timeoutMs;
};
