#include "CurlDownloadSession.h"

#include "CurlDownloadTask.h"
#include "CurlEngine.h"
#include "DownloadSessionCore.h"
#include "ResumeData.h"

std::shared_ptr<DownloadSession> DownloadSession::create(const DownloadSessionConfiguration &configuration,
                                                         DownloadSessionDelegate *delegate)
{
    return std::make_shared<CurlDownloadSession>(configuration, delegate);
}

CurlDownloadSession::CurlDownloadSession(const DownloadSessionConfiguration &configuration,
                                         DownloadSessionDelegate *delegate)
    : engine_(CurlEngine::shared())
    , core_(std::make_shared<DownloadSessionCore>(*engine_, configuration, delegate))
{
}

CurlDownloadSession::~CurlDownloadSession()
{
    const auto core = core_;
    if (engine_->isWorkerThread()) {
        core->detach(true); // inside a delegate call: stop the tasks after it returns
        return;
    }
    // After this no delegate call is running or will run.
    if (!engine_->runAndWait([core] { core->detach(false); }))
        core->detach(false); // the worker has ended; nothing else touches the core now
}

std::shared_ptr<DownloadTask> CurlDownloadSession::addTask(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                           std::optional<QByteArray> resumeData,
                                                           DownloadTaskOptions options)
{
    auto task = std::make_shared<CurlDownloadTask>(engine_, core_, std::move(url), std::move(headers),
                                                   std::move(resumeData), std::move(options));
    engine_->post([core = core_, task] { core->addTask(task); });
    return task;
}

std::shared_ptr<DownloadTask> CurlDownloadSession::downloadTask(const HttpRequest &request,
                                                                const DownloadTaskOptions &options)
{
    return addTask(request.url, request.headers, std::nullopt, options);
}

std::shared_ptr<DownloadTask> CurlDownloadSession::downloadTaskWithResumeData(const QByteArray &resumeData,
                                                                              const QUrl &freshUrl,
                                                                              const DownloadTaskOptions &options)
{
    QUrl url = freshUrl;
    if (!url.isValid()) {
        if (const auto decoded = ResumeData::decode(resumeData))
            url = decoded->url;
    }
    return addTask(url, {}, resumeData, options);
}

void CurlDownloadSession::getAllTasks(std::function<void(std::vector<std::shared_ptr<DownloadTask>>)> completion)
{
    if (!completion)
        return;
    if (!engine_->post([core = core_, completion] { completion(core->tasks()); }))
        completion({});
}

void CurlDownloadSession::discardPartial(const QString &taskDescription, const QString &partialFolder)
{
    engine_->post([core = core_, taskDescription, partialFolder] {
        if (partialFolder.isEmpty())
            core->store().discard(taskDescription);
        else if (PartialStore::isPartialFolderPath(partialFolder))
            PartialStore(partialFolder).discard(taskDescription);
    });
}
