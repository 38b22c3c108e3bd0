/*
 * Pins down how BannerLinkRule turns an address into a decision: allow it, cancel it, load a
 * rewritten address in the banner or open one in the browser. The table-driven decide() sends each
 * row's encoded bytes through QUrl and compares every part of the Decision it checks with that
 * row. The remaining tests take the text handling on its own: getting the address back from a
 * QUrl, percent-decoding it and encoding it again. The rule is called without an object and the
 * tests share no state, so no test depends on another having run.
 */
#include "banner/BannerLinkRule.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Action = BannerLinkRule::Action;
// decide_data() has a column of type Action, and QtTest stores column values by meta type. The
// macro belongs at global scope, outside any namespace.
Q_DECLARE_METATYPE(BannerLinkRule::Action)

class TestBannerLinkRule : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs slots by name: the one ending in _data() fills a table, and its partner then
    // runs once per row. Renaming one means renaming the other.
    void decide_data();
    void decide();
    void addressOfAnUnrepresentableUrl();
    void percentDecoding_data();
    void percentDecoding();
    void queryAllowedEncoding_data();
    void queryAllowedEncoding();
};

void TestBannerLinkRule::decide_data()
{
    QTest::addColumn<QByteArray>("address"); // as the engine hands it over
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("closesPopup");
    QTest::addColumn<bool>("returnsToPage");
    // Compared with the target's encoded form, so an empty value means that the decision must
    // carry an empty URL.
    QTest::addColumn<QByteArray>("target");
    // True where the decision must give a refusal text. Its wording is not compared.
    QTest::addColumn<bool>("refused");

    QTest::newRow("no address") << QByteArray() << Action::Cancel << false << false << QByteArray() << false;
    QTest::newRow("ordinary link") << "http://127.0.0.1:8080/page?a=1"_ba << Action::Allow << false << false
                                   << QByteArray() << false;
    QTest::newRow("https link") << "https://www.example.test/x"_ba << Action::Allow << false << false << QByteArray()
                                << false;
    QTest::newRow("about:blank") << "about:blank"_ba << Action::Allow << false << false << QByteArray() << false;

    QTest::newRow("jscall becomes http") << "jscall://127.0.0.1:8080/target?x=1"_ba << Action::LoadInBanner << true
                                         << false << "http://127.0.0.1:8080/target?x=1"_ba << false;
    // Left bare, # would begin a fragment and cut the query short. As %23 it stays in the query:
    // q=a%20b#frag becomes q=a%20b%23frag.
    QTest::newRow("jscall: # is re-encoded as %23")
        << "jscall://127.0.0.1:8080/p?q=a%20b#frag"_ba << Action::LoadInBanner << true << false
        << "http://127.0.0.1:8080/p?q=a%20b%23frag"_ba << false;
    // %3A, %2F, %3F and %3D decode to : / ? and =, which the encoder leaves bare, so the target
    // differs from the bytes that came in.
    QTest::newRow("jscall: decoded then re-encoded")
        << "jscall://h.test/x?u=http%3A%2F%2Fy.test%2F%3Fa%3Db"_ba << Action::LoadInBanner << true << false
        << "http://h.test/x?u=http://y.test/?a=b"_ba << false;
    // %25 decodes to a percent sign, which has to be encoded again; otherwise the target would end
    // in a % that begins no valid escape.
    QTest::newRow("jscall: a percent sign stays encoded") << "jscall://h.test/x?p=100%25"_ba << Action::LoadInBanner
                                                          << true << false << "http://h.test/x?p=100%25"_ba << false;
    QTest::newRow("jscall: non-ASCII text") << "jscall://h.test/%ED%95%9C"_ba << Action::LoadInBanner << true << false
                                            << "http://h.test/%ED%95%9C"_ba << false;
    QTest::newRow("jscall in capitals") << "JSCALL://h.test/x"_ba << Action::LoadInBanner << true << false
                                        << "http://h.test/x"_ba << false;
    // The pop-up closes even though nothing is loaded: a refused target does not undo closesPopup.
    QTest::newRow("jscall without // is never loaded again")
        << "jscall:h.test/x"_ba << Action::Cancel << true << false << QByteArray() << true;
    QTest::newRow("jscall to a local file is refused")
        << "jscall:file:///etc/passwd"_ba << Action::Cancel << true << false << QByteArray() << true;

    // The target is everything after goEvent and its colon, scheme included. Unlike the jscall
    // rows, these also expect a return to the page.
    QTest::newRow("goEvent opens the browser")
        << "toapp://goEvent:http://127.0.0.1:8080/out?a=b"_ba << Action::OpenInBrowser << true << true
        << "http://127.0.0.1:8080/out?a=b"_ba << false;
    QTest::newRow("goEvent: # is re-encoded")
        << "toapp://goEvent:https://www.example.test/x?a=b#c"_ba << Action::OpenInBrowser << true << true
        << "https://www.example.test/x?a=b%23c"_ba << false;
    QTest::newRow("goEvent: blanks and non-ASCII")
        << "toapp://goEvent:https://ex.test/%ED%95%9C%20a"_ba << Action::OpenInBrowser << true << true
        << "https://ex.test/%ED%95%9C%20a"_ba << false;
    QTest::newRow("goEvent without a colon: nothing opened, page again")
        << "toapp://goEvent"_ba << Action::Cancel << true << true << QByteArray() << true;
    QTest::newRow("goEvent to a local file: refused, page again")
        << "toapp://goEvent:file:///etc/passwd"_ba << Action::Cancel << true << true << QByteArray() << true;
    QTest::newRow("goEvent to a program's scheme: refused")
        << "toapp://goEvent:ssh://h.test/"_ba << Action::Cancel << true << true << QByteArray() << true;
    // Text that cannot be decoded cancels without a refusal and without returning to the page,
    // whereas the decodable but refused addresses above do both.
    QTest::newRow("goEvent with bad encoding: dropped")
        << "toapp://goEvent:%zz"_ba << Action::Cancel << true << false << QByteArray() << false;
    QTest::newRow("toapp close") << "toapp://close"_ba << Action::Cancel << true << false << QByteArray() << false;

    // Refused like the file targets above, but a plain link leaves the pop-up and the page as they
    // are.
    QTest::newRow("local file") << "file:///etc/passwd"_ba << Action::Cancel << false << false << QByteArray() << true;
    QTest::newRow("local file in capitals")
        << "FILE:///etc/passwd"_ba << Action::Cancel << false << false << QByteArray() << true;
    // The engine's own rule decides what becomes of them: to the desktop on a click only.
    QTest::newRow("mail link") << "mailto:a@example.test"_ba << Action::Allow << false << false << QByteArray()
                               << false;
    QTest::newRow("another program's scheme")
        << "steam://run/1"_ba << Action::Allow << false << false << QByteArray() << false;
}

