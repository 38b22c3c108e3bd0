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
};
