/*
 * Runs a table of response bodies through FileListAnswer::read and
 * FileListAnswer::readWithDocument and compares the kind, the parse error, the result and the
 * records of both. The table also states whether FileListStream::read handles the body itself, so
 * a body that moves from one path to the other is noticed even when the answers agree. A second
 * test checks that texts repeated in neighbouring records share one string buffer.
 */
#include "records/ListFile.h"
#include "service/FileListAnswer.h"
#include "service/FileListStream.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The file-list answer read straight from the body, against the same body read as a
// QJsonDocument tree: every answer must come out the same, whichever reader takes it.
class tst_file_list_answer : public QObject
{
    Q_OBJECT
private slots:
    void sameAsTree_data();
    void sameAsTree();
    void repeatedTextsAreOneString();
};

void tst_file_list_answer::sameAsTree_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("streamed"); // read without a tree
    QTest::addColumn<int>("records");   // -1: none

    const auto row = [](const char *name, const QByteArray &body, bool streamed, int records) {
        QTest::newRow(name) << body << streamed << records;
    };
    row("plain list", R"({"code":"000","msg":"","data":[{"vf_idx":"1","vf_title":"가.bin"},{"vf_idx":"2"}]})", true, 2);
    row("empty list", R"({"code":"000","data":[]})", true, 0);
    row("blanks around", " \r\n\t{\"code\":\"000\",\"data\":[{}]} \n", true, 1);
    // The records come before the code here, so whether they count is known only after the rest of
    // the object has been read.
    row("code after data", R"({"data":[{"vf_idx":"1"}],"extra":{"a":[1,null,true,{"b":"c"}]},"code":"000"})", true, 1);
    row("keys in another order in each record",
        R"({"code":"000","data":[{"vf_idx":"1","vf_url":"u","size":3},{"size":4,"vf_url":"v","vf_idx":"2"}]})", true,
        2);
    // The later value replaces the earlier one even when its type differs: drm_yn ends as an
    // array, so the "y" read before must leave no trace.
    row("repeated key: the last wins",
        R"({"code":"000","data":[{"vf_idx":"1","vf_idx":2,"drm_yn":"y","drm_yn":[],"stats":"C","stats":"I"}]})", true,
        1);
    // A second code sends the body to the tree reader, where "000" replaces "001" and the one
    // record is delivered.
    row("repeated code: the last wins", R"({"code":"001","code":"000","data":[{}]})", false, 1);
    row("values that are no texts",
        R"({"code":"000","data":[{"vf_title":5,"vf_url":null,"vf_ext":{"x":[[]]},"date":[1],"cate_name":true}]})", true,
        1);
    row("escapes and a lone low surrogate",
        R"({"code":"000","data":[{"vf_title":"\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t\udc00\u0000 x"}]})", true, 1);
    // These sit at the edges of number conversion: 12345678901234567890 does not fit a qint64, and
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Integer or double must be chosen
    // as QJsonDocument does it.
    row("numbers as QJsonDocument converts them",
        R"({"code":"000","n":[1.0,-0,1e3,0.5,12345678901234567890,-9223372036854775808,9007199254740993,1.5e300],)"
        R"("data":[{"size":1e3,"drm_yn":2},{"size":1.5,"drm_yn":0.5},{"size":-0.0,"drm_yn":0},{"size":"7"}]})",
        true, 4);
    // The largest double is about 1.8e308 and the smallest above zero about 4.9e-324, so this
    // number and the next fit neither end.
    row("a number too large for a double", R"({"code":"000","data":[{"size":1e400}]})", false, -1);
    row("a number too small for a double", R"({"code":"000","data":[{"x":1E-400}]})", false, -1);
    row("code not 000", R"({"code":"001","msg":"없음","data":[{"vf_idx":"1"}]})", false, -1);
    row("code as a number", R"({"code":0,"data":[{}]})", false, -1);
    row("no code", R"({"data":[{}]})", false, -1);
    row("data no array", R"({"code":"000","data":{"vf_idx":"1"}})", false, -1);
    row("an element no object", R"({"code":"000","data":[{},"x"]})", false, -1);
    // The second, empty array replaces the first, so the answer is a list of 0 records and not of
    // 1.
    row("data twice: the last wins", R"({"code":"000","data":[{"vf_idx":"1"}],"data":[]})", false, 0);
    // A row with false and a record count marks a body that the streaming reader gives up but the
    // tree reader still accepts. Being stricter is harmless there, since the answer then comes
    // from the tree.
    row("lone high surrogate", R"({"code":"000","data":[{"vf_title":"\ud800"}]})", false, 1);
    row("unknown escape", R"({"code":"000","data":[{"vf_title":"\q"}]})", false, 1);
    row("control character in a text", "{\"code\":\"000\",\"data\":[{\"vf_title\":\"a\tb\"}]}", false, 1);
    row("garbage after", R"({"code":"000","data":[]} x)", false, -1);
    // The _ba literal knows its length, so the zero byte stays in the body; made from a plain char
    // pointer, the QByteArray would end before it.
    row("NUL after", "{\"code\":\"000\",\"data\":[]}\0"_ba, false, -1);
    row("NUL in a text", "{\"code\":\"000\",\"data\":[{\"vf_title\":\"a\0\"}]}"_ba, false, 1);
    // \xc3 opens a two-byte sequence, but \x28 is no continuation byte. The next row encodes
    // U+D800, a surrogate, which UTF-8 forbids.
    row("bad UTF-8", "{\"code\":\"000\",\"data\":[{\"vf_title\":\"\xc3\x28\"}]}", false, -1);
    row("UTF-8 surrogate", "{\"code\":\"000\",\"data\":[{\"vf_title\":\"\xed\xa0\x80\"}]}", false, -1);
    row("byte-order mark", "\xef\xbb\xbf{\"code\":\"000\",\"data\":[]}", false, -1);
    row("cut off", R"({"code":"000","data":[{"vf_idx":"1"})", false, -1);
    row("trailing comma", R"({"code":"000","data":[{},]})", false, -1);
    row("number cut short", R"({"code":"000","data":[{"size":1.}]})", false, 1);
    row("top-level array", R"([{"code":"000"}])", false, -1);
    row("not JSON", "<html>", false, -1);
    row("empty body", "", false, -1);
    // The outer object, the data array and the record take three levels, so 1021 brackets reach
    // depth 1024, the deepest accepted. One more pair makes 1025 and fails.
    row("nested as deep as allowed",
        R"({"code":"000","data":[{"x":)" + QByteArray(1021, '[') + QByteArray(1021, ']') + "}]}", true, 1);
    row("nested too deep", R"({"code":"000","data":[{"x":)" + QByteArray(1022, '[') + QByteArray(1022, ']') + "}]}",
        false, -1);
}