void TestBannerLinkRule::decide()
{
    QFETCH(QByteArray, address);
    QFETCH(Action, action);
    QFETCH(bool, closesPopup);
    QFETCH(bool, returnsToPage);
    QFETCH(QByteArray, target);
    QFETCH(bool, refused);

    // The engine's conversion: the encoded text read tolerantly.
    const QUrl url = QUrl::fromEncoded(address);
    const BannerLinkRule::Decision decision = BannerLinkRule::decide(url);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.closesPopup, closesPopup);
    QCOMPARE(decision.returnsToPage, returnsToPage);
    QCOMPARE(decision.target.toEncoded(), target);
    QCOMPARE(!decision.refusal.isEmpty(), refused);
    // Both actions pass a target on, so besides matching the row it must satisfy the rule's own
    // test for web addresses.
    if (action == Action::LoadInBanner || action == Action::OpenInBrowser)
        QVERIFY(BannerLinkRule::isWebAddress(decision.target));
}

void TestBannerLinkRule::addressOfAnUnrepresentableUrl()
{
    const QByteArray address = "toapp://goEvent:http://127.0.0.1:8080/x?a=b#c"_ba;
    const QUrl url = QUrl::fromEncoded(address);
    // After the host goEvent and a colon QUrl expects a port number, and "http" is none, so the
    // URL is invalid. Its text must still come back byte for byte, # included, because goEvent
    // links reach decide() as such URLs.
    QVERIFY(!url.isValid());
    QCOMPARE(BannerLinkRule::addressText(url), address);
    QCOMPARE(BannerLinkRule::addressText(QUrl::fromEncoded("http://h.test/a%20b"_ba)), "http://h.test/a%20b"_ba);
    QCOMPARE(BannerLinkRule::addressText(QUrl()), QByteArray());
}

void TestBannerLinkRule::percentDecoding_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "abc"_ba << true << u"abc"_s;
    QTest::newRow("escapes") << "a%20b%23c%25"_ba << true << u"a b#c%"_s;
    QTest::newRow("utf-8") << "%ED%95%9C"_ba << true << u"한"_s;
    QTest::newRow("short escape") << "a%2"_ba << false << QString();
    QTest::newRow("not hex") << "a%zz"_ba << false << QString();
    // Both escapes are well formed, but the bytes FF and FE never occur in UTF-8, so decoding
    // fails as a whole instead of yielding replacement characters.
    QTest::newRow("not utf-8") << "%FF%FE"_ba << false << QString();
}

void TestBannerLinkRule::percentDecoding()
{
    QFETCH(QByteArray, encoded);
    QFETCH(bool, ok);
    QFETCH(QString, decoded);
    const std::optional<QString> result = BannerLinkRule::percentDecoded(encoded);
    // QCOMPARE leaves the function on a mismatch, so the optional is dereferenced below only when
    // it holds a value.
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, decoded);
}

void TestBannerLinkRule::queryAllowedEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    // The set includes / ? : and @, which is why a whole address inside a query stays readable
    // after encoding.
    QTest::newRow("allowed set unchanged") << u"az09!$&'()*+,-./:;=?@_~"_s << "az09!$&'()*+,-./:;=?@_~"_ba;
    QTest::newRow("blank, hash, percent, quote") << u"a b#c%d\"e"_s << "a%20b%23c%25d%22e"_ba;
    QTest::newRow("brackets and braces") << u"[x]{y}|\\^`<>"_s << "%5Bx%5D%7By%7D%7C%5C%5E%60%3C%3E"_ba;
    QTest::newRow("non-ASCII") << u"한"_s << "%ED%95%9C"_ba;
}

void TestBannerLinkRule::queryAllowedEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(BannerLinkRule::queryAllowedEncoded(text), encoded);
}

// The rule needs no window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestBannerLinkRule)
#include "tst_bannerlinkrule.moc"
