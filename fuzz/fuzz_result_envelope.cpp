// An API answer body: the JSON reader, the result envelope and the catalogue records in it.
#include "FuzzSupport.h"

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"
#include "records/List.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

// Passes the input off as the body of a successful HTTP answer and lets the service's handler
// parse it, with logging switched on once before the first run. The callback then checks the
// envelope against its own JSON and runs the record decoders over the payload, whatever type it
// has.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log block prints the answer too: hostile bodies go through it as well.
    ZubNetworkConfig::shared().setLogEnabled(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HttpRequest request;
    request.url = QUrl(u"https://api.invalid/list"_s);
    HttpResponse response;
    response.url = request.url;
    response.statusCode = 200;
    // A deep copy, unlike fuzzBytes(), so the response owns its body.
    response.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));

    int calls = 0;
    ZubNetwork::handleAnswer(request, response, [&calls](const std::optional<ZubNetworkResult> &result) {
        ++calls;
        if (!result)
            return;
        // A code that is missing or not a string must leave resultCode empty.
        FUZZ_CHECK(result->resultCode.has_value() == result->resultData.value(u"code").isString());
        (void)result->hasCode(u"000"_s);
        (void)result->message();
        const QJsonValue payload = result->resultData.value(u"data");
        if (const auto records = List::file::decodeArray(payload)) {
            FUZZ_CHECK(payload.isArray() && records->size() == payload.toArray().size());
            for (const List::FileRef &record : *records)
                FUZZ_CHECK(record != nullptr);
        }
        for (const List::FileRef &record : List::file::decodeList(payload.toArray()))
            FUZZ_CHECK(record != nullptr);
        // toObject() gives an empty object for any other type, so the decoders must return a
        // record even from no fields.
        FUZZ_CHECK(List::cate::decode(payload.toObject()) != nullptr);
        FUZZ_CHECK(List::detail::decode(payload.toObject()) != nullptr);
    });
    // Zero calls are accepted; a second one is not.
    FUZZ_CHECK(calls <= 1);
    return 0;
}
