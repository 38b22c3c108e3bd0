#pragma once
#include "DownloadSession.h"

#include <memory>

class CurlEngine;
class SessionWorkerState;

// The download session on the shared libcurl engine. Created and destroyed on the GUI thread
// (any thread but the worker); destruction waits until the worker has let go of the delegate.
class CurlDownloadSession final : public DownloadSession
{
public:
    CurlDownloadSession(const DownloadSessionConfiguration &configuration, DownloadSessionDelegate *delegate);
    ~CurlDownloadSession() override;

    std::shared_ptr<DownloadTask> downloadTask(const HttpRequest &request, const DownloadTaskOptions &options) override;
    std::shared_ptr<DownloadTask> downloadTaskWithResumeData(const QByteArray &resumeData, const QUrl &freshUrl,
                                                             const DownloadTaskOptions &options) override;
    void getAllTasks(std::function<void(std::vector<std::shared_ptr<DownloadTask>>)> completion) override;
    void discardPartial(const QString &taskDescription, const QString &partialFolder) override;

private:
    std::shared_ptr<DownloadTask> addTask(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                          std::optional<QByteArray> resumeData, DownloadTaskOptions options);

    std::shared_ptr<CurlEngine> m_engine;
    std::shared_ptr<SessionWorkerState> m_workerState;
};
