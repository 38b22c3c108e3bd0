/*
 * Names, opens, guards and clears the files of unfinished downloads in one folder. A description
 * is hashed into a partial's name, and the journal and finished names are cut from that, so
 * discard() can find a download's files from its description alone. Functions that take a folder
 * descriptor work relative to it; the others start from m_directory. Two guards keep transfers
 * apart: a set of claimed paths inside this process, and a file lock on the partial that other
 * processes see as well.
 */
#include "PartialStore.h"

#include "JournalRecord.h"
#include "PartialJournal.h"
#include "platform/LineOutput.h"
#include "platform/RelativeFolder.h"
#include "platform/SearchPaths.h"
#include "posix/FileDescriptor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Full paths of the partials in use, shared by all stores of the process, so two stores on the
// same folder see each other's claims.
struct Claims
{
    std::mutex mutex;
    std::set<QString> paths;
};

Claims &claims()
{
    static Claims c;
    return c;
}

const QString PartialSuffix = u".part"_s;
// Four times the size of a slot journal (16 KiB), which leaves room for longer journals of the old
// form.
constexpr qint64 JournalCap = 64 * 1024;

// Cuts the last five characters without looking at them: the name must end in the suffix.
QString stem(const QString &partialName)
{
    return partialName.left(partialName.size() - PartialSuffix.size());
}
}

// Made absolute and cleaned because claims compare paths as text; two spellings of one folder
// would otherwise not meet.
PartialStore::PartialStore(const QString &directory)
    : m_directory(QDir::cleanPath(QDir(directory).absolutePath()))
{
}

QString PartialStore::hiddenFolderName()
{
    return u".torvane-partial"_s;
}

QString PartialStore::oldLayoutFolder()
{
    const QString caches = SearchPaths::cachesDirectory();
    return caches.isEmpty() ? QString() : caches + u"/partials"_s;
}

QString PartialStore::hiddenFolderIn(const QString &downloadFolder)
{
    return QDir::cleanPath(downloadFolder + u'/' + hiddenFolderName());
}

// Judges the text only and never looks at the disk. A path that cleaning would change is refused:
// '/a/../b/.torvane-partial' fails although its last part is right.
bool PartialStore::isPartialFolderPath(const QString &path)
{
    return QDir::isAbsolutePath(path) && !path.contains(QChar(0)) && QDir::cleanPath(path) == path
        && QFileInfo(path).fileName() == hiddenFolderName();
}

bool PartialStore::ensureDirectory(QString *error, int *errorNumber, bool create) const
{
    return openDirectory(error, errorNumber, create).isOpen();
}

FileDescriptor PartialStore::openDirectory(QString *error, int *errorNumber, bool create) const
{
    const auto failed = [&](const QString &why, int code) {
        if (error)
            *error = u"The folder '%1' %2"_s.arg(m_directory, why);
        if (errorNumber)
            *errorNumber = code;
        return FileDescriptor();
    };
    const QFileInfo info(m_directory);
    int code = 0;
    const FileDescriptor parent = RelativeFolder::open(info.absolutePath(), {},
                                                       create ? std::optional<mode_t>(0777) : std::nullopt, &code);
    if (!parent.isOpen())
        return failed(u"cannot be opened as a folder: "_s + qt_error_string(code), code);
    const QByteArray name = QFile::encodeName(info.fileName());
    // EEXIST is no failure: the folder may be there from an earlier run, and the checks below
    // apply to it just the same.
    if (create && ::mkdirat(parent.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return failed(u"cannot be made: "_s + qt_error_string(errno), errno);
    // Opened without following a link, then checked on the open descriptor: nothing can swap
    // the folder between the check and the narrowing of its mode.
    FileDescriptor fd(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        // ELOOP means a link stands at the name; callers get the same code as for any other thing
        // that is not a folder.
        code = errno == ELOOP ? ENOTDIR : errno;
        return failed(u"cannot be opened as a folder: "_s + qt_error_string(code), code);
    }
    struct stat st
    {
    };
    bool ok = ::fstat(fd.get(), &st) == 0;
    code = errno;
    // Only a folder owned by the effective user will do. EPERM also selects the 'belongs to
    // another user' text below.
    if (ok && (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())) {
        ok = false;
        code = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
    }
    // Takes away access for group and others: 0755 & 077 leaves 055, so the mode becomes 0700. A
    // folder without such bits is left as it is.
    if (ok && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok)
        return failed(code == EPERM ? u"belongs to another user"_s : qt_error_string(code), code);
    return fd;
}

std::optional<QByteArray> PartialStore::readCapped(const QString &path, qint64 cap)
{
    return readCappedAt(AT_FDCWD, path, cap);
}

std::optional<QByteArray> PartialStore::readCappedAt(int folder, const QString &name, qint64 cap)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a link; the file
    // type is then checked on the open descriptor.
    const FileDescriptor fd(
        ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap) {
        // The extra byte shows growth: with a cap of 65536, up to 65537 bytes are asked for, and
        // getting them all means too large.
        QByteArray bytes(qsizetype(cap) + 1, Qt::Uninitialized);
        const auto filled = qsizetype(fd.readUpTo(bytes.data(), size_t(bytes.size())));
        // A file that grew past the cap while it was read counts as too large as well.
        if (filled <= cap) {
            bytes.truncate(filled);
            result = bytes;
        }
    }
    return result;
}

QString PartialStore::partialNameFor(const QString &description)
{
    const QByteArray digest = QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex()) + PartialSuffix;
}

