#include "records/List.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Returns the root object of the text. A root that is an array would come back as an empty object,
// so test inputs need an object at the top.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // Broken test JSON stops the whole run. Otherwise it would decode as an empty object, and rows
    // that expect defaults would pass for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.object();
}
}

class tst_records : public QObject
{
    Q_OBJECT
private slots:
    void emptyObjectGivesDefaults();
    void fullFileRecord();
    void textFieldsTakeTextsOnly_data();
    void textFieldsTakeTextsOnly();
    void drmFlag_data();
    void drmFlag();
    void size_data();
    void size();
    void modeAndSelectionAlwaysReset();
    void categoryKeys_data();
    void categoryKeys();
    void detailRecord();
    void decodeArray_data();
    void decodeArray();
    void recordsAreShared();
    void entryStatus_data();
    void entryStatus();
};

void tst_records::emptyObjectGivesDefaults()
{
    const List::FileRef f = List::file::decode(QJsonObject());
    // A record is created even for an empty object; this must hold before the fields below are
    // read through the pointer.
    QVERIFY(f);
    // Looping over field addresses checks the text fields with one statement. isEmpty accepts a
    // null text as well as an empty one.
    for (const QString *text :
         {&f->vv_idx,      &f->vv_title,    &f->vf_title,    &f->vm_idx,      &f->vf_idx,      &f->vf_url,
          &f->vf_thumb,    &f->vf_size,     &f->vf_size_ori, &f->cate_name,   &f->cate_code,   &f->vf_ext,
          &f->btn_sd_play, &f->btn_sd_down, &f->vf_sd_url,   &f->btn_hd_play, &f->btn_hd_down, &f->vf_hd_url,
          &f->vf_sd_size,  &f->vf_hd_size,  &f->play_gubun,  &f->file_name,   &f->date,        &f->stats})
        QVERIFY(text->isEmpty());
    QCOMPARE(f->drm_yn, false);
    QCOMPARE(f->size, 0.0);
    QCOMPARE(f->mode, 1);
    QCOMPARE(f->bSelected, false);
}

// The text fields all get different values, so two keys swapped in the decoder would show up. The
// unknown key with an array value must be ignored.
void tst_records::fullFileRecord()
{
    const List::FileRef f = List::file::decode(parse(R"({
        "vv_idx": "77", "vv_title": "여름 여행", "vf_title": "1화.mp4", "vm_idx": "5", "vf_idx": "901",
        "vf_url": "https://cdn.example/f/abc.mp4", "vf_thumb": "t", "vf_size": "1048576", "vf_size_ori": "o",
        "cate_name": "영화", "cate_code": "M", "vf_ext": "mp4", "drm_yn": "N", "btn_sd_play": "a",
        "btn_sd_down": "b", "vf_sd_url": "c", "btn_hd_play": "d", "btn_hd_down": "e", "vf_hd_url": "f",
        "vf_sd_size": "g", "vf_hd_size": "h", "play_gubun": "HD", "file_name": "abc.mp4", "date": "2024",
        "size": 12.5, "stats": "C", "unknown": [1, 2]
    })"));
    QCOMPARE(f->vv_idx, u"77"_s);
    QCOMPARE(f->vv_title, u"여름 여행"_s);
    QCOMPARE(f->vf_title, u"1화.mp4"_s);
    QCOMPARE(f->vm_idx, u"5"_s);
    QCOMPARE(f->vf_idx, u"901"_s);
    QCOMPARE(f->vf_url, u"https://cdn.example/f/abc.mp4"_s);
    QCOMPARE(f->vf_thumb, u"t"_s);
    QCOMPARE(f->vf_size, u"1048576"_s);
    QCOMPARE(f->vf_size_ori, u"o"_s);
    QCOMPARE(f->cate_name, u"영화"_s);
    QCOMPARE(f->cate_code, u"M"_s);
    QCOMPARE(f->vf_ext, u"mp4"_s);
    // The text N gives the same false as a missing key; the values that give true are covered by
    // the drmFlag rows.
    QCOMPARE(f->drm_yn, false);
    QCOMPARE(f->btn_sd_play, u"a"_s);
    QCOMPARE(f->btn_sd_down, u"b"_s);
    QCOMPARE(f->vf_sd_url, u"c"_s);
    QCOMPARE(f->btn_hd_play, u"d"_s);
    QCOMPARE(f->btn_hd_down, u"e"_s);
    QCOMPARE(f->vf_hd_url, u"f"_s);
    QCOMPARE(f->vf_sd_size, u"g"_s);
    QCOMPARE(f->vf_hd_size, u"h"_s);
    QCOMPARE(f->play_gubun, u"HD"_s);
    QCOMPARE(f->file_name, u"abc.mp4"_s);
    QCOMPARE(f->date, u"2024"_s);
    QCOMPARE(f->size, 12.5);
    QCOMPARE(f->stats, u"C"_s);
}

