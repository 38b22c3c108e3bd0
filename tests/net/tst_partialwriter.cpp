#include "net/BlockPool.h"
#include "net/PartialWriter.h"
#include "posix/FileDescriptor.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
QByteArray bodyOf(qint64 size, int seed)
{
    QByteArray body(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char &c : body) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    return body;
}

// One download's body through a new writer, in pieces of `piece` bytes, as the transfer hands
// them over; the file is checked by the caller.
bool writeThrough(int fd, qint64 offset, const QByteArray &body, qint64 piece, qint64 *writtenEnd, int *error)
{
    PartialWriter writer(fd, offset, [] {});
    for (qint64 at = 0; at < body.size(); at += piece) {
        const auto size = size_t(qMin(piece, body.size() - at));
        // Room is always there: a test body stays under MaxInFlight.
        if (writer.roomFor(size) == PartialWriter::Room::Failed)
            break;
        writer.append(body.constData() + at, size);
    }
    const bool finished = writer.finish();
    *writtenEnd = writer.writtenEnd();
    *error = writer.error();
    return finished;
}

}

class TestPartialWriter : public QObject
{
    Q_OBJECT

private slots:
    void poolGivesBlocksBack();
    void poolStaysBounded();
    void downloadsInARow_data();
    void downloadsInARow();
    void downloadsAtOnce();
    void slowBodyReachesTheFileBeforeItsEnd_data();
    void slowBodyReachesTheFileBeforeItsEnd();
    void failedWriteThenNextDownload();
};

void TestPartialWriter::poolGivesBlocksBack()
{
    BlockPool pool(4096, 2);
    BlockPool::Block first = pool.take();
    QVERIFY(first.empty());
    QVERIFY(first.capacity() >= 4096);
    first.assign(4096, 'x');
    const char *pages = first.data();
    pool.giveBack(std::move(first));
    QCOMPARE(pool.idleCount(), size_t(1));
    const BlockPool::Block again = pool.take();
    QVERIFY(again.data() == pages); // the same memory, emptied
    QVERIFY(again.empty());
    QCOMPARE(pool.idleCount(), size_t(0));
}

void TestPartialWriter::poolStaysBounded()
{
    BlockPool pool(4096, 2);
    std::vector<BlockPool::Block> taken;
    for (int i = 0; i < 5; ++i)
        taken.push_back(pool.take());
    for (BlockPool::Block &block : taken)
        pool.giveBack(std::move(block));
    QCOMPARE(pool.idleCount(), size_t(2));
    pool.take();
    pool.giveBack(BlockPool::Block(16)); // too small to serve as a block
    QCOMPARE(pool.idleCount(), size_t(1));
}

void TestPartialWriter::downloadsInARow_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("piece");

    constexpr auto block = qint64(PartialWriter::BlockSize);
    QTest::newRow("small body") << qint64(0) << qint64(1000) << qint64(16384);
    QTest::newRow("one block exactly") << qint64(0) << block << qint64(16384);
    QTest::newRow("one block and a byte") << qint64(0) << block + 1 << qint64(100000);
    QTest::newRow("blocks after a kept part") << qint64(12345) << 3 * block + block / 2 << qint64(131072);
    QTest::newRow("one piece larger than a block") << qint64(7) << 2 * block + 3 << 2 * block + 3;
    QTest::newRow("nothing") << qint64(5) << qint64(0) << qint64(16384);
}

void TestPartialWriter::downloadsInARow()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, size);
    QFETCH(qint64, piece);

    // Every download after the first gets blocks (and a thread) another one used: none of it
    // may carry bytes of an earlier body into a later file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(u"part%1"_s.arg(i));
        const QByteArray kept = bodyOf(offset, 100 + i);
        QVERIFY(TestFiles::write(path, kept));

        const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC));
        QVERIFY(fd.isOpen());
        const QByteArray body = bodyOf(size, i);
        qint64 writtenEnd = -1;
        int error = -1;
        QVERIFY(writeThrough(fd.get(), offset, body, piece, &writtenEnd, &error));
        QCOMPARE(error, 0);
        QCOMPARE(writtenEnd, offset + size);
        QCOMPARE(TestFiles::read(path), kept + body);
    }
    const size_t idle = PartialWriter::blocks().idleCount();
    QVERIFY(idle >= 1); // the last writer gave its blocks back
    QVERIFY(idle <= PartialWriter::MaxInFlight / PartialWriter::BlockSize);
}

