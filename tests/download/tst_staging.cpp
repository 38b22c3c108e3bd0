// Placing finished files: the staged name, the finish callback, collisions beside the finished
// body, and moves within and across filesystems.
#include "FakeTask.h"
#include "download/ResumeStore.h"
#include "RecordingDelegate.h"
#include "StdoutCapture.h"
#include "TestFiles.h"
#include "download/FileMover.h"
#include "download/FileUtility.h"
#include "download/ZubDownloader.h"
#include "platform/BuildSettings.h"
#include "platform/SearchPaths.h"
#include "queue/FolderFilePlacer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A file that cannot be opened reads as empty, so the tests compare with non-empty bodies; an
// expected empty body would also match a missing file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds lines by a part of their text. Calling contains on out.lines() directly matches whole
// lines only, which suits messages known in full but not those ending in a system error text.
QStringList linesWith(const StdoutCapture &out, const QString &part)
{
    QStringList found;
    const QStringList all = out.lines();
    for (const QString &line : all) {
        if (line.contains(part))
            found.append(line);
    }
    return found;
}

// The %20 shows which form of the address is printed: the messages carry the encoded one, while
// the identifier "movie one.mp4" has a plain space.
const QUrl source(u"https://127.0.0.1:4443/files/tok123/movie%20one.mp4"_s);
}

