#pragma once
#include "HttpRequest.h"
#include "HttpResponse.h"

#include <functional>

class QObject;

// Sends API calls through the shared libcurl engine. The callback runs later on the GUI thread,
// exactly once, unless `context` was destroyed first.
class HttpClient
{
public:
    using Callback = std::function<void(const HttpResponse &)>;
    static void send(const HttpRequest &request, QObject *context, Callback onMainThread);

    // Benchmarks: called on the transfer thread the moment an answer is complete, before it is
    // handed on. Must be cheap and thread-safe; nullptr (the default) turns it off.
    using AnswerObserver = void (*)(const QUrl &requested);
    static void setAnswerObserver(AnswerObserver observer);
    static void noteAnswerComplete(const QUrl &requested);
};
