// FileDescriptor's read of a whole buffer: from files shorter and longer than the buffer, and
// from a pipe whose writer fills it more than once, so one call takes several reads. Its open to
// read refuses a link and returns at once from a FIFO nobody writes.
#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace Qt::StringLiterals;

class tst_FileDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void readUpToFromAFile_data();
    void readUpToFromAFile();
    void readUpToFromAPipeTakesSeveralReads();
    void readUpToWithoutADescriptorReadsNothing();
    void openForReadingNeverFollowsALinkNorWaitsOnAFifo();
};

namespace {
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}
} // namespace

void tst_FileDescriptor::readUpToFromAFile_data()
{
    QTest::addColumn<qsizetype>("fileSize");
    QTest::addColumn<qsizetype>("bufferSize");
    QTest::newRow("empty file") << qsizetype(0) << qsizetype(16);
    QTest::newRow("shorter than the buffer") << qsizetype(10) << qsizetype(16);
    QTest::newRow("as long as the buffer") << qsizetype(16) << qsizetype(16);
    QTest::newRow("longer than the buffer") << qsizetype(100) << qsizetype(16);
    QTest::newRow("empty buffer") << qsizetype(100) << qsizetype(0);
}

void tst_FileDescriptor::readUpToFromAFile()
{
    QFETCH(qsizetype, fileSize);
    QFETCH(qsizetype, bufferSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"file"_s);
    const QByteArray content = pattern(fileSize);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == fileSize);
    file.close();

    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(fd.isOpen());
    QByteArray buffer(bufferSize, '\0');
    const size_t got = fd.readUpTo(buffer.data(), size_t(buffer.size()));
    QCOMPARE(qsizetype(got), qMin(fileSize, bufferSize));
    QCOMPARE(buffer.left(qsizetype(got)), content.left(qsizetype(got)));
    // What was left over is still there for the next read.
    if (fileSize > bufferSize) {
        QByteArray rest(fileSize, '\0');
        QCOMPARE(qsizetype(fd.readUpTo(rest.data(), size_t(rest.size()))), fileSize - bufferSize);
        QCOMPARE(rest.left(fileSize - bufferSize), content.mid(bufferSize));
    }
}

void tst_FileDescriptor::readUpToFromAPipeTakesSeveralReads()
{
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    // More than a pipe holds (64 KiB by default): the writer waits for the reader, so each read
    // returns a part.
    const QByteArray content = pattern(1 << 20);
    std::thread writer([&writeEnd, &content] {
        size_t done = 0;
        while (done < size_t(content.size())) {
            const ssize_t put = ::write(writeEnd.get(), content.constData() + done, size_t(content.size()) - done);
            if (put <= 0)
                break;
            done += size_t(put);
        }
        writeEnd.reset();
    });
    QByteArray buffer(content.size() + 10, '\0');
    const size_t got = readEnd.readUpTo(buffer.data(), size_t(buffer.size()));
    writer.join();
    QCOMPARE(qsizetype(got), content.size());
    QVERIFY(buffer.left(content.size()) == content);
}

void tst_FileDescriptor::readUpToWithoutADescriptorReadsNothing()
{
    const FileDescriptor none;
    char byte = 0;
    QCOMPARE(none.readUpTo(&byte, 1), size_t(0));
}

void tst_FileDescriptor::openForReadingNeverFollowsALinkNorWaitsOnAFifo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath(u"file"_s));
    const QByteArray link = QFile::encodeName(dir.filePath(u"link"_s));
    const QByteArray fifo = QFile::encodeName(dir.filePath(u"fifo"_s));
    QFile target(QFile::decodeName(file));
    QVERIFY(target.open(QIODevice::WriteOnly) && target.write("bytes") == 5);
    target.close();
    QCOMPARE(::symlink(file.constData(), link.constData()), 0);
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    char buffer[8] = {};
    const FileDescriptor regular = FileDescriptor::openForReading(file.constData());
    QVERIFY(regular.isOpen());
    QCOMPARE(regular.readUpTo(buffer, sizeof(buffer)), size_t(5));

    const FileDescriptor throughLink = FileDescriptor::openForReading(link.constData());
    QVERIFY(!throughLink.isOpen());
    QCOMPARE(errno, ELOOP);

    // A blocking open would wait here for a writer that never comes.
    const FileDescriptor fromFifo = FileDescriptor::openForReading(fifo.constData());
    QVERIFY(fromFifo.isOpen());
}

QTEST_GUILESS_MAIN(tst_FileDescriptor)
#include "tst_filedescriptor.moc"