void tst_file_list_answer::sameAsTree()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, streamed);
    QFETCH(int, records);

    // Without this check a streaming reader that refused everything would go unnoticed, because
    // the tree would still supply equal answers.
    QCOMPARE(FileListStream::read(body).has_value(), streamed);
    const FileListAnswer answer = FileListAnswer::read(body);
    const FileListAnswer tree = FileListAnswer::readWithDocument(body);
    QCOMPARE(answer.kind, tree.kind);
    QCOMPARE(answer.jsonError, tree.jsonError);
    QCOMPARE(answer.result.resultCode, tree.result.resultCode);
    QCOMPARE(answer.result.resultData, tree.result.resultData);
    QCOMPARE(answer.records ? int(answer.records->size()) : -1, records);
    QCOMPARE(tree.records ? int(tree.records->size()) : -1, records);
    // Both sizes were compared with the count above, so the index is valid in both lists; qMax
    // turns the -1 for no records into an empty loop. The records themselves are compared, not the
    // references to them.
    for (qsizetype i = 0; i < qMax(0, records); ++i)
        QVERIFY2(*answer.records->at(i) == *tree.records->at(i), QByteArray::number(i).constData());
}

void tst_file_list_answer::repeatedTextsAreOneString()
{
    const FileListAnswer answer = FileListAnswer::read(R"({"code":"000","data":[
        {"vv_idx":"2002","vv_title":"큰 목록","vf_idx":"1","cate_name":"자료"},
        {"vv_idx":"2002","vv_title":"큰 목록","vf_idx":"2","cate_name":"자료"},
        {"vv_idx":"2002","vv_title":"작은 목록","vf_idx":"3"}]})"_ba);
    QVERIFY(answer.records);
    const QList<List::FileRef> &r = *answer.records;
    QCOMPARE(r.size(), 3);
    // isSharedWith looks at the buffer, not the characters: equal texts stored twice would pass a
    // QCOMPARE but fail here.
    QVERIFY(r[1]->vv_idx.isSharedWith(r[0]->vv_idx));
    QVERIFY(r[2]->vv_idx.isSharedWith(r[1]->vv_idx));
    QVERIFY(r[1]->vv_title.isSharedWith(r[0]->vv_title));
    QVERIFY(r[1]->cate_name.isSharedWith(r[0]->cate_name));
    QVERIFY(!r[1]->vf_idx.isSharedWith(r[0]->vf_idx));
    // The third record changes vv_title and leaves out cate_name. Sharing must not carry the
    // previous record's text over in either case.
    QCOMPARE(r[2]->vv_title, u"작은 목록"_s);
    QVERIFY(r[2]->cate_name.isEmpty());
}

QTEST_GUILESS_MAIN(tst_file_list_answer)
#include "tst_file_list_answer.moc"
