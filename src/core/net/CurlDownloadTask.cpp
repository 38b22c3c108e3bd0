/*
 * Turns calls from any thread into steps on the engine's worker, and the job's callbacks into
 * delegate calls. resume() and the two cancels change the guarded state first, then post a closure
 * that keeps the task alive until it has run. On the worker, startOnWorker() builds the job and
 * cancelOnWorker() ends it; an end that is reported goes through complete(). The worker's own
 * m_started and m_ended decide what may still run, while m_state is what callers see.
 */
#include "CurlDownloadTask.h"

#include "CurlEngine.h"
#include "SessionWorkerState.h"

using namespace Qt::StringLiterals;

CurlDownloadTask::CurlDownloadTask(std::shared_ptr<CurlEngine> engine, std::weak_ptr<SessionWorkerState> workerState,
                                   QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                   std::optional<QByteArray> resumeData, DownloadTaskOptions options)
    : m_engine(std::move(engine))
    , m_workerState(std::move(workerState))
    , m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_resumeData(std::move(resumeData))
    , m_options(std::move(options))
{
}

CurlDownloadTask::~CurlDownloadTask() = default;

QString CurlDownloadTask::taskDescription() const
{
    std::lock_guard lock(m_mutex);
    return m_description;
}

void CurlDownloadTask::setTaskDescription(const QString &description)
{
    std::lock_guard lock(m_mutex);
    m_description = description;
}

QUrl CurlDownloadTask::originalUrl() const
{
    return m_url;
}

DownloadTask::State CurlDownloadTask::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

qint64 CurlDownloadTask::countOfBytesReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

qint64 CurlDownloadTask::countOfBytesExpectedToReceive() const
{
    std::lock_guard lock(m_mutex);
    return m_expected;
}

void CurlDownloadTask::resume()
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first call gets past this: a second finds Running, and one after a cancel finds
        // Canceling or Completed, so the start is posted at most once.
        if (m_state != State::Suspended)
            return;
        m_state = State::Running;
    }
    if (!m_engine->post([self = shared_from_this()] { self->startOnWorker(); }))
        markStopped(); // the engine has stopped: nothing will run
}

void CurlDownloadTask::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Completed)
            return;
        m_state = State::Canceling;
    }
    if (!m_engine->post([self = shared_from_this()] { self->cancelOnWorker(false, {}); }))
        markStopped();
}

void CurlDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<QByteArray>)> completion)
{
    {
        std::lock_guard lock(m_mutex);
        // Unlike cancel(), a completed task still posts: the caller waits for an answer, and
        // cancelOnWorker() gives it the resume data kept at the end.
        if (m_state != State::Completed)
            m_state = State::Canceling;
    }
    const bool posted = m_engine->post(
        [self = shared_from_this(), completion] { self->cancelOnWorker(true, completion); });
    // Here the completion runs on the caller's thread, before this method returns; otherwise it
    // runs on the worker.
    if (!posted) {
        markStopped();
        if (completion)
            completion(std::nullopt); // the engine has stopped; the journal still holds the progress
    }
}

void CurlDownloadTask::markStopped()
{
    std::lock_guard lock(m_mutex);
    m_state = State::Completed;
}

DownloadSessionDelegate *CurlDownloadTask::delegate() const
{
    const auto workerState = m_workerState.lock();
    return workerState ? workerState->delegate() : nullptr;
}

void CurlDownloadTask::startOnWorker()
{
    // Another thread's cancel can be posted between resume()'s state change and its post. It then
    // runs first, and this start must find the task ended.
    if (m_started || m_ended)
        return;
    m_started = true;
    const auto workerState = m_workerState.lock();
    // Without a live session the task ends silently: no job is built and complete() is not called.
    if (!workerState || workerState->isDetached()) {
        m_ended = true;
        std::lock_guard lock(m_mutex);
        m_state = State::Completed;
        return;
    }
    DownloadJob::Parameters parameters;
    parameters.url = m_url;
    parameters.headers = m_headers;
    parameters.resumeData = m_resumeData;
    // A snapshot: a later setTaskDescription() does not reach the parameters. The getter takes
    // m_mutex itself, so the lock must not be held here.
    parameters.description = taskDescription();
    parameters.idleTimeoutSeconds = workerState->idleTimeoutSeconds();
    parameters.bounds = workerState->bounds();
    parameters.partialFolder = m_options.partialFolder;
    parameters.expectedSize = m_options.expectedSize;
    m_job = std::make_unique<DownloadJob>(*m_engine, workerState->store(), *this, std::move(parameters));
    m_job->start();
}