// Uses vf_idx as the sample text field. Only a JSON string is taken over; numbers, booleans, null
// and containers are not converted and leave the field empty.
void tst_records::textFieldsTakeTextsOnly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text of digits") << QByteArray(R"({"vf_idx": "123"})") << u"123"_s;
    QTest::newRow("number") << QByteArray(R"({"vf_idx": 123})") << QString();
    QTest::newRow("fraction") << QByteArray(R"({"vf_idx": 1.5})") << QString();
    QTest::newRow("null") << QByteArray(R"({"vf_idx": null})") << QString();
    QTest::newRow("true") << QByteArray(R"({"vf_idx": true})") << QString();
    QTest::newRow("array") << QByteArray(R"({"vf_idx": ["1"]})") << QString();
    QTest::newRow("object") << QByteArray(R"({"vf_idx": {"v": "1"}})") << QString();
    QTest::newRow("missing") << QByteArray(R"({"vv_idx": "9"})") << QString();
    // QString compares null and empty as equal, so this row and the missing key expect the same
    // result and do not tell the two apart.
    QTest::newRow("empty text") << QByteArray(R"({"vf_idx": ""})") << QString();
    QTest::newRow("blanks kept") << QByteArray(R"({"vf_idx": " 1 "})") << u" 1 "_s;
    // The raw literal passes the escapes to the JSON parser untouched. They must decode to a text
    // with an embedded null character, and the _s literal keeps its full length past that
    // character.
    QTest::newRow("escaped") << QByteArray(R"({"vf_idx": "a\u0000b\"/"})") << u"a\0b\"/"_s;
}

void tst_records::textFieldsTakeTextsOnly()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const List::FileRef f = List::file::decode(parse(json.constData()));
    QCOMPARE(f->vf_idx, expected);
    // A bad field never spills into the others.
    QCOMPARE(f->vv_title, QString());
    // Decoding goes on after the bad field, so mode still gets its fixed value.
    QCOMPARE(f->mode, 1);
}

// True comes from the texts y, yes, true and 1 in any letter case, from the boolean true, and from
// whole numbers other than 0. Everything else in the second list is false.
void tst_records::drmFlag_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    // The inner quotes belong to the JSON, so "\"1\"" is a text and "1" a number. 1.0 counts as
    // the whole number 1.
    for (const char *t :
         {"\"y\"", "\"Y\"", "\"yes\"", "\"YeS\"", "\"true\"", "\"TRUE\"", "\"1\"", "true", "1", "2", "-3", "1.0"})
        QTest::newRow(t) << QByteArray(t) << true;
    // Texts must match exactly: a blank next to the y spoils it, and the text 2 is false although
    // the number 2 is true. 1.5 is false because it is not a whole number.
    for (const char *f :
         {"\"n\"", "\"N\"", "\"no\"", "\"NO\"", "\"false\"", "\"False\"", "\"0\"", "false", "0",  "0.0",
          "1.5",   "\"\"",  "\" y\"", "\"y \"", "\"2\"",     "\"on\"",    "null",  "[]",    "{}", "[true]"})
        QTest::newRow(f) << QByteArray(f) << false;
}

void tst_records::drmFlag()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    // The value is pasted in as raw JSON, which lets one column carry texts, numbers and
    // containers. Using it under both keys shows that both flags, and both record types, follow
    // the same rule.
    const QByteArray json = "{\"drm_yn\": " + value + ", \"cpcon_yn\": " + value + "}";
    QCOMPARE(List::file::decode(parse(json.constData()))->drm_yn, expected);
    const List::DetailRef d = List::detail::decode(parse(json.constData()));
    QCOMPARE(d->drm_yn, expected);
    QCOMPARE(d->cpcon_yn, expected);
}

