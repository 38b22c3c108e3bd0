#pragma once
#include "DownloadJob.h"
#include "DownloadSession.h"

#include <memory>
#include <mutex>

class CurlEngine;
class SessionWorkerState;

// A download task. Its public methods may be called on any thread: they read a guarded copy of
// the task's state or post a command to the worker. The job that does the work lives on the
// worker thread and does not move while it runs.
class CurlDownloadTask final
    : public DownloadTask
    , public DownloadJob::Host
    , public std::enable_shared_from_this<CurlDownloadTask>
{
public:
    CurlDownloadTask(std::shared_ptr<CurlEngine> engine, std::weak_ptr<SessionWorkerState> workerState, QUrl url,
                     QList<QPair<QByteArray, QByteArray>> headers, std::optional<QByteArray> resumeData,
                     DownloadTaskOptions options);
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
    void jobFinishedFile(const QString &path, int folder, const QString &name) override;
    void jobCompleted(const std::optional<DownloadError> &error) override;
    void jobAbandoned() override;

    const std::shared_ptr<CurlEngine> m_engine;
    const std::weak_ptr<SessionWorkerState> m_workerState;
    const QUrl m_url;
    const QList<QPair<QByteArray, QByteArray>> m_headers;
    const std::optional<QByteArray> m_resumeData;
    const DownloadTaskOptions m_options;

    mutable std::mutex m_mutex; // guards the fields below it
    QString m_description;
    State m_state = State::Suspended;
    qint64 m_received = 0;
    qint64 m_expected = -1;

    // Worker thread only.
    std::unique_ptr<DownloadJob> m_job;
    std::optional<QByteArray> m_endedWith; // the resume data of the task's end, if any
    bool m_started = false;
    bool m_ended = false;
};
