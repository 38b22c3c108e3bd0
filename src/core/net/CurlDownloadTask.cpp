#include "CurlDownloadTask.h"

#include "CurlEngine.h"
#include "DownloadSessionCore.h"

using namespace Qt::Literals::StringLiterals;

CurlDownloadTask::CurlDownloadTask(std::shared_ptr<CurlEngine> engine, std::weak_ptr<DownloadSessionCore> core,
                                   QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                   std::optional<QByteArray> resumeData, DownloadTaskOptions options)
    : engine_(std::move(engine))
    , core_(std::move(core))
    , url_(std::move(url))
    , headers_(std::move(headers))
    , resumeData_(std::move(resumeData))
    , options_(std::move(options))
{
}

CurlDownloadTask::~CurlDownloadTask() = default;

QString CurlDownloadTask::taskDescription() const
{
    std::lock_guard lock(mutex_);
    return description_;
}

void CurlDownloadTask::setTaskDescription(const QString &description)
{
    std::lock_guard lock(mutex_);
    description_ = description;
}

QUrl CurlDownloadTask::originalUrl() const
{
    return url_;
}

DownloadTask::State CurlDownloadTask::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

qint64 CurlDownloadTask::countOfBytesReceived() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

qint64 CurlDownloadTask::countOfBytesExpectedToReceive() const
{
    std::lock_guard lock(mutex_);
    return expected_;
}

void CurlDownloadTask::resume()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Suspended)
            return;
        state_ = State::Running;
    }
    if (!engine_->post([self = shared_from_this()] { self->startOnWorker(); }))
        markStopped(); // the engine has stopped: nothing will run
}

void CurlDownloadTask::cancel()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Completed)
            return;
        state_ = State::Canceling;
    }
    if (!engine_->post([self = shared_from_this()] { self->cancelOnWorker(false, {}); }))
        markStopped();
}

void CurlDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<QByteArray>)> completion)
{
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Completed)
            state_ = State::Canceling;
    }
    const bool posted = engine_->post([self = shared_from_this(), completion] {
        self->cancelOnWorker(true, completion);
    });
    if (!posted) {
        markStopped();
        if (completion)
            completion(std::nullopt); // the engine has stopped; the journal still holds the progress
    }
}

void CurlDownloadTask::markStopped()
{
    std::lock_guard lock(mutex_);
    state_ = State::Completed;
}

DownloadSessionDelegate *CurlDownloadTask::delegate() const
{
    const auto core = core_.lock();
    return core ? core->delegate() : nullptr;
}

void CurlDownloadTask::startOnWorker()
{
    if (started_ || ended_)
        return;
    started_ = true;
    const auto core = core_.lock();
    if (!core || core->isDetached()) {
        ended_ = true;
        std::lock_guard lock(mutex_);
        state_ = State::Completed;
        return;
    }
    DownloadJob::Parameters parameters;
    parameters.url = url_;
    parameters.headers = headers_;
    parameters.resumeData = resumeData_;
    parameters.description = taskDescription();
    parameters.idleTimeoutSeconds = core->idleTimeoutSeconds();
    parameters.partialFolder = options_.partialFolder;
    parameters.expectedSize = options_.expectedSize;
    job_ = std::make_unique<DownloadJob>(*engine_, core->store(), *this, std::move(parameters));
    job_->start();
}

void CurlDownloadTask::cancelOnWorker(bool keepPartial,
                                      const std::function<void(std::optional<QByteArray>)> &completion)
{
    if (ended_) {
        // A second pause, or a pause after a failure, must not lose what the end kept.
        if (completion)
            completion(endedWith_);
        return;
    }
    std::optional<QByteArray> data;
    if (job_) {
        data = job_->cancel(keepPartial);
    } else if (keepPartial) {
        // Never started: whatever it was given is still all there is.
        data = resumeData_;
    }
    started_ = true;
    ended_ = true;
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
    ended_ = true;
    endedWith_ = error ? error->resumeData : std::nullopt;
    {
        std::lock_guard lock(mutex_);
        state_ = State::Completed;
    }
    const auto core = core_.lock();
    if (core)
        core->removeTask(this);
    if (DownloadSessionDelegate *d = core ? core->delegate() : nullptr)
        d->didComplete(*this, error);
    // job_ stays until the task goes: this may run inside one of the job's own calls, and an
    // ended job holds no transfer and no open file.
}

void CurlDownloadTask::abandon()
{
    if (job_)
        job_->abandon();
    ended_ = true;
    started_ = true;
    std::lock_guard lock(mutex_);
    state_ = State::Completed;
}

void CurlDownloadTask::jobProgress(qint64 delta, qint64 totalWritten, qint64 totalExpected)
{
    {
        std::lock_guard lock(mutex_);
        received_ = totalWritten;
        expected_ = totalExpected;
    }
    if (delta == 0)
        return;
    if (DownloadSessionDelegate *d = delegate())
        d->didWriteData(*this, delta, totalWritten, totalExpected);
}

void CurlDownloadTask::jobFinishedFile(const QString &path)
{
    if (DownloadSessionDelegate *d = delegate())
        d->didFinishDownloading(*this, path);
}

void CurlDownloadTask::jobCompleted(const std::optional<DownloadError> &error)
{
    complete(error);
}

void CurlDownloadTask::jobAbandoned()
{
    ended_ = true;
    std::lock_guard lock(mutex_);
    state_ = State::Completed;
}