// The size may arrive as a number or as a text that is a number from start to end. Anything else
// gives 0, with no sign of the failure.
void tst_records::size_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("number") << QByteArray("209715200") << 209715200.0;
    QTest::newRow("fraction") << QByteArray("1.25") << 1.25;
    QTest::newRow("text digits") << QByteArray("\"209715200\"") << 209715200.0;
    QTest::newRow("text fraction") << QByteArray("\"1.25\"") << 1.25;
    QTest::newRow("text exponent") << QByteArray("\"2e3\"") << 2000.0;
    QTest::newRow("text plus") << QByteArray("\"+7\"") << 7.0;
    QTest::newRow("text negative") << QByteArray("\"-7\"") << -7.0;
    // The leading digits are not salvaged: 100MB gives 0, not 100.
    QTest::newRow("unit") << QByteArray("\"100MB\"") << 0.0;
    QTest::newRow("leading blank") << QByteArray("\" 100\"") << 0.0;
    QTest::newRow("trailing blank") << QByteArray("\"100 \"") << 0.0;
    // The decimal sign is a point, so 1,5 is not read as 1.5.
    QTest::newRow("comma decimal") << QByteArray("\"1,5\"") << 0.0;
    QTest::newRow("empty") << QByteArray("\"\"") << 0.0;
    // Qt's own text conversion accepts inf and nan as numbers, so converting the text is not
    // enough: values that are not finite must also end up as 0.
    QTest::newRow("inf") << QByteArray("\"inf\"") << 0.0;
    QTest::newRow("nan") << QByteArray("\"nan\"") << 0.0;
    QTest::newRow("hex") << QByteArray("\"0x10\"") << 0.0;
    QTest::newRow("overflow") << QByteArray("\"1e999\"") << 0.0;
    QTest::newRow("null") << QByteArray("null") << 0.0;
    // A boolean is no number here: true gives 0, not 1.
    QTest::newRow("bool") << QByteArray("true") << 0.0;
    QTest::newRow("array") << QByteArray("[1]") << 0.0;
}

void tst_records::size()
{
    QFETCH(QByteArray, value);
    QFETCH(double, expected);
    const QByteArray json = "{\"size\": " + value + "}";
    // QCOMPARE allows doubles a small relative difference, which shrinks to nothing at 0, so the
    // refused rows need exactly 0.
    QCOMPARE(List::file::decode(parse(json.constData()))->size, expected);
}

// Neither field is read from the JSON. Even when the object carries matching keys, a fresh record
// starts with mode 1 and unselected, for files and details alike.
void tst_records::modeAndSelectionAlwaysReset()
{
    const QJsonObject object = parse(R"({"mode": 7, "bSelected": true})");
    const List::FileRef f = List::file::decode(object);
    QCOMPARE(f->mode, 1);
    QCOMPARE(f->bSelected, false);
    const List::DetailRef d = List::detail::decode(object);
    QCOMPARE(d->mode, 1);
    QCOMPARE(d->bSelected, false);
}

void tst_records::categoryKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("server keys") << QByteArray(R"({"cate_code": "D1", "cate_name": "드라마"})") << u"D1"_s
                                 << u"드라마"_s;
    // The record's own field names are not accepted as keys; only the cate_ forms are, so both
    // fields stay empty.
    QTest::newRow("field names as keys") << QByteArray(R"({"code": "D1", "name": "드라마"})") << QString() << QString();
    QTest::newRow("numbers") << QByteArray(R"({"cate_code": 1, "cate_name": 2})") << QString() << QString();
}

void tst_records::categoryKeys()
{
    QFETCH(QByteArray, json);
    const List::CateRef c = List::cate::decode(parse(json.constData()));
    // QTEST fetches the expected value from the named column itself, so these columns need no
    // QFETCH.
    QTEST(c->code, "code");
    QTEST(c->name, "name");
}

// Mixes in wrong and unusual types: vf_idx is a number and must stay empty, while drm_yn is the
// number 0 and must read as false. The neighbouring fields still have to arrive intact.
void tst_records::detailRecord()
{
    const List::DetailRef d = List::detail::decode(parse(R"({
        "vv_idx": "1", "vv_title": "T", "vf_idx": 3, "vm_idx": "4", "vv_thumb": "th", "cate_name": "cn",
        "cate_code": "cc", "vv_size": "10", "cl_endday": "e", "cl_type": "ty", "cpcon_yn": "Y",
        "cl_regdate": "r", "vf_cnt": "2", "drm_yn": 0
    })"));
    QCOMPARE(d->vv_idx, u"1"_s);
    QCOMPARE(d->vv_title, u"T"_s);
    QCOMPARE(d->vf_idx, QString());
    QCOMPARE(d->vm_idx, u"4"_s);
    QCOMPARE(d->vv_thumb, u"th"_s);
    QCOMPARE(d->cate_name, u"cn"_s);
    QCOMPARE(d->cate_code, u"cc"_s);
    QCOMPARE(d->vv_size, u"10"_s);
    QCOMPARE(d->cl_endday, u"e"_s);
    QCOMPARE(d->cl_type, u"ty"_s);
    QCOMPARE(d->cpcon_yn, true);
    QCOMPARE(d->cl_regdate, u"r"_s);
    // The count is kept as the text that was sent; it is not turned into a number.
    QCOMPARE(d->vf_cnt, u"2"_s);
    QCOMPARE(d->drm_yn, false);
}