// Answers the completion first and reports the cancel to the delegate second. With keepPartial
// false, a task that never started gives no resume data, even if it was created with some.
void CurlDownloadTask::cancelOnWorker(bool keepPartial,
                                      const std::function<void(std::optional<QByteArray>)> &completion)
{
    if (m_ended) {
        // A second pause, or a pause after a failure, must not lose what the end kept.
        if (completion)
            completion(m_endedWith);
        return;
    }
    std::optional<QByteArray> data;
    if (m_job) {
        data = m_job->cancel(keepPartial);
    } else if (keepPartial) {
        // Never started: whatever it was given is still all there is.
        data = m_resumeData;
    }
    m_started = true;
    m_ended = true;
    if (completion)
        completion(data);
    DownloadError cancelled;
    cancelled.kind = DownloadError::Kind::Cancelled;
    cancelled.description = u"cancelled"_s;
    cancelled.resumeData = data;
    complete(cancelled);
}

void CurlDownloadTask::complete(const std::optional<DownloadError> &error)
{
    const auto self = shared_from_this(); // the session's list may hold the last reference
    m_ended = true;
    // After a failure that carried resume data, a later cancelByProducingResumeData() gets that
    // data; after a success it gets nothing.
    m_endedWith = error ? error->resumeData : std::nullopt;
    {
        // Released before the delegate is called: a delegate that asks for state() would otherwise
        // lock the same non-recursive mutex again.
        std::lock_guard lock(m_mutex);
        m_state = State::Completed;
    }
    const auto workerState = m_workerState.lock();
    if (workerState)
        workerState->removeTask(this);
    if (DownloadSessionDelegate *d = workerState ? workerState->delegate() : nullptr)
        d->didComplete(*this, error);
    // m_job stays until the task goes: this may run inside one of the job's own calls, and an
    // ended job holds no transfer and no open file.
}

void CurlDownloadTask::abandon()
{
    // Skips complete(), so the delegate hears nothing and the session's list is left alone. The
    // flags below turn a start or cancel still queued into a no-op, though a waiting completion is
    // still answered.
    if (m_job)
        m_job->abandon();
    m_ended = true;
    m_started = true;
    std::lock_guard lock(m_mutex);
    m_state = State::Completed;
}

void CurlDownloadTask::jobProgress(qint64 delta, qint64 totalWritten, qint64 totalExpected)
{
    {
        std::lock_guard lock(m_mutex);
        m_received = totalWritten;
        m_expected = totalExpected;
    }
    // A zero delta only refreshes the counters: (0, 4096, 10000) sets received and expected
    // without a delegate call, while (512, 4608, 10000) also reports the 512 new bytes.
    if (delta == 0)
        return;
    if (DownloadSessionDelegate *d = delegate())
        d->didWriteData(*this, delta, totalWritten, totalExpected);
}

void CurlDownloadTask::jobFinishedFile(const QString &path, int folder, const QString &name)
{
    // The state is left as it is: a finished file does not end the task, jobCompleted() does.
    if (DownloadSessionDelegate *d = delegate())
        d->didFinishDownloadingInFolder(*this, path, folder, name);
}

void CurlDownloadTask::jobCompleted(const std::optional<DownloadError> &error)
{
    complete(error);
}

void CurlDownloadTask::jobAbandoned()
{
    // A silent end started by the job: later calls find the task ended, and no delegate call is
    // made.
    m_ended = true;
    std::lock_guard lock(m_mutex);
    m_state = State::Completed;
}
