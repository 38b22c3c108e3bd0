#include "Keychain.h"

#include "BuildSettings.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <functional>

namespace {
// Runs the job in a local event loop for at most timeoutMs. A job that has not finished by
// then finishes (and deletes itself) later; the loop object goes away with this frame, so its
// connection to the job goes with it.
bool runBounded(QKeychain::Job *job, int timeoutMs,
                const std::function<void(QKeychain::Job *)> &onSuccess = {})
{
    job->setAutoDelete(true);
    QEventLoop loop;
    bool finished = false;
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *j) {
        finished = true;
        ok = j->error() == QKeychain::NoError;
        if (ok && onSuccess)
            onSuccess(j);
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && ok;
}
}

Keychain::Keychain(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{
}

Keychain Keychain::standard()
{
    return Keychain(BuildSettings::bundleId());
}

std::optional<QByteArray> Keychain::data(const QString &key) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QByteArray result;
    if (!runBounded(job, m_timeoutMs, [&result](QKeychain::Job *j) {
            result = static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData();
        }))
        return std::nullopt;
    return result;
}

bool Keychain::setData(const QByteArray &data, const QString &key) const
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setBinaryData(data);
    return runBounded(job, m_timeoutMs);
}

bool Keychain::remove(const QString &key) const
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return runBounded(job, m_timeoutMs);
}