void tst_records::decodeArray_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count"); // -1: refused
    // An object without keys is still a valid element and yields a record of defaults, so this
    // array gives three records.
    QTest::newRow("objects") << QByteArray(R"({"data": [{"vf_idx": "1"}, {"vf_idx": "2"}, {}]})") << 3;
    // An empty array is a success with no records, which differs from a refusal.
    QTest::newRow("empty") << QByteArray(R"({"data": []})") << 0;
    // One element of another type refuses the whole array; the good record before it is not handed
    // back.
    QTest::newRow("one text element") << QByteArray(R"({"data": [{"vf_idx": "1"}, "x"]})") << -1;
    QTest::newRow("null element") << QByteArray(R"({"data": [null]})") << -1;
    QTest::newRow("nested array") << QByteArray(R"({"data": [[{}]]})") << -1;
    QTest::newRow("object") << QByteArray(R"({"data": {"vf_idx": "1"}})") << -1;
    QTest::newRow("text") << QByteArray(R"({"data": "[]"})") << -1;
    // Looking up a missing key gives an undefined JSON value, which is refused like any other
    // value that is not an array.
    QTest::newRow("missing") << QByteArray(R"({})") << -1;
}

void tst_records::decodeArray()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    const auto records = List::file::decodeArray(parse(json.constData()).value(u"data"_s));
    // A refused array has no list to look into, so the slot ends before the pointer-like access
    // below.
    if (count < 0) {
        QVERIFY(!records);
        return;
    }
    QVERIFY(records);
    QCOMPARE(records->size(), count);
    // Only the first row has three records. It also checks that they keep the order of the array
    // and that the empty object left its text field empty.
    if (count == 3) {
        QCOMPARE(records->at(0)->vf_idx, u"1"_s);
        QCOMPARE(records->at(1)->vf_idx, u"2"_s);
        QCOMPARE(records->at(2)->vf_idx, QString());
    }
}

void tst_records::recordsAreShared()
{
    const auto records = List::file::decodeArray(parse(R"({"d": [{"vf_idx": "1"}]})").value(u"d"_s));
    QVERIFY(records && records->size() == 1);
    // Copies the list but not the records. The non-const first() below may detach the list, yet
    // the copied entries are still references to the same record.
    QList<List::FileRef> queue = *records;
    List::FileRef cell = queue.first();
    // Writing through one reference must show in the other list. A decoder that returned separate
    // record copies would leave the old value there.
    cell->stats = u"I"_s;
    QCOMPARE(records->first()->stats, u"I"_s);
    // Equal addresses prove that it is one record, not two that happen to hold the same text.
    QCOMPARE(queue.first().get(), records->first().get());
}

void tst_records::entryStatus_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<List::EntryStatus>("status");
    QTest::addColumn<QString>("written"); // the code setStatus writes back
    QTest::newRow("waiting") << QString() << List::EntryStatus::Waiting << QString();
    QTest::newRow("transferring") << u"I"_s << List::EntryStatus::Transferring << u"I"_s;
    QTest::newRow("paused") << u"P"_s << List::EntryStatus::Paused << u"P"_s;
    QTest::newRow("complete") << u"C"_s << List::EntryStatus::Complete << u"C"_s;
    QTest::newRow("failed") << u"F"_s << List::EntryStatus::Failed << u"F"_s;
    QTest::newRow("unknown letter") << u"X"_s << List::EntryStatus::Waiting << QString();
    QTest::newRow("lower case") << u"c"_s << List::EntryStatus::Waiting << QString();
    QTest::newRow("longer text") << u"CC"_s << List::EntryStatus::Waiting << QString();
}

void tst_records::entryStatus()
{
    QFETCH(QString, code);
    QFETCH(List::EntryStatus, status);
    QFETCH(QString, written);
    List::file record;
    record.stats = code;
    QCOMPARE(record.status(), status);
    record.setStatus(record.status());
    QCOMPARE(record.stats, written);
}

// The records are plain data, so a QCoreApplication without a GUI is enough to run the slots.
QTEST_GUILESS_MAIN(tst_records)
#include "tst_records.moc"
