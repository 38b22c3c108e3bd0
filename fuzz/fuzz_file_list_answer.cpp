// A file-list answer body as the pool thread reads it, against the same body read as a
// QJsonDocument tree: the streaming reader must give the same kind, error, envelope and records
// for every input (or leave the input to the tree), and share each text equal to the same field
// of the record before. The tree's records must agree with the records decoded one by one.
#include "FuzzSupport.h"

#include "records/ListFile.h"
#include "service/FileListAnswer.h"
#include "service/FileListStream.h"
#include "service/ZubNetwork.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzBytes(data, size);
    const FileListAnswer answer = FileListAnswer::read(body);
    const FileListAnswer tree = FileListAnswer::readWithDocument(body);
    FUZZ_CHECK(answer.kind == tree.kind);
    FUZZ_CHECK(answer.jsonError == tree.jsonError);
    FUZZ_CHECK(answer.result.resultCode == tree.result.resultCode);
    FUZZ_CHECK(answer.result.resultData == tree.result.resultData);
    FUZZ_CHECK(answer.records.has_value() == tree.records.has_value());
    // Whatever the streaming reader takes, it reads as the tree does.
    if (const std::optional<FileListAnswer> streamed = FileListStream::read(body)) {
        FUZZ_CHECK(tree.records.has_value());
        FUZZ_CHECK(streamed->records->size() == tree.records->size());
    }
    if (answer.records) {
        FUZZ_CHECK(answer.result.hasCode(u"000"_s));
        FUZZ_CHECK(answer.records->size() == tree.records->size());
        for (qsizetype i = 0; i < answer.records->size(); ++i) {
            const List::file &record = *answer.records->at(i);
            FUZZ_CHECK(record == *tree.records->at(i));
            if (i == 0)
                continue;
            const List::file &previous = *answer.records->at(i - 1);
            for (const List::file::TextField &field : List::file::textFields()) {
                const QString &text = record.*field.member;
                FUZZ_CHECK(text.isEmpty() || text != previous.*field.member
                           || text.isSharedWith(previous.*field.member));
            }
        }
    }

    QString error;
    const std::optional<QJsonValue> json = ZubNetwork::readJson(body, &error);
    FUZZ_CHECK(json.has_value() == (tree.kind != FileListAnswer::Kind::Malformed));
    if (!json || !tree.records)
        return 0;
    const QJsonArray array = json->toObject().value(u"data").toArray();
    FUZZ_CHECK(array.size() == tree.records->size());
    for (qsizetype i = 0; i < array.size(); ++i)
        FUZZ_CHECK(*List::file::decode(array.at(i).toObject()) == *tree.records->at(i));
    return 0;
}