// Keeps the description's hash in front, so discard() still finds it, and adds up to 16 random hex
// digits, as isValidPartialName() allows.
QString PartialStore::uniquePartialNameFor(const QString &description)
{
    const QString base = stem(partialNameFor(description));
    return base + u'-' + QString::number(QRandomGenerator::global()->generate64(), 16) + PartialSuffix;
}

bool PartialStore::isValidPartialName(const QString &name)
{
    // Admits no slash and no dot but the suffix's, so a name that passes cannot lead out of the
    // folder it is joined to. \z, unlike $, also refuses a trailing newline.
    static const QRegularExpression pattern(u"\\A[0-9a-f]{40}(-[0-9a-f]{1,16})?\\.part\\z"_s);
    return pattern.match(name).hasMatch();
}

QString PartialStore::partialPath(const QString &partialName) const
{
    return m_directory + u'/' + partialName;
}

QString PartialStore::journalName(const QString &partialName)
{
    return stem(partialName) + u".journal"_s;
}

QString PartialStore::finishedName(const QString &partialName)
{
    return stem(partialName) + u".done"_s;
}

QString PartialStore::journalPath(const QString &partialName) const
{
    return m_directory + u'/' + journalName(partialName);
}

QString PartialStore::finishedPath(const QString &partialName) const
{
    return m_directory + u'/' + finishedName(partialName);
}

