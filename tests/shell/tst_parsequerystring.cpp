/*
 * Pins down how AppShell::parseQueryString() turns decoded text into a map. The text is cut at
 * each "&", and each piece is split at its first "=" after any leading ones; a piece left without
 * a key or a value is dropped. One table covers the odd forms and a separate test covers size.
 */
#include "shell/AppShell.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Pairs = QMap<QString, QString>;

class TestParseQueryString : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Pairs>("expected");
        const auto s = [](const char16_t *text) { return QString::fromUtf16(text); };
        QTest::newRow("two pairs") << s(u"vm_idx=17&vv_idx=42")
                                   << Pairs{{s(u"vm_idx"), s(u"17")}, {s(u"vv_idx"), s(u"42")}};
        QTest::newRow("empty") << QString() << Pairs{};
        QTest::newRow("whole url without =") << s(u"torvanedwformac://data") << Pairs{};
        QTest::newRow("value keeps later =") << s(u"k=v=w") << Pairs{{s(u"k"), s(u"v=w")}};
        QTest::newRow("leading = skipped") << s(u"=k=v") << Pairs{{s(u"k"), s(u"v")}};
        // Both leading "=" go, which leaves "k==v"; the first "=" splits it and the second stays
        // in the value.
        QTest::newRow("several leading =") << s(u"==k==v") << Pairs{{s(u"k"), s(u"=v")}};
        QTest::newRow("value is only =") << s(u"a==") << Pairs{{s(u"a"), s(u"=")}};
        QTest::newRow("empty value skipped") << s(u"k=") << Pairs{};
        QTest::newRow("bare key skipped") << s(u"k") << Pairs{};
        QTest::newRow("only =") << s(u"=") << Pairs{};
        QTest::newRow("only ==") << s(u"==") << Pairs{};
        // A key given twice keeps its last value, so the map has one entry.
        QTest::newRow("later key replaces") << s(u"k=1&k=2") << Pairs{{s(u"k"), s(u"2")}};
        QTest::newRow("empty pieces") << s(u"&&a=1&&") << Pairs{{s(u"a"), s(u"1")}};
        QTest::newRow("only &") << s(u"&") << Pairs{};
        // An "&" that was escaped in the URL can no longer be told from a separator. The pieces
        // are "vm_idx=a", "b" and "vv_idx=2", and "b" is dropped for want of a value.
        QTest::newRow("decoded ampersand splits")
            << s(u"vm_idx=a&b&vv_idx=2") << Pairs{{s(u"vm_idx"), s(u"a")}, {s(u"vv_idx"), s(u"2")}};
        // The caller has decoded already; a second pass would turn a literal "%20" into a space.
        QTest::newRow("no further decoding") << s(u"k=a%20b+c") << Pairs{{s(u"k"), s(u"a%20b+c")}};
        QTest::newRow("spaces kept") << s(u" k = v ") << Pairs{{s(u" k "), s(u" v ")}};
        QTest::newRow("korean") << s(u"제목=완료&x=전송중") << Pairs{{s(u"제목"), s(u"완료")}, {s(u"x"), s(u"전송중")}};
        QTest::newRow("question marks are plain") << s(u"a=1?b=2") << Pairs{{s(u"a"), s(u"1?b=2")}};
    }
    void parse()
    {
        QFETCH(QString, query);
        QFETCH(Pairs, expected);
        QCOMPARE(AppShell::parseQueryString(query), expected);
    }

    void largeQuery()
    {
        QString query = u"vm_idx=1&vv_idx=2"_s;
        // arg() fills both places with the same number, so each round adds a new key: 20000 and
        // the two at the front make 20002.
        for (int i = 0; i < 20000; ++i)
            query += u"&key%1=value%1"_s.arg(i);
        const Pairs pairs = AppShell::parseQueryString(query);
        QCOMPARE(pairs.size(), 20002);
        QCOMPARE(pairs.value(u"key19999"_s), u"value19999"_s);
    }
};

QTEST_GUILESS_MAIN(TestParseQueryString)
#include "tst_parsequerystring.moc"
