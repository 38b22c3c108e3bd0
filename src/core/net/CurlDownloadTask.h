#pragma once
#include "DownloadJob.h"
#include "DownloadSession.h"

#include <memory>
#include <mutex>

class CurlEngine;
class DownloadSessionCore;

// A download task. Its public methods may be called on any thread: they read a guarded copy of
// the task's state or post a command to the worker. The job that does the work lives on the
// worker thread and does not move while it runs.
class CurlDownloadTask final : public DownloadTask,
                               public DownloadJob::Host,
                               public std::enable_shared_from_this<CurlDownloadTask>
{
public:
    CurlDownloadTask(std::shared_ptr<CurlEngine> engine, std::weak_ptr<DownloadSessionCore> core,
                     QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                     std::optional<QByteArray> resumeData, DownloadTaskOptions options);
    ~CurlDownloadTask() override;

    QString taskDescription() const override;
    void setTaskDescription(const QString &description) override;
    QUrl originalUrl() const override;
    State state() const override;
    qint64 countOfBytesReceived() const override;
    qint64 countOfBytesExpectedToReceive() const override;

    void resume() override;
    void cancel() override;
    void cancelByProducingResumeData(std::function<void(std::optional<QByteArray>)> completion) override;

    // Worker thread: the session went away; stop quietly, keeping the partial file.
    void abandon();

private:
    void startOnWorker();
    void cancelOnWorker(bool keepPartial, const std::function<void(std::optional<QByteArray>)> &completion);
    void complete(const std::optional<DownloadError> &error);
    void markStopped();
    DownloadSessionDelegate *delegate() const;

    void jobProgress(qint64 delta, qint64 totalWritten, qint64 totalExpected) override;
    void jobFinishedFile(const QString &path) override;
    void jobCompleted(const std::optional<DownloadError> &error) override;
    void jobAbandoned() override;

    const std::shared_ptr<CurlEngine> engine_;
    const std::weak_ptr<DownloadSessionCore> core_;
    const QUrl url_;
    const QList<QPair<QByteArray, QByteArray>> headers_;
    const std::optional<QByteArray> resumeData_;
    const DownloadTaskOptions options_;

    mutable std::mutex mutex_; // guards the fields below it
    QString description_;
    State state_ = State::Suspended;
    qint64 received_ = 0;
    qint64 expected_ = -1;

    // Worker thread only.
    std::unique_ptr<DownloadJob> job_;
    std::optional<QByteArray> endedWith_; // the resume data of the task's end, if any
    bool started_ = false;
    bool ended_ = false;
};
