/*
 * Feeds Content-Range values to ContentRange::parse() and compares the two flags for every row,
 * but the numbers only where the row is marked valid. parse_data() fills the table and Qt Test
 * runs parse() once for each row. A new case needs only a new row with its six values in column
 * order.
 */
#include "net/ContentRange.h"

#include <QTest>

class TestContentRange : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestContentRange::parse_data()
{
    // QFETCH finds the columns by name and type, so a change here needs the same change in
    // parse().
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("unsatisfied");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("total");

    QTest::newRow("span and total") << QByteArray("bytes 100-199/1000") << true << false << qint64(100) << qint64(199)
                                    << qint64(1000);
    // A total the server does not know is reported as -1, and the range is still valid.
    QTest::newRow("unknown total") << QByteArray("bytes 0-0/*") << true << false << qint64(0) << qint64(0)
                                   << qint64(-1);
    QTest::newRow("unit in capitals, blanks")
        << QByteArray("  BYTES 5-9/10 ") << true << false << qint64(5) << qint64(9) << qint64(10);
    // Both ends are inclusive: 9-9 is one byte, the last of ten at offsets 0 to 9.
    QTest::newRow("last byte of the file")
        << QByteArray("bytes 9-9/10") << true << false << qint64(9) << qint64(9) << qint64(10);
    // The form that comes with a 416 answer: there is no span, so start and end are -1, but the
    // total is known.
    QTest::newRow("unsatisfied") << QByteArray("bytes */1000") << true << true << qint64(-1) << qint64(-1)
                                 << qint64(1000);

    QTest::newRow("empty") << QByteArray() << false << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << false << qint64(-1) << qint64(-1)
                                << qint64(-1);
    QTest::newRow("no total") << QByteArray("bytes 0-1") << false << false << qint64(-1) << qint64(-1) << qint64(-1);
    // The unsatisfied flag is set although the value is not valid, so a caller has to look at
    // valid first.
    QTest::newRow("unsatisfied without total")
        << QByteArray("bytes */*") << false << true << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("end before start") << QByteArray("bytes 9-5/10") << false << false << qint64(9) << qint64(5)
                                      << qint64(10);
    // Ten bytes end at offset 9, so an end of 10 is one too far.
    QTest::newRow("end past the total") << QByteArray("bytes 0-10/10") << false << false << qint64(0) << qint64(10)
                                        << qint64(10);
    // A missing first byte must be refused, not read as 0 or as the start -5.
    QTest::newRow("no first byte") << QByteArray("bytes -5/10") << false << false << qint64(-1) << qint64(-1)
                                   << qint64(10);
    QTest::newRow("negative total") << QByteArray("bytes 0-1/-2") << false << false << qint64(-1) << qint64(-1)
                                    << qint64(-2);
    // More digits than a qint64 can hold: this has to fail, not wrap round to some believable
    // total.
    QTest::newRow("total out of range") << QByteArray("bytes 0-1/99999999999999999999") << false << false << qint64(-1)
                                        << qint64(-1) << qint64(0);
    QTest::newRow("letters") << QByteArray("bytes a-b/10") << false << false << qint64(0) << qint64(-1) << qint64(10);
}

void TestContentRange::parse()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    QFETCH(bool, unsatisfied);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, total);

    const ContentRange range = ContentRange::parse(header);
    QCOMPARE(range.valid, valid);
    QCOMPARE(range.unsatisfied, unsatisfied);
    // The numbers are compared only for a valid range.
    if (valid) {
        QCOMPARE(range.start, start);
        QCOMPARE(range.end, end);
        QCOMPARE(range.total, total);
    }
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestContentRange)
#include "tst_contentrange.moc"