// m_scratch lives for the whole run and init does not empty it. Tests therefore use names of their
// own in it, or rely on staging to replace what an earlier test left under the same identifier.
class TestStaging : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    RecordingDelegate m_delegate;
    // Declared after the delegate it points to. Members are destroyed in reverse order, so the
    // manager goes first and never outlives its delegate.
    std::unique_ptr<ZubDownloader> m_downloader;

    QString temporaryDownload(const QByteArray &bytes)
    {
        // The counter gives each body a fresh name, so bodies that earlier tests left in place are
        // not overwritten. A failed write returns a null string instead of a path.
        static int n = 0;
        const QString path = m_scratch.filePath(u"tmp-download-%1"_s.arg(++n));
        return TestFiles::write(path, bytes) ? path : QString();
    }
    // Staged beside the finished body, which the session leaves in the partial folder.
    QString stagedPath(const QString &identifier) const
    {
        return m_scratch.path() + u'/' + FileUtility::stagedFileName(identifier);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        m_downloader = std::make_unique<ZubDownloader>(&m_delegate);
    }

    void init()
    {
        m_delegate.clear();
        // Removed and not created again: one test checks that staging leaves it absent, and
        // another that transferFile makes it when needed.
        QDir(SearchPaths::cachesDirectory()).removeRecursively();
        QDir(ResumeStore::folderPath()).removeRecursively();
        QVERIFY(QDir().mkpath(ResumeStore::folderPath()));
    }

    void sha1HexString_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QByteArray() << u"da39a3ee5e6b4b0d3255bfef95601890afd80709"_s;
        QTest::newRow("abc") << QByteArray("abc") << u"a9993e364706816aba3e25717850c26c9cd0d89d"_s;
        // 56 characters: with the end marker and the 8-byte length, padding comes to 65 bytes and
        // spills into a second 64-byte block.
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << u"84983e441c3bd26ebaae4aa1f95129e5e54670f1"_s;
        // One zero byte as input, with its length given. Without the length the literal would read
        // as empty and produce the digest of the first row.
        QTest::newRow("leading zero byte digest")
            << QByteArray("\x00", 1) << u"5ba93c9db0cff93f52b521d7420e43f6eda2784f"_s;
    }

    void sha1HexString()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hex);
        QCOMPARE(FileUtility::sha1HexString(bytes), hex);
    }

    void stagedNameIsStable()
    {
        // Named by the entry's identifier: a later run, with a new address, finds it again.
        const QString name = FileUtility::stagedFileName(u"movie one.mp4"_s);
        QCOMPARE(name, BuildSettings::bundleId() + u'-' + FileUtility::sha1HexString("movie one.mp4"));
        // The bundle id, one dash, and the 20 digest bytes as 40 hex digits. The length is fixed
        // whatever the identifier, so long names and slashes cannot spoil the path.
        QCOMPARE(name.size(), BuildSettings::bundleId().size() + 1 + 40);
        QVERIFY(FileUtility::stagedFileName(u"movie two.mp4"_s) != name);
        // The folder is put in front as it is, so it has to bring its own trailing slash.
        QCOMPARE(ZubDownloader::stagedFilePath(u"/d/.torvane-partial/"_s, u"movie one.mp4"_s),
                 u"/d/.torvane-partial/"_s + name);
    }

    void finishStagesAndReportsSuccess()
    {
        const QString id = u"movie one.mp4"_s;
        // Both leftovers of an earlier attempt are planted because success treats them
        // differently: the blob is deleted and the size entry stays.
        ResumeStore::save(id, QByteArray("old resume data"));
        ResumeStore::setSavedSize(id, u"123"_s);
        const QString temp = temporaryDownload("the whole body");
        FakeTask task(id, source);

        StdoutCapture out;
        // The callback is called directly, as the session would do with a finished body, so no
        // transfer and no server is involved.
        m_downloader->didFinishDownloading(task, temp);

        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].identifier, id);
        QCOMPARE(statuses[0].status, u"success"_s);
        QVERIFY(statuses[0].location);
        QVERIFY(!statuses[0].failure);
        QCOMPARE(*statuses[0].location, stagedPath(id));
        QCOMPARE(readAll(*statuses[0].location), QByteArray("the whole body"));
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(!QFileInfo::exists(ResumeStore::filePath(id)));
        // The window removes the size entry once it has placed the file.
        QCOMPARE(ResumeStore::savedSize(id), std::optional<QString>(u"123"_s));
        QVERIFY(out.lines().contains(u"Download finished successfully for '"_s + source.toString(QUrl::FullyEncoded)
                                     + u"'."_s));
    }

    void staleStagedFileIsReplaced()
    {
        const QString id = u"movie one.mp4"_s;
        // Such a file remains when a run ends between staging and placing. Keeping it would
        // deliver old bytes under a successful status.
        QVERIFY(TestFiles::write(stagedPath(id), "stale bytes of an earlier run"));
        FakeTask task(id, source);
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, temporaryDownload("fresh bytes"));
        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].status, u"success"_s);
        QCOMPARE(*statuses[0].location, stagedPath(id));
        QCOMPARE(readAll(stagedPath(id)), QByteArray("fresh bytes"));
        // That message belongs to transferFile, which keeps an existing target; staging must
        // replace it without a word.
        QVERIFY(linesWith(out, u"File couldn't be moved"_s).isEmpty());
    }

    void sameIdentifierTwiceWithMoveBetween()
    {
        const QString id = u"movie one.mp4"_s;
        FakeTask task(id, source);
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, temporaryDownload("first"));
        // Stands in for the placing step, which takes the staged file away. The second finish must
        // then work with the name free again.
        QVERIFY(QFile::rename(stagedPath(id), m_scratch.filePath(u"placed"_s)));
        m_downloader->didFinishDownloading(task, temporaryDownload("second"));
        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses[1].status, u"success"_s);
        QCOMPARE(readAll(stagedPath(id)), QByteArray("second"));
        // The part "File " covers both kinds of move message, "File at" and "File couldn't".
        QVERIFY(linesWith(out, u"File "_s).isEmpty());
    }

    void stagingLeavesTheCachesFolderAlone()
    {
        FakeTask task(u"x"_s, source);
        m_downloader->didFinishDownloading(task, temporaryDownload("body"));
        // value(0) yields a default status when nothing was reported, so a missing report fails
        // the comparison instead of reading past the end of the list.
        QCOMPARE(m_delegate.statuses().value(0).status, u"success"_s);
        QCOMPARE(readAll(stagedPath(u"x"_s)), QByteArray("body"));
        QVERIFY(!QFileInfo::exists(SearchPaths::cachesDirectory()));
    }

    void taskWithoutAddress()
    {
        const QString id = u"no-address.bin"_s;
        ResumeStore::setSavedSize(id, u"50"_s);
        // The identifier is known but the address is not: the finish counts as an error under that
        // identifier, the message shows an empty address, and the size entry is dropped.
        FakeTask task(id, QUrl());
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, temporaryDownload("body"));
        QVERIFY(out.lines().contains(u"Download failed for ''."_s));
        QVERIFY(!ResumeStore::savedSize(id));
        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].identifier, id);
        QCOMPARE(statuses[0].status, u"error"_s);
        QVERIFY(!statuses[0].location);
    }

    void taskWithoutDescription()
    {
        // The store accepts the empty identifier as a key like any other. These two entries would
        // vanish if the manager ran its usual cleanup for a task without a name.
        ResumeStore::save(QString(), QByteArray("keep me"));
        ResumeStore::setSavedSize(QString(), u"9"_s);
        FakeTask task(QString(), source);
        const QString temp = temporaryDownload("body");
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, temp);
        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].identifier, QString());
        QCOMPARE(statuses[0].status, u"error"_s);
        QVERIFY(out.lines().isEmpty());
        QVERIFY(QFileInfo::exists(ResumeStore::filePath(QString())));
        QCOMPARE(ResumeStore::savedSize(QString()), std::optional<QString>(u"9"_s));
        QVERIFY(!QFileInfo::exists(stagedPath(QString())));
        // Without an identifier there is no staged name, so the body stays where the session left
        // it.
        QVERIFY(QFileInfo::exists(temp));
    }

    void temporaryFileMissing()
    {
        const QString id = u"gone.bin"_s;
        ResumeStore::setSavedSize(id, u"5"_s);
        FakeTask task(id, source);
        const QString missing = m_scratch.filePath(u"does-not-exist"_s);
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, missing);
        // Two lines are expected, first the reason with the local path as a file address, then the
        // failed download with its remote one.
        QVERIFY(out.lines().contains(u"File at '"_s + QUrl::fromLocalFile(missing).toString()
                                     + u"' cannot be moved because it doesn't exists."_s));
        QVERIFY(out.lines().contains(u"Download failed for '"_s + source.toString(QUrl::FullyEncoded) + u"'."_s));
        QCOMPARE(m_delegate.statuses().value(0).status, u"error"_s);
        QVERIFY(!ResumeStore::savedSize(id));
    }

    void failedMoveIsAnError()
    {
        // A folder stands at the staged name: the rename cannot replace it.
        const QString id = u"blocked.bin"_s;
        QVERIFY(QDir().mkpath(stagedPath(id) + u"/inside"_s));
        ResumeStore::setSavedSize(id, u"5"_s);
        FakeTask task(id, source);
        const QString temp = temporaryDownload("body");
        StdoutCapture out;
        m_downloader->didFinishDownloading(task, temp);
        // Cleared before the checks, as a failing check returns at once and the folder would stay
        // in the shared scratch directory.
        QVERIFY(QDir(stagedPath(id)).removeRecursively());
        QCOMPARE(linesWith(out, u"' move failed with error: "_s).size(), 1);
        QVERIFY(linesWith(out, u"' move failed with error: "_s)
                    .first()
                    .startsWith(u"File at '"_s + QUrl::fromLocalFile(temp).toString()));
        const QList<RecordingDelegate::Status> statuses = m_delegate.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].status, u"error"_s);
        QVERIFY(statuses[0].failure);
        // The failure names the local disk as the cause and carries the errno of the rename; a
        // file cannot be renamed over a directory, which gives EISDIR.
        QCOMPARE(statuses[0].failure->kind, TransferFailure::Kind::LocalWrite);
        QCOMPARE(statuses[0].failure->errorNumber, EISDIR);
        QVERIFY(!ResumeStore::savedSize(id));
        QVERIFY(QFileInfo::exists(temp)); // nothing was lost on the way
    }

    void transferFileKeepsExistingTarget()
    {
        const QString folder = SearchPaths::cachesDirectory();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestFiles::write(folder + u"/taken"_s, "earlier"));
        const QString temp = temporaryDownload("later");
        StdoutCapture out;
        // Unlike staging, this keeps a file that already has the name. It still returns that path,
        // so a result alone does not prove the body was moved: here the source remains.
        const std::optional<QString> result = FileUtility::transferFile(temp, u"taken"_s,
                                                                        SearchPaths::Directory::Caches);
        QCOMPARE(result, std::optional<QString>(folder + u"/taken"_s));
        QVERIFY(out.lines().contains(u"File couldn't be moved because a file with the same name already exists at '"_s
                                     + QUrl::fromLocalFile(folder + u"/taken"_s).toString() + u"'."_s));
        QCOMPARE(readAll(folder + u"/taken"_s), QByteArray("earlier"));
        QVERIFY(QFileInfo::exists(temp));
    }

    void transferFileUnusableNameFallsBackToSourceName()
    {
        const QString temp = temporaryDownload("content");
        // A name that would leave the folder is not repaired but dropped, and the file keeps the
        // name of its source. The caches folder does not exist at this point, so the call also has
        // to create it.
        const std::optional<QString> result = FileUtility::transferFile(temp, u"../escape"_s,
                                                                        SearchPaths::Directory::Caches);
        QVERIFY(result);
        QCOMPARE(*result, SearchPaths::cachesDirectory() + u'/' + QFileInfo(temp).fileName());
        QCOMPARE(readAll(*result), QByteArray("content"));
    }

    void moveAcrossFilesystems_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("moved");
        // Only an existing target without leave to replace it stops the move; asking to replace a
        // target that is not there is no error.
        QTest::newRow("new target") << false << false << true;
        QTest::newRow("keep existing") << true << false << false;
        QTest::newRow("replace existing") << true << true << true;
        QTest::newRow("replace nothing") << false << true << true;
    }

    void moveAcrossFilesystems()
    {
        QFETCH(bool, targetExists);
        QFETCH(bool, replace);
        QFETCH(bool, moved);
        // Different device numbers mean rename cannot work between the two folders, so the move
        // has to copy and then delete. On equal devices the test would prove nothing and is
        // skipped.
        struct stat shm, home;
        if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(m_scratch.path()).constData(), &home) != 0
            || shm.st_dev == home.st_dev)
            QSKIP("needs /dev/shm on another filesystem than the temporary folder");

        QTemporaryDir shmDir(u"/dev/shm/torvane-move-XXXXXX"_s);
        QVERIFY(shmDir.isValid());
        const QString from = shmDir.filePath(u"body.bin"_s);
        // 17 bytes above 3 MiB, so a copy in blocks of any usual size ends with a short one; a
        // loop that handles only full blocks would lose the tail.
        QByteArray body(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // The bytes run 7, 38, 69 and so on, each differing from its neighbours, so a copy shifted
        // by a single byte is noticed.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 31 + 7);
        QVERIFY(TestFiles::write(from, body));
        // Mode 0640, which a copy has to carry over: a file freshly made by the mover would not
        // have it by itself in most settings.
        QFile::setPermissions(from, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        // The row's tag keeps targets apart; a target left by an earlier row would turn "new
        // target" into a collision.
        const QString to = m_scratch.filePath(u"placed-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
        if (targetExists)
            QVERIFY(TestFiles::write(to, "old target"));

        QString error;
        const bool ok = FileMover::move(from, to, replace ? FileMover::Existing::Replace : FileMover::Existing::Keep,
                                        &error);
        QCOMPARE(ok, moved);
        if (moved) {
            QVERIFY(error.isEmpty());
            QCOMPARE(readAll(to), body);
            QVERIFY(!QFileInfo::exists(from));
            struct stat placed;
            QCOMPARE(::stat(QFile::encodeName(to).constData(), &placed), 0);
            QCOMPARE(placed.st_mode & 0777, mode_t(0640));
        } else {
            // A refused move explains itself and changes neither side: the old target and the
            // complete source are both still there.
            QVERIFY(!error.isEmpty());
            QCOMPARE(readAll(to), QByteArray("old target"));
            QCOMPARE(readAll(from), body);
        }
        // No temporary copy is left beside the target.
        const QStringList leftovers = QDir(m_scratch.path()).entryList({u".placed-*"_s}, QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u' ')));
    }

    // The partial is private while written; placed, it reads like any file made under the mask.
    void placedFileHasTheModeOfANewFile_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("acrossFilesystems");
        QTest::addColumn<int>("placedMode");
        // A new file gets 0666 without the bits of the mask: 022 leaves 0644, 077 leaves 0600, 002
        // leaves 0664 and 027 leaves 0640.
        QTest::newRow("022") << 022 << false << 0644;
        QTest::newRow("077") << 077 << false << 0600;
        QTest::newRow("002") << 002 << false << 0664;
        QTest::newRow("027 copied to another filesystem") << 027 << true << 0640;
    }

    void placedFileHasTheModeOfANewFile()
    {
        QFETCH(int, mask);
        QFETCH(bool, acrossFilesystems);
        QFETCH(int, placedMode);
        // Created in each row, but its validity matters only for the row that crosses filesystems;
        // the others run without /dev/shm.
        QTemporaryDir shmDir(u"/dev/shm/torvane-mode-XXXXXX"_s);
        struct stat shm, home;
        if (acrossFilesystems
            && (!shmDir.isValid() || ::stat("/dev/shm", &shm) != 0
                || ::stat(QFile::encodeName(m_scratch.path()).constData(), &home) != 0 || shm.st_dev == home.st_dev))
            QSKIP("needs /dev/shm on another filesystem than the temporary folder");
        const QString partialFolder = (acrossFilesystems ? shmDir.path() : m_scratch.path()) + u"/.private-"_s
            + QString::fromUtf8(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(partialFolder));
        QVERIFY(QFile::setPermissions(partialFolder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString staged = partialFolder + u"/staged.bin"_s;
        // Made with 0600 like a private partial, and before the mask changes, so the wider modes
        // expected below can come only from the placing. O_EXCL makes the open fail if the file is
        // already there.
        const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "body", 4), ssize_t(4));
        QCOMPARE(::close(fd), 0);
        // The folder placed-with-mask is not made here: the placer has to create the missing
        // folders down to the target.
        const QString target = m_scratch.filePath(u"placed-with-mask/"_s + QString::fromUtf8(QTest::currentDataTag()));

        // The mask belongs to the whole process. It is set only around the placing and put back
        // before the first check, because a failing check returns and would leave it in force for
        // later tests.
        const mode_t before = ::umask(mode_t(mask));
        FolderFilePlacer placer;
        QString error;
        const bool placed = placer.place(staged, m_scratch.path(), target, &error);
        ::umask(before);
        QVERIFY2(placed, qPrintable(error));
        QCOMPARE(readAll(target), QByteArray("body"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // FileMover carries the source's mode over, as moveAcrossFilesystems shows; the placer
        // instead gives the file the mode the mask allows.
        QCOMPARE(st.st_mode & 07777, mode_t(placedMode));
    }

    // An item's folder (a title's "/" makes several levels) is followed through a link only when
    // the link is the user's own; a link of another owner (a shared download folder) is refused
    // and nothing lands where it points.
    void linksAtTheItemsFolders_data()
    {
        QTest::addColumn<QString>("levels"); // below the download folder; the link is the last
        QTest::addColumn<bool>("foreign");   // the link belongs to another user
        QTest::newRow("the user's own link") << u"item"_s << false;
        // The link need not be the first level: "series" is a real folder here and only "item"
        // below it is a link, so each level on the way has to be looked at.
        QTest::newRow("the user's own link one level down") << u"series/item"_s << false;
        QTest::newRow("a link of another user") << u"item"_s << true;
        QTest::newRow("a link of another user one level down") << u"series/item"_s << true;
    }

    void linksAtTheItemsFolders()
    {
        QFETCH(QString, levels);
        QFETCH(bool, foreign);
        // Giving a link to another user takes root, so an ordinary run covers only the user's own
        // links.
        if (foreign && ::geteuid() != 0)
            QSKIP("a link of another owner can only be made as root");
        const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-');
        const QString downloads = m_scratch.filePath(u"links-"_s + tag);
        const QString elsewhere = m_scratch.filePath(u"elsewhere-"_s + tag);
        const QString link = downloads + u'/' + levels;
        // Creates the levels above the link but not the link's own name, which must stay free for
        // QFile::link.
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()) && QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, link));
        // lchown changes the owner of the link itself; chown would follow it and change the folder
        // it points to, leaving the link with its owner.
        if (foreign)
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
        const QString staged = temporaryDownload("linked");
        // The path runs through the link, so a placer that simply opened it would write into the
        // folder behind it.
        const QString target = link + u"/file.bin"_s;

        FolderFilePlacer placer;
        QString error;
        const bool placed = placer.place(staged, downloads, target, &error);
        if (foreign) {
            QVERIFY(!placed);
            QVERIFY2(error.contains(u"link of another user"_s), qPrintable(error));
            // Hidden entries count too, so not even a temporary file may have been written behind
            // the foreign link.
            QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            QCOMPARE(readAll(staged), QByteArray("linked")); // kept for a later placing
        } else {
            QVERIFY2(placed, qPrintable(error));
            QCOMPARE(readAll(elsewhere + u"/file.bin"_s), QByteArray("linked"));
        }
    }

    // Titles cannot climb out; a target outside the download folder is refused outright.
    void targetOutsideTheDownloadFolderIsRefused()
    {
        // The body must survive the refusal, so that it can still be placed once the target is
        // right.
        const QString staged = temporaryDownload("outside");
        FolderFilePlacer placer;
        QString error;
        QVERIFY(
            !placer.place(staged, m_scratch.filePath(u"downloads"_s), m_scratch.filePath(u"other/file.bin"_s), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(staged), QByteArray("outside"));
    }

    void moveWithinFilesystem()
    {
        const QString from = temporaryDownload("same fs");
        const QString to = m_scratch.filePath(u"same-fs-target"_s);
        QVERIFY(TestFiles::write(to, "old"));
        // Keep must refuse and leave the source in place, or the Replace below would have nothing
        // to move. The error argument is optional and left out here.
        QVERIFY(!FileMover::move(from, to, FileMover::Existing::Keep));
        QCOMPARE(readAll(to), QByteArray("old"));
        QVERIFY(FileMover::move(from, to, FileMover::Existing::Replace));
        QCOMPARE(readAll(to), QByteArray("same fs"));
        QVERIFY(!QFileInfo::exists(from));
        QString error;
        // The source is gone after the successful move. Replace may not clear the target before it
        // knows the new file can take its place, so the earlier content must still be there.
        QVERIFY(!FileMover::move(from, to, FileMover::Existing::Replace, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(to), QByteArray("same fs"));
    }
};

QTEST_GUILESS_MAIN(TestStaging)
#include "tst_staging.moc"
