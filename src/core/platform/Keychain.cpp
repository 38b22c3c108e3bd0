#include "Keychain.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
// What one call learns. Shared between the caller and the keychain thread: a caller that
// gave up may already be gone when the job finishes.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ok = false;
    bool notFound = false;
    bool noBackend = false;
    QByteArray data;
};

// The library reports a store missing from the bus as an ordinary failure ("not provided by
// any .service files"): ask the bus whether any store's name is owned or can be started. No
// bus, or no answer, tells nothing. Keychain thread: blocks it for the bus's answers.
bool noStoreOnTheBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    const QStringList stores{u"org.freedesktop.secrets"_s, u"org.kde.kwalletd6"_s, u"org.kde.kwalletd5"_s,
                             u"org.kde.kwalletd"_s};
    for (const QString &name : stores) {
        const QDBusReply<bool> owned = daemon->isServiceRegistered(name);
        if (!owned.isValid() || owned.value())
            return false;
    }
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    if (!startable.isValid())
        return false;
    for (const QString &name : stores) {
        if (startable.value().contains(name))
            return false;
    }
    return true;
}

enum class Operation {
    Read,
    Write,
    Remove
};

// QtKeychain keeps one process-wide, unsynchronised job queue, and libsecret answers on the
// GLib context of the thread that asked. So every job is created, run and deleted on this one
// thread; callers on any thread only wait for its answer, with a time limit, and never spin
// their own event loop (no re-entrancy on the GUI thread).
class KeychainThread
{
public:
    static KeychainThread &instance()
    {
        static KeychainThread keychainThread;
        return keychainThread;
    }

    // Queues the job; false when there is no thread to run it (no application, or shut down).
    bool submit(Operation operation, const QString &service, const QString &key, const QByteArray &data,
                const std::shared_ptr<Outcome> &outcome)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread && !start())
            return false;
        return QMetaObject::invokeMethod(
            m_context, [=] { run(operation, service, key, data, outcome); }, Qt::QueuedConnection);
    }

    ~KeychainThread() { stop(); }

private:
    KeychainThread() = default;

    bool start()
    {
        if (m_stopped || !QCoreApplication::instance())
            return false;
        m_thread = new QThread;
        m_thread->setObjectName(u"keychain"_s);
        m_context = new QObject;
        m_context->moveToThread(m_thread);
        m_thread->start();
        // Stop before the application object goes away; a job that never answers must not
        // keep the process from exiting.
        qAddPostRoutine([] { KeychainThread::instance().stop(); });
        return true;
    }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (!m_thread)
            return;
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(2000))) {
            delete m_context;
            delete m_thread;
        }
        // Otherwise a job is stuck inside the store's library: leave the thread to the exit.
        m_context = nullptr;
        m_thread = nullptr;
    }

    static void run(Operation operation, const QString &service, const QString &key, const QByteArray &data,
                    const std::shared_ptr<Outcome> &outcome)
    {
        QKeychain::Job *job = nullptr;
        switch (operation) {
        case Operation::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Operation::Write: {
            auto *write = new QKeychain::WritePasswordJob(service);
            write->setBinaryData(data);
            job = write;
            break;
        }
        case Operation::Remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        // Never fall back to a plain-text file: no store means no data.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome, operation](QKeychain::Job *j) {
            std::lock_guard lock(outcome->mutex);
            outcome->ok = j->error() == QKeychain::NoError;
            outcome->notFound = j->error() == QKeychain::EntryNotFound;
            outcome->noBackend = j->error() == QKeychain::NoBackendAvailable
                || (j->error() == QKeychain::OtherError && noStoreOnTheBus());
            if (outcome->ok && operation == Operation::Read)
                outcome->data = static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData();
            outcome->done = true;
            outcome->condition.notify_all();
        });
        job->start();
    }

    std::mutex m_mutex;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    bool m_stopped = false;
};

struct Result
{
    bool ok = false;
    bool notFound = false;
    bool noBackend = false;
    QByteArray data;
};

Result perform(Operation operation, const QString &service, const QString &key, const QByteArray &data, int timeoutMs)
{
    auto outcome = std::make_shared<Outcome>();
    if (!KeychainThread::instance().submit(operation, service, key, data, outcome))
        return {};
    std::unique_lock lock(outcome->mutex);
    // A job that answers after the deadline changes nothing the caller sees.
    if (!outcome->condition.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                     [&] { return outcome->done; }))
        return {};
    return Result{outcome->ok, outcome->notFound, outcome->noBackend, outcome->data};
}
}

Keychain::Keychain(QString service, int timeoutMs)
    : m_service(std::move(service))
    , m_timeoutMs(timeoutMs)
{
}

Keychain Keychain::standard()
{
    return Keychain(BuildSettings::bundleId());
}

Keychain::Read Keychain::read(const QString &key) const
{
    Result result = perform(Operation::Read, m_service, key, {}, m_timeoutMs);
    if (result.ok)
        return Read{Read::Status::Found, std::move(result.data)};
    if (result.notFound)
        return Read{Read::Status::NotFound, {}};
    return Read{result.noBackend ? Read::Status::NoBackend : Read::Status::Failed, {}};
}

std::optional<QByteArray> Keychain::data(const QString &key) const
{
    Read result = read(key);
    if (result.status != Read::Status::Found)
        return std::nullopt;
    return std::move(result.data);
}

bool Keychain::setData(const QByteArray &data, const QString &key) const
{
    return perform(Operation::Write, m_service, key, data, m_timeoutMs).ok;
}

bool Keychain::remove(const QString &key) const
{
    return perform(Operation::Remove, m_service, key, {}, m_timeoutMs).ok;
}
