/*
 * Checks the three rules behind the update offer as plain functions, without a window, a service
 * or an event loop. parsePlainInteger() reads a version strictly, shouldOfferUpdate() compares the
 * server's version with the local one, and openableAddress() decides whether an address may be
 * opened. Each test function takes its rows from the _data function of the same name, so a new
 * case is a new row. The comparison and the address are judged apart: an offer can be made for an
 * address that openableAddress() then turns down.
 */
#include "update/UpdatePolicy.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
// QTest stores each column as a QVariant, so the optional types need a metatype before addColumn
// and QFETCH can use them.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(std::optional<qint64>)

class tst_UpdatePolicy : public QObject
{
    Q_OBJECT

private slots:
    void parsePlainInteger_data();
    void parsePlainInteger();
    void shouldOfferUpdate_data();
    void shouldOfferUpdate();
    void openableAddress_data();
    void openableAddress();
};

// Accepted is an optional single sign followed by ASCII digits, and nothing else, within the range
// of qint64. Everything else gives no value, never a partial number: "106a" is not read as 106.
void tst_UpdatePolicy::parsePlainInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("expected");

    const std::optional<qint64> none;
    QTest::newRow("plain") << u"106"_s << std::optional<qint64>(106);
    // Zeros in front change nothing, and the number stays decimal: "0105" is 105.
    QTest::newRow("leading zeros") << u"0105"_s << std::optional<qint64>(105);
    QTest::newRow("zero") << u"0"_s << std::optional<qint64>(0);
    QTest::newRow("plus sign") << u"+7"_s << std::optional<qint64>(7);
    QTest::newRow("minus sign") << u"-12"_s << std::optional<qint64>(-12);
    QTest::newRow("largest") << u"9223372036854775807"_s << std::optional<qint64>(std::numeric_limits<qint64>::max());
    QTest::newRow("smallest") << u"-9223372036854775808"_s << std::optional<qint64>(std::numeric_limits<qint64>::min());
    // One step outside the range gives no value; it neither wraps round nor stops at the largest
    // number.
    QTest::newRow("one above largest") << u"9223372036854775808"_s << none;
    QTest::newRow("one below smallest") << u"-9223372036854775809"_s << none;
    QTest::newRow("very long") << QString(400, u'9') << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("sign only") << u"-"_s << none;
    QTest::newRow("two signs") << u"+-1"_s << none;
    QTest::newRow("dotted version") << u"1.0.6"_s << none;
    QTest::newRow("decimal point") << u"106.0"_s << none;
    QTest::newRow("leading blank") << u" 106"_s << none;
    QTest::newRow("trailing blank") << u"106 "_s << none;
    QTest::newRow("trailing letter") << u"106a"_s << none;
    QTest::newRow("hex") << u"0x6a"_s << none;
    QTest::newRow("exponent") << u"1e3"_s << none;
    QTest::newRow("thousands separator") << u"1,060"_s << none;
    // These characters are digits in Unicode and would spell 106, but only 0 to 9 count.
    QTest::newRow("arabic-indic digits") << u"\u0661\u0660\u0666"_s << none;
    QTest::newRow("fullwidth digits") << u"\uFF11\uFF10\uFF16"_s << none;
}

void tst_UpdatePolicy::parsePlainInteger()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(UpdatePolicy::parsePlainInteger(text), expected);
}

// An offer needs both versions to be readable, an address to be present, and the server's number
// to be strictly greater: 106 against 105 offers, 105 against 105 does not.
void tst_UpdatePolicy::shouldOfferUpdate_data()
{
    QTest::addColumn<OptionalText>("server");
    QTest::addColumn<OptionalText>("address");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("offer");

    const OptionalText url = u"https://example.invalid/get"_s;
    QTest::newRow("105 vs 106") << OptionalText(u"106"_s) << url << u"105"_s << true;
    QTest::newRow("105 vs 105") << OptionalText(u"105"_s) << url << u"105"_s << false;
    QTest::newRow("105 vs 104") << OptionalText(u"104"_s) << url << u"105"_s << false;
    QTest::newRow("110 vs 109") << OptionalText(u"109"_s) << url << u"110"_s << false;
    QTest::newRow("110 vs 111") << OptionalText(u"111"_s) << url << u"110"_s << true;
    QTest::newRow("dotted server version") << OptionalText(u"1.0.6"_s) << url << u"105"_s << false;
    QTest::newRow("address missing") << OptionalText(u"106"_s) << OptionalText() << u"105"_s << false;
    QTest::newRow("version missing") << OptionalText() << url << u"105"_s << false;
    QTest::newRow("version empty") << OptionalText(u""_s) << url << u"105"_s << false;
    // A present but empty address is not the same as a missing one: the versions are still
    // compared, and 106 beats 105.
    QTest::newRow("empty address still compares") << OptionalText(u"106"_s) << OptionalText(u""_s) << u"105"_s << true;
    QTest::newRow("local empty") << OptionalText(u"106"_s) << url << u""_s << false;
    QTest::newRow("local not a number") << OptionalText(u"106"_s) << url << u"1-0"_s << false;
    // Twenty digits don't fit into qint64, so the version counts as unreadable and not as very
    // new.
    QTest::newRow("server overflows") << OptionalText(u"99999999999999999999"_s) << url << u"105"_s << false;
    // The comparison is signed: 1 is greater than -5.
    QTest::newRow("negative local") << OptionalText(u"1"_s) << url << u"-5"_s << true;
}

void tst_UpdatePolicy::shouldOfferUpdate()
{
    QFETCH(OptionalText, server);
    QFETCH(OptionalText, address);
    QFETCH(QString, local);
    QFETCH(bool, offer);
    QCOMPARE(UpdatePolicy::shouldOfferUpdate(server, address, local), offer);
}

// Only http and https addresses with a host may be opened. The case of the scheme and blanks
// around the address don't matter, but a blank inside the host does.
void tst_UpdatePolicy::openableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("openable");

    QTest::newRow("https") << u"https://127.0.0.1:8443/download/client.deb"_s << true;
    QTest::newRow("http") << u"http://example.invalid/update?v=106"_s << true;
    QTest::newRow("capital scheme") << u"HTTPS://example.invalid/"_s << true;
    QTest::newRow("surrounding blanks") << u"  https://example.invalid/  "_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not a url") << u"not a url"_s << false;
    // Three slashes leave the host empty, and "/path" is only the path.
    QTest::newRow("no host") << u"https:///path"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("own scheme") << u"torvanedwformac://data?vm_idx=1"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("ftp") << u"ftp://example.invalid/client"_s << false;
    QTest::newRow("relative") << u"/download/client"_s << false;
    QTest::newRow("space inside") << u"https://exa mple.invalid/"_s << false;
}

void tst_UpdatePolicy::openableAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, openable);
    const std::optional<QUrl> url = UpdatePolicy::openableAddress(address);
    QCOMPARE(url.has_value(), openable);
    // A returned address is checked once more for its scheme; a row that expects none ends after
    // the comparison above.
    if (url)
        QVERIFY(url->scheme().compare(u"http", Qt::CaseInsensitive) == 0
                || url->scheme().compare(u"https", Qt::CaseInsensitive) == 0);
}

// Needs no display: QUrl and the parsing work with a QCoreApplication alone.
QTEST_GUILESS_MAIN(tst_UpdatePolicy)
#include "tst_updatepolicy.moc"
