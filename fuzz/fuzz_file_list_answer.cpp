// A file-list answer body as the pool thread reads it: the JSON reader, the envelope and the
// records with their shared texts, which must agree with the records decoded one by one.
#include "FuzzSupport.h"

#include "records/ListFile.h"
#include "service/FileListAnswer.h"
#include "service/ZubNetwork.h"

#include <QJsonArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const FileListAnswer answer = FileListAnswer::read(body);
    QString error;
    const std::optional<QJsonValue> json = ZubNetwork::readJson(body, &error);
    FUZZ_CHECK(json.has_value() == (answer.kind != FileListAnswer::Kind::Malformed));
    if (!json)
        return 0;
    FUZZ_CHECK(json->isObject() == (answer.kind == FileListAnswer::Kind::Object));
    if (!answer.records)
        return 0;
    FUZZ_CHECK(answer.result.hasCode(QStringLiteral("000")));
    const QJsonArray array = json->toObject().value(u"data").toArray();
    FUZZ_CHECK(array.size() == answer.records->size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const List::FileRef alone = List::file::decode(array.at(i).toObject());
        const List::file &shared = *answer.records->at(i);
        FUZZ_CHECK(shared.vv_idx == alone->vv_idx && shared.vv_title == alone->vv_title
                   && shared.vf_title == alone->vf_title && shared.vf_url == alone->vf_url
                   && shared.file_name == alone->file_name && shared.stats == alone->stats
                   && shared.drm_yn == alone->drm_yn);
    }
    return 0;
}
