/*
 * Tries the streaming reader first and parses the same body again as a tree when that declines it.
 */
#include "FileListAnswer.h"

#include "FileListStream.h"
#include "ZubNetwork.h"

using namespace Qt::StringLiterals;

FileListAnswer FileListAnswer::read(QByteArray body)
{
    if (std::optional<FileListAnswer> streamed = FileListStream::read(body))
        return std::move(*streamed);
    return readWithDocument(std::move(body));
}

FileListAnswer FileListAnswer::readWithDocument(QByteArray body)
{
    FileListAnswer answer;
    std::optional<QJsonValue> json = ZubNetwork::readJson(body, &answer.jsonError);
    // Drops this reference to the bytes before decoding, so that body and tree are not both held
    // longer than needed.
    body = QByteArray();
    if (!json)
        return answer;
    std::optional<ZubNetworkResult> result = ZubNetworkResult::decode(*json);
    json.reset();
    if (!result) {
        answer.kind = Kind::NotAnObject;
        return answer;
    }
    answer.kind = Kind::Object;
    answer.result = std::move(*result);
    answer.records = recordsOf(answer.result);
    // Must follow recordsOf, which reads "data" from here; an answer that gave no records keeps
    // its "data" in the envelope.
    if (answer.records)
        answer.result.resultData.remove(u"data"_s);
    return answer;
}

std::optional<QList<List::FileRef>> FileListAnswer::recordsOf(const ZubNetworkResult &result)
{
    if (!result.hasCode(u"000"_s))
        return std::nullopt;
    const auto data = result.resultData.constFind(u"data"_s);
    if (data == result.resultData.constEnd())
        return std::nullopt;
    return List::file::decodeArray(*data);
}
