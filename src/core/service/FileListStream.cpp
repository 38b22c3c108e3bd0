#include "FileListStream.h"

#include "FileListEventHandler.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

using namespace Qt::StringLiterals;

namespace {

// UTF-16 as QString holds it: a lone surrogate written as an escape ("\udc00") is kept as that
// one unit, as QJsonDocument keeps it (the library's own UTF-16 asserts on it instead).
struct QStringUtf16 : rapidjson::UTF16<char16_t>
{
    template <typename OutputStream> static void Encode(OutputStream &os, unsigned codepoint)
    {
        if (codepoint <= 0xFFFF) {
            os.Put(static_cast<Ch>(codepoint));
        } else {
            const unsigned v = codepoint - 0x10000;
            os.Put(static_cast<Ch>((v >> 10) | 0xD800));
            os.Put(static_cast<Ch>((v & 0x3FF) | 0xDC00));
        }
    }
    template <typename OutputStream> static void EncodeUnsafe(OutputStream &os, unsigned codepoint)
    {
        Encode(os, codepoint);
    }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<FileListAnswer> FileListStream::read(const QByteArray &body)
{
    // Only a body that starts with an object: readJson reads anything else another way.
    qsizetype first = 0;
    while (first < body.size() && isBlank(body[first]))
        ++first;
    if (first == body.size() || body[first] != '{')
        return std::nullopt;

    // Strings are checked as UTF-8 and handed over in UTF-16. Iterative: no recursion however
    // deep the body nests before the handler refuses it. Not kParseNumbersAsStringsFlag: with a
    // UTF-16 target, this version transcodes the number text over itself on its own stack.
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag
        | rapidjson::kParseStopWhenDoneFlag;
    // The reader reads this stream in place (no local copy), so its position is current in every
    // event.
    rapidjson::MemoryStream stream(body.constData(), size_t(body.size()));
    rapidjson::GenericReader<rapidjson::UTF8<>, QStringUtf16> reader;
    FileListEventHandler handler(body, [&stream] { return qsizetype(stream.Tell()); });
    if (reader.Parse<flags>(stream, handler).IsError() || !handler.complete())
        return std::nullopt;
    // Blanks only after the object. The reader takes a NUL byte for the end of its input.
    for (qsizetype i = qsizetype(stream.Tell()); i < body.size(); ++i) {
        if (!isBlank(body[i]))
            return std::nullopt;
    }

    std::optional<ZubNetworkResult> result = ZubNetworkResult::decode(QJsonValue(handler.takeEnvelope()));
    if (!result || !result->hasCode(u"000"_s))
        return std::nullopt;
    FileListAnswer answer;
    answer.kind = FileListAnswer::Kind::Object;
    answer.result = std::move(*result);
    answer.records = handler.takeRecords();
    return answer;
}
