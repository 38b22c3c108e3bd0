/*
 * Checks a request's address and passes the request to the shared engine, where it becomes an
 * HttpCall on the worker thread. An atomic function pointer lets an observer hear of each finished
 * answer.
 */
#include "HttpClient.h"

#include "CurlEngine.h"
#include "HttpCall.h"

#include <QObject>
#include <QPointer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {
std::atomic<HttpClient::AnswerObserver> answerObserver{nullptr};
}

void HttpClient::setAnswerObserver(AnswerObserver observer)
{
    answerObserver.store(observer);
}

void HttpClient::noteAnswerComplete(const QUrl &requested)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread clears it in
    // between.
    if (const AnswerObserver observer = answerObserver.load())
        observer(requested);
}

void HttpClient::send(const HttpRequest &request, QObject *context, Callback onMainThread)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    if (!request.url.isValid() || request.url.isRelative()) {
        HttpResponse response;
        response.url = request.url;
        response.errorText = u"Invalid address: '%1'"_s.arg(request.url.toString());
        // Even this early failure goes through the GUI queue, so the callback never runs inside
        // send().
        HttpCall::deliver(std::move(response), std::move(guard), guarded, std::move(onMainThread));
        return;
    }
    std::shared_ptr<CurlEngine> engine = CurlEngine::shared();
    CurlEngine *worker = engine.get();
    // Shutting down: the call is dropped, and its callback never runs.
    worker->post([worker, request, guard = std::move(guard), guarded, callback = std::move(onMainThread)]() mutable {
        worker->add(std::make_unique<HttpCall>(request, std::move(guard), guarded, std::move(callback)));
    });
}