void TestPartialWriter::downloadsAtOnce()
{
    // Several downloads write at the same time, each on a transfer thread of its own here,
    // sharing the pool and the writer threads.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int Transfers = 4;
    constexpr int Rounds = 3;
    const qint64 size = qint64(PartialWriter::BlockSize) * 5 / 2;
    std::vector<int> failures(Transfers, 0);
    std::vector<std::thread> transfers;
    for (int t = 0; t < Transfers; ++t) {
        transfers.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r) {
                const QByteArray path = QFile::encodeName(dir.filePath(u"t%1-%2"_s.arg(t).arg(r)));
                const FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                qint64 writtenEnd = -1;
                int error = -1;
                if (!fd.isOpen() || !writeThrough(fd.get(), 0, bodyOf(size, t * 10 + r), 65536, &writtenEnd, &error)
                    || writtenEnd != size)
                    ++failures[size_t(t)];
            }
        });
    }
    for (std::thread &transfer : transfers)
        transfer.join();
    for (int t = 0; t < Transfers; ++t) {
        QCOMPARE(failures[size_t(t)], 0);
        for (int r = 0; r < Rounds; ++r)
            QCOMPARE(TestFiles::read(dir.filePath(u"t%1-%2"_s.arg(t).arg(r))), bodyOf(size, t * 10 + r));
    }
    QVERIFY(PartialWriter::blocks().idleCount() <= PartialWriter::MaxInFlight / PartialWriter::BlockSize);
}

void TestPartialWriter::slowBodyReachesTheFileBeforeItsEnd_data()
{
    QTest::addColumn<qint64>("size");

    QTest::newRow("part of a block") << qint64(1000);
    QTest::newRow("a full block") << qint64(PartialWriter::BlockSize);
}

void TestPartialWriter::slowBodyReachesTheFileBeforeItsEnd()
{
    QFETCH(qint64, size);

    // Bytes that stopped coming still reach the file (and so the journal) while the transfer
    // waits for more, on the writer's thread.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"part"_s);
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    QVERIFY(fd.isOpen());
    const QByteArray body = bodyOf(size, 3);
    PartialWriter writer(fd.get(), 0, [] {});
    QCOMPARE(writer.roomFor(size_t(size)), PartialWriter::Room::Yes);
    writer.append(body.constData(), size_t(size));
    writer.handOverOlderThan(std::chrono::steady_clock::now(), std::chrono::hours(1));
    QCOMPARE(writer.writtenEnd(), qint64(0)); // too young to go yet
    writer.handOverOlderThan(std::chrono::steady_clock::now() + std::chrono::hours(2), std::chrono::hours(1));
    QTRY_COMPARE(writer.writtenEnd(), size);
    QCOMPARE(TestFiles::read(path), body);
    QVERIFY(writer.finish());
    QCOMPARE(writer.writtenEnd(), size);
}

void TestPartialWriter::failedWriteThenNextDownload()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"part"_s);
    QVERIFY(TestFiles::write(path, {}));
    const QByteArray body = bodyOf(qint64(PartialWriter::BlockSize) * 2, 9);

    // Open for reading only: every write fails, and nothing counts as written.
    const FileDescriptor readOnly(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(readOnly.isOpen());
    qint64 writtenEnd = -1;
    int error = 0;
    QVERIFY(!writeThrough(readOnly.get(), 0, body, 65536, &writtenEnd, &error));
    QCOMPARE(error, EBADF);
    QCOMPARE(writtenEnd, qint64(0));
    QCOMPARE(QFileInfo(path).size(), qint64(0));

    // The next download, on the blocks and thread the failed one left, writes all of its body.
    const FileDescriptor writable(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC));
    QVERIFY(writable.isOpen());
    QVERIFY(writeThrough(writable.get(), 0, body, 65536, &writtenEnd, &error));
    QCOMPARE(error, 0);
    QCOMPARE(TestFiles::read(path), body);
}

QTEST_GUILESS_MAIN(TestPartialWriter)
#include "tst_partialwriter.moc"
