/*
 * Hands out download tasks and passes work on the shared worker state to the engine's thread as
 * commands. A new task is built on the caller's thread, queued for the worker's list and returned
 * suspended, so nothing transfers before its resume(). Commands run in the order posted, which
 * lists a task before it starts. They hold the worker state by shared pointer and so may outlive
 * the session.
 */
#include "CurlDownloadSession.h"

#include "CurlDownloadTask.h"
#include "CurlEngine.h"
#include "SessionWorkerState.h"
#include "ResumeData.h"

std::shared_ptr<DownloadSession> DownloadSession::create(const DownloadSessionConfiguration &configuration,
                                                         DownloadSessionDelegate *delegate)
{
    return std::make_shared<CurlDownloadSession>(configuration, delegate);
}

CurlDownloadSession::CurlDownloadSession(const DownloadSessionConfiguration &configuration,
                                         DownloadSessionDelegate *delegate)
    : m_engine(CurlEngine::shared())
    , m_workerState(std::make_shared<SessionWorkerState>(*m_engine, configuration, delegate))
{
}

CurlDownloadSession::~CurlDownloadSession()
{
    const auto workerState = m_workerState;
    if (m_engine->isWorkerThread()) {
        workerState->detach(true); // inside a delegate call: stop the tasks after it returns
        return;
    }
    // After this no delegate call is running or will run.
    if (!m_engine->runAndWait([workerState] { workerState->detach(false); }))
        workerState->detach(false); // the worker has ended; nothing else touches the worker state now
}

std::shared_ptr<DownloadTask> CurlDownloadSession::addTask(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                           std::optional<QByteArray> resumeData,
                                                           DownloadTaskOptions options)
{
    auto task = std::make_shared<CurlDownloadTask>(m_engine, m_workerState, std::move(url), std::move(headers),
                                                   std::move(resumeData), std::move(options));
    // If the engine has stopped, the post is refused and the task is never listed; its resume() is
    // then refused too and marks it completed.
    m_engine->post([workerState = m_workerState, task] { workerState->addTask(task); });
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
    // The caller's URL wins over the stored one. If neither can be used, the task is still
    // created, with the invalid URL.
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
    // The completion normally runs on the worker thread; after a refused post it runs here, on the
    // caller's thread, with an empty list.
    if (!m_engine->post([workerState = m_workerState, completion] { completion(workerState->tasks()); }))
        completion({});
}

void CurlDownloadSession::discardPartial(const QString &taskDescription, const QString &partialFolder)
{
    m_engine->post([workerState = m_workerState, taskDescription, partialFolder] {
        // An empty folder means the session's own store. A path that fails the check is ignored,
        // so nothing is discarded there.
        if (partialFolder.isEmpty())
            workerState->store().discard(taskDescription);
        else if (PartialStore::isPartialFolderPath(partialFolder))
            PartialStore(partialFolder).discard(taskDescription);
    });
}
