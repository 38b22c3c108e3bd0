/*
 * Gives a test function a download session over a temporary folder and owns the parts whose
 * lifetimes must nest: folder, recording delegate, session, kept tasks. open() builds them in that
 * order, start() and resume() hand tasks to the session and keep them, the wait functions poll
 * what the delegate recorded or the task counted, and close() takes it all down. The configuration
 * outlives a single session, so reopenSession() builds the next one from the same settings plus
 * its changes.
 */
#include "SessionFixture.h"

#include <QTest>

#include <mutex>

using namespace Qt::StringLiterals;

bool SessionFixture::open()
{
    m_work = std::make_unique<QTemporaryDir>();
    if (!m_work->isValid())
        return false;
    m_delegate = std::make_unique<RecordingDelegate>();
    // Back to the defaults, so that settings an earlier test changed through reopenSession() do
    // not carry over.
    m_configuration = DownloadSessionConfiguration{};
    m_configuration.workDirectory = m_work->filePath(u"partials"_s);
    // The disk's reserve would make a body of unknown length depend on the machine's free space;
    // the tests of that reserve set their own.
    m_configuration.bounds.diskReserveBytes = 0;
    m_configuration.bounds.diskReservePercent = 0.0;
    m_session = DownloadSession::create(m_configuration, m_delegate.get());
    return true;
}

void SessionFixture::endSession()
{
    m_session.reset();
}

void SessionFixture::reopenSession(const std::function<void(DownloadSessionConfiguration &)> &configure)
{
    m_session.reset(); // the old one ends before the new one takes over its folder
    if (configure)
        configure(m_configuration);
    m_session = DownloadSession::create(m_configuration, m_delegate.get());
}

bool SessionFixture::close(QString *why)
{
    m_session.reset();
    // No delegate means that open() stopped at the folder; there are no calls to judge then, and
    // the result is true.
    const bool wellFormed = !m_delegate || m_delegate->callsWellFormed(why);
    m_keep.clear();
    m_delegate.reset();
    m_work.reset();
    return wellFormed;
}

std::shared_ptr<DownloadTask> SessionFixture::start(std::shared_ptr<DownloadTask> task, const QString &description)
{
    // Named before it runs, since the name of its partial file is derived from the description.
    task->setTaskDescription(description);
    task->resume();
    m_keep.push_back(task);
    return task;
}

std::shared_ptr<DownloadTask> SessionFixture::start(const QUrl &url, const QString &description)
{
    HttpRequest request;
    request.url = url;
    return start(m_session->downloadTask(request), description);
}

std::shared_ptr<DownloadTask> SessionFixture::resume(const QByteArray &resumeData, const QUrl &freshUrl,
                                                     const QString &description)
{
    return start(m_session->downloadTaskWithResumeData(resumeData, freshUrl), description);
}

bool SessionFixture::waitDone(const std::shared_ptr<DownloadTask> &task) const
{
    return QTest::qWaitFor([&] { return m_delegate->completion(task.get()).has_value(); }, 60000);
}

bool SessionFixture::waitBytes(const std::shared_ptr<DownloadTask> &task, qint64 bytes) const
{
    // At least, not exactly: with 0 bytes the first look already succeeds, which lets
    // cancelForResumeData() work on a task that has ended.
    return QTest::qWaitFor([&] { return task->countOfBytesReceived() >= bytes; }, 60000);
}

std::optional<QByteArray> SessionFixture::cancelForResumeData(const std::shared_ptr<DownloadTask> &task,
                                                              qint64 bytes) const
{
    if (!waitBytes(task, bytes))
        return std::nullopt;
    // The answer comes on the engine's thread, maybe after this function gave up waiting.
    struct Answer
    {
        std::mutex mutex;
        bool called = false;
        std::optional<QByteArray> data;
    };
    auto answer = std::make_shared<Answer>();
    task->cancelByProducingResumeData([answer](std::optional<QByteArray> data) {
        std::lock_guard lock(answer->mutex);
        answer->called = true;
        answer->data = std::move(data);
    });
    const bool ended = QTest::qWaitFor(
        [&] {
            std::lock_guard lock(answer->mutex);
            // The two signs arrive separately, so a caller that reads the completion right after
            // the data needs both to be there.
            return answer->called && m_delegate->completion(task.get()).has_value();
        },
        60000);
    if (!ended)
        return std::nullopt;
    std::lock_guard lock(answer->mutex);
    return answer->data;
}
