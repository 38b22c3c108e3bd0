/*
 * Checks the byte format that carries a list of URLs and an optional activation token from one
 * launch to another. encode() builds a message, or returns nothing if the input breaks a limit,
 * and a Reader takes the bytes in pieces of any size and answers Incomplete, Complete or Invalid.
 * The messages built by hand show the layout: "TVD1", a URL count, then a length and the bytes for
 * each URL; "TVD2" adds a token's length and bytes at the end. A Reader keeps its bytes and
 * verdict between calls, so each message tried here gets a new one.
 */
#include "shell/InstanceMessage.h"

#include <QTest>

using Urls = QList<QByteArray>;
using Status = InstanceMessage::Status;

namespace {
// Four bytes, highest first, as the counts and lengths in a message are written. The loop fills
// from the back: 258 is 0x0102, so index 3 gets 2, index 2 gets 1 and the rest stay 0.
QByteArray number(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xff);
    return bytes;
}
}

class TestInstanceMessage : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<Urls>("urls");
        QTest::newRow("none") << Urls{};
        QTest::newRow("one") << Urls{"torvanedwformac://data?vm_idx=1&vv_idx=2"};
        QTest::newRow("two") << Urls{"torvanedwformac://data?vm_idx=1", "second"};
        // One URL of length 0, which must not come back as an empty list.
        QTest::newRow("empty url") << Urls{QByteArray()};
        // The length is given because the text starts with a NUL, where a plain C string would
        // end.
        QTest::newRow("any bytes") << Urls{QByteArray("\x00\xff\n\r%zz", 7)};
        // The 12 bytes are the magic, the count and the one length, 4 each, so the message is
        // exactly maxBytes long.
        QTest::newRow("large") << Urls{QByteArray(InstanceMessage::maxBytes - 12, 'a')};
    }
    void roundTrip()
    {
        QFETCH(Urls, urls);
        const QByteArray message = InstanceMessage::encode(urls);
        QVERIFY(!message.isEmpty());
        InstanceMessage::Reader whole;
        QCOMPARE(whole.append(message), Status::Complete);
        QCOMPARE(whole.urls(), urls);
        // The same, arriving a byte at a time.
        if (message.size() < 4096) {
            // Complete has to come with the last byte and not before. The large row is left out,
            // as this costs an append and a check for each byte.
            InstanceMessage::Reader pieces;
            for (qsizetype i = 0; i < message.size(); ++i)
                QCOMPARE(pieces.append(message.mid(i, 1)),
                         i + 1 == message.size() ? Status::Complete : Status::Incomplete);
            QCOMPARE(pieces.urls(), urls);
        }
    }

    // A later launch's window-activation token travels after its URLs.
    void activationToken_data()
    {
        QTest::addColumn<Urls>("urls");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("token only") << Urls{} << QByteArray("kwin-activation_1234-5678");
        QTest::newRow("x11 startup id") << Urls{} << QByteArray("launcher-42-host-torvane_TIME123456");
        QTest::newRow("with a url") << Urls{"torvanedwformac://data?vm_idx=1"} << QByteArray("t");
        // The longest token that is allowed; one byte more is among the unusable ones below.
        QTest::newRow("longest") << Urls{} << QByteArray(InstanceMessage::maxTokenBytes, 'z');
        // Without a token the reader must report an empty one, not fail.
        QTest::newRow("none") << Urls{"x"} << QByteArray();
    }
    void activationToken()
    {
        QFETCH(Urls, urls);
        QFETCH(QByteArray, token);
        const QByteArray message = InstanceMessage::encode(urls, token);
        QVERIFY(!message.isEmpty());
        InstanceMessage::Reader pieces;
        for (qsizetype i = 0; i < message.size(); ++i)
            QCOMPARE(pieces.append(message.mid(i, 1)), i + 1 == message.size() ? Status::Complete : Status::Incomplete);
        QCOMPARE(pieces.urls(), urls);
        QCOMPARE(pieces.activationToken(), token);
    }

    // It goes into the environment: nothing but printable ASCII, bounded.
    void unusableTokens_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("space") << QByteArray("a b");
        QTest::newRow("newline") << QByteArray("a\nB=c");
        // The explicit length keeps the NUL and the "b" after it in the token.
        QTest::newRow("nul") << QByteArray("a\0b", 3);
        QTest::newRow("not ascii") << QByteArray("토큰");
        QTest::newRow("too long") << QByteArray(InstanceMessage::maxTokenBytes + 1, 'z');
    }
    // The rule is held at both ends: encode() refuses to send such a token and the Reader refuses
    // to take it. The message is put together by hand because encode() will not make it.
    void unusableTokens()
    {
        QFETCH(QByteArray, token);
        QVERIFY(!InstanceMessage::isUsableToken(token));
        QVERIFY(InstanceMessage::encode({}, token).isEmpty());
        InstanceMessage::Reader reader;
        const QByteArray sent = QByteArray("TVD2") + number(0) + number(quint32(token.size())) + token;
        QCOMPARE(reader.append(sent), Status::Invalid);
        // A refused token must not be readable afterwards, or a caller could still pass it on.
        QVERIFY(reader.activationToken().isEmpty());
    }

    // A URL of maxBytes leaves no room for the 12 bytes of header, and the second list is one URL
    // over the count limit.
    void tooLargeToEncode()
    {
        QVERIFY(InstanceMessage::encode({QByteArray(InstanceMessage::maxBytes, 'a')}).isEmpty());
        QVERIFY(InstanceMessage::encode(Urls(InstanceMessage::maxUrls + 1, QByteArray("x"))).isEmpty());
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong magic") << QByteArray("HTTP/1.1 200 OK\r\n");
        // One byte is enough to refuse: the reader does not wait for all four bytes of the magic.
        QTest::newRow("wrong first byte") << QByteArray("X");
        // The count alone is refused, before any URL has arrived.
        QTest::newRow("too many urls") << QByteArray("TVD1") + number(InstanceMessage::maxUrls + 1);
        QTest::newRow("length beyond the limit") << QByteArray("TVD1") + number(1) + number(0x7fffffff);
        // Held in a signed 32-bit number this length would be -1 and pass a plain upper limit
        // check.
        QTest::newRow("length near 4 GiB") << QByteArray("TVD1") + number(1) + number(0xffffffff);
        QTest::newRow("bytes after the message") << QByteArray("TVD1") + number(1) + number(1) + "ab";
        // A message with no token has to use "TVD1"; "TVD2" with a token of length 0 is invalid.
        QTest::newRow("empty token") << QByteArray("TVD2") + number(0) + number(0);
        QTest::newRow("bytes after the token") << QByteArray("TVD2") + number(0) + number(1) + "ab";
        QTest::newRow("more than the limit")
            << QByteArray("TVD1") + number(1) + number(2 * 1024 * 1024) + QByteArray(InstanceMessage::maxBytes, 'a');
    }
    void rejects()
    {
        QFETCH(QByteArray, bytes);
        InstanceMessage::Reader reader;
        QCOMPARE(reader.append(bytes), Status::Invalid);
        // A sound message after a bad one does not revive the reader.
        QCOMPARE(reader.append(InstanceMessage::encode({"x"})), Status::Invalid); // stays rejected
    }

    void incompleteUntilTheLastByte()
    {
        InstanceMessage::Reader reader;
        QCOMPARE(reader.append("TVD"), Status::Incomplete);
        QCOMPARE(reader.append("1"), Status::Incomplete);
        // The length says 3 and two bytes are here, so the reader has to wait for one more.
        QCOMPARE(reader.append(number(1) + number(3) + "ab"), Status::Incomplete);
        QCOMPARE(reader.append("c"), Status::Complete);
        QCOMPARE(reader.urls(), Urls{"abc"});
    }

    void manySmallPiecesOfALargeMessage()
    {
        const QByteArray message = InstanceMessage::encode({QByteArray(512 * 1024, 'q')});
        InstanceMessage::Reader reader;
        // 512 KiB and 12 bytes of header make 32769 pieces, the last of 12 bytes since mid() stops
        // at the end. A reader that went over everything received on each append would be very
        // slow here.
        for (qsizetype i = 0; i < message.size(); i += 16)
            reader.append(message.mid(i, 16));
        QCOMPARE(reader.status(), Status::Complete);
        QCOMPARE(reader.urls().value(0).size(), 512 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestInstanceMessage)
#include "tst_instancemessage.moc"