std::optional<ResumeData> PartialStore::readJournal(const QString &partialName) const
{
    // Opened for this call only; the work is done by the overload that takes a descriptor.
    const FileDescriptor folder(::open(QFile::encodeName(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isOpen() ? readJournal(folder.get(), partialName) : std::nullopt;
}

bool PartialStore::writeJournal(const ResumeData &data) const
{
    const FileDescriptor folder(::open(QFile::encodeName(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isOpen() && writeJournal(folder.get(), data);
}

std::optional<ResumeData> PartialStore::readJournal(int folder, const QString &partialName)
{
    const std::optional<QByteArray> blob = readCappedAt(folder, journalName(partialName), JournalCap);
    if (!blob)
        return std::nullopt;
    // A journal of slots, or one of the old form: the resume blob as the whole file.
    std::optional<ResumeData> data;
    // The size alone tells the two forms apart: exactly 16384 bytes is read as slots.
    if (blob->size() == JournalRecord::FileSize) {
        if (const auto record = JournalRecord::latest(*blob))
            data = ResumeData::decode(record->payload);
    } else {
        data = ResumeData::decode(*blob);
    }
    // The record must name the partial it was looked up for; a journal copied or renamed from
    // another download would describe other bytes.
    if (!data || data->partialName != partialName)
        return std::nullopt;
    return data;
}

bool PartialStore::writeJournal(int folder, const ResumeData &data)
{
    // Serves this one record. write() takes the last sequence number from an existing slot
    // journal, so the new record goes to the other slot and the previous one stays.
    PartialJournal journal;
    return journal.write(folder, journalName(data.partialName), data.encode());
}

void PartialStore::removeJournal(int folder, const QString &partialName)
{
    ::unlinkat(folder, QFile::encodeName(journalName(partialName)).constData(), 0);
}

// The body goes first: a stop in between leaves at most a journal without its partial, which
// discard() also clears. Files already missing are no error.
void PartialStore::removeAll(int folder, const QString &partialName)
{
    ::unlinkat(folder, QFile::encodeName(partialName).constData(), 0);
    removeJournal(folder, partialName);
}

void PartialStore::removeJournal(const QString &partialName) const
{
    QFile::remove(journalPath(partialName));
}

void PartialStore::removeAll(const QString &partialName) const
{
    QFile::remove(partialPath(partialName));
    QFile::remove(journalPath(partialName));
}

void PartialStore::discard(const QString &description) const
{
    // Both the plain and the unique names of a description begin with this hash, so one pattern
    // covers them.
    const QString base = stem(partialNameFor(description));
    const QDir dir(m_directory);
    const QStringList names = dir.entryList({base + u"*.part"_s}, QDir::Files);
    for (const QString &name : names) {
        // The pattern is loose, so the exact form is checked too; a partial in use here or locked
        // by another process stays.
        if (isValidPartialName(name) && !isClaimed(name) && !isLockedElsewhere(name))
            removeAll(name);
    }
    // Journals whose partial file is already gone, and bodies a crash left during hand-over.
    for (const QString &suffix : {u".journal"_s, u".done"_s}) {
        const QStringList leftovers = dir.entryList({base + u'*' + suffix}, QDir::Files);
        for (const QString &file : leftovers) {
            // Claims are kept under the partial's name, so it is rebuilt first:
            // '<hash>-1f.journal' is looked up as '<hash>-1f.part'.
            const QString name = file.left(file.size() - suffix.size()) + PartialSuffix;
            if (isValidPartialName(name) && !isClaimed(name))
                QFile::remove(dir.filePath(file));
        }
    }
}

// Never waits for the lock. Once held, it lasts until the caller's descriptor, and any duplicate
// of it, is closed.
PartialStore::Lock PartialStore::lockPartial(int fd, const QString &folder)
{
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::Held;
    // Saved at once, since the calls below may change errno before the message is made.
    const int code = errno;
    if (code == EWOULDBLOCK)
        return Lock::Busy;
    static std::mutex mutex;
    static std::set<QString> told;
    {
        std::lock_guard lock(mutex);
        // insert() reports true only for a new entry, so each folder is mentioned once per process
        // however many transfers use it.
        if (told.insert(folder).second)
            LineOutput::printLine(u"Partial files in '%1' cannot be locked (%2): only this process's own claim "
                                  u"keeps other transfers off them."_s.arg(folder, qt_error_string(code)));
    }
    return Lock::Unsupported;
}

// Only EWOULDBLOCK counts as locked. A missing file, or a filesystem that cannot lock, gives
// false.
bool PartialStore::isLockedElsewhere(const QString &partialName) const
{
    const FileDescriptor fd = FileDescriptor::openForReading(QFile::encodeName(partialPath(partialName)).constData());
    if (!fd.isOpen())
        return false;
    // The test lock, if it was taken, goes with fd.
    const bool busy = ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    return busy;
}

// The test and the marking are one step under the mutex: of two tasks asking for the same partial,
// one gets true and the other false until release().
bool PartialStore::claim(const QString &partialName) const
{
    Claims &c = claims();
    std::lock_guard lock(c.mutex);
    return c.paths.insert(partialPath(partialName)).second;
}

// No owner is recorded, so only the caller whose claim() returned true may call this; a path that
// is not claimed is ignored.
void PartialStore::release(const QString &partialName) const
{
    Claims &c = claims();
    std::lock_guard lock(c.mutex);
    c.paths.erase(partialPath(partialName));
}

bool PartialStore::isClaimed(const QString &partialName) const
{
    Claims &c = claims();
    // Needed for reading too: a std::set must not be searched while another thread changes it.
    std::lock_guard lock(c.mutex);
    return c.paths.count(partialPath(partialName)) > 0;
}
