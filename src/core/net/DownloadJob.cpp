#include "DownloadJob.h"

#include "ContentRange.h"
#include "CurlEngine.h"
#include "platform/LineOutput.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A server that keeps answering ranges inconsistently gets this many fresh starts.
constexpr int MaxRestarts = 2;
// Error bodies are read (and dropped) up to this size so the connection can be reused.
constexpr qint64 MaxDiscardedBytes = 64 * 1024;
constexpr auto JournalInterval = std::chrono::milliseconds(1000);
// A block still being filled after this long goes to the file as it is (a slow body).
constexpr auto PartialBlockAge = std::chrono::milliseconds(100);

// Truncates only when the size differs: on ext4 a truncate to zero of a file that is then
// rewritten makes close() wait for the whole file to be flushed.
bool truncateTo(int fd, qint64 size)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && st.st_size == size)
        return true;
    return ::ftruncate(fd, size) == 0;
}

// If-Range needs a strong validator; a weak ETag ("W/...") cannot be used.
QByteArray strongEtag(const QByteArray &etag)
{
    return etag.startsWith('"') ? etag : QByteArray();
}

QString systemError(int code)
{
    return qt_error_string(code);
}

DownloadError failure(DownloadError::Kind kind, const QString &text)
{
    DownloadError error;
    error.kind = kind;
    error.description = text;
    return error;
}

// A failed call on the partial or finished file, with the errno it left.
DownloadError fileSystemFailure(const QString &what, int code)
{
    DownloadError error = failure(DownloadError::Kind::FileSystem, what + u": "_s + systemError(code));
    error.errorNumber = code;
    return error;
}
}

DownloadJob::DownloadJob(CurlEngine &engine, PartialStore sessionStore, Host &host, Parameters parameters)
    : m_engine(engine)
    , m_sessionStore(sessionStore)
    , m_store(std::move(sessionStore))
    , m_host(host)
    , m_parameters(std::move(parameters))
{
}

DownloadJob::~DownloadJob()
{
    if (m_attempt)
        m_engine.remove(m_attempt);
    m_writer.reset(); // before the descriptor it writes to
    closeFile();
    releasePartial();
}

void DownloadJob::start()
{
    std::optional<ResumeData> resume;
    if (m_parameters.resumeData)
        resume = ResumeData::decode(*m_parameters.resumeData);
    m_url = m_parameters.url.isValid() ? m_parameters.url : (resume ? resume->url : QUrl());
    if (!m_url.isValid() || m_url.isRelative()) {
        fail(DownloadError::Kind::Transport,
             m_parameters.resumeData && !resume ? u"The resume data cannot be read"_s
                                                : u"No valid address to download"_s);
        return;
    }
    if (!chooseFolder(resume))
        return;
    choosePartial(resume);
    qint64 onDisk = 0;
    if (!openPartial(resume, &onDisk))
        return;

    const QString path = m_store.partialPath(m_partialName);
    if (resume) {
        // Only bytes really on disk count: a blob or journal may claim more than survived. A
        // partial larger than the file list's size cannot be part of that file.
        const qint64 usable = qMin(resume->bytesOnDisk, onDisk);
        if (usable > 0 && !resume->validator().isEmpty() && (expectedSize() < 0 || usable <= expectedSize())) {
            m_resumeOffset = usable;
            m_totalLength = resume->totalLength;
            m_etag = resume->etag;
            m_lastModified = resume->lastModified;
        }
    }
    m_bytesOnDisk = m_resumeOffset;
    m_bytesAccepted = m_bytesOnDisk;
    // Anything past the last counted byte may be a torn write; without a resume point the old
    // bytes are of no use at all.
    if (!truncateTo(m_fd.get(), m_resumeOffset) || ::lseek(m_fd.get(), m_resumeOffset, SEEK_SET) < 0) {
        const int code = errno;
        fail(fileSystemFailure(u"Cannot prepare '%1'"_s.arg(path), code));
        return;
    }
    if (m_resumeOffset == 0)
        PartialStore::removeJournal(m_folder.get(), m_partialName);
    m_reported = m_bytesOnDisk;
    m_host.jobProgress(0, m_bytesOnDisk, m_totalLength);
    beginAttempt();
}

bool DownloadJob::chooseFolder(std::optional<ResumeData> &resume)
{
    // Resume data continues where its bytes are: in the folder it names (which must still be
    // there: a download folder that went away is not made again for it), or in the session's
    // folder for the old layout. So a changed download folder keeps paused entries resumable.
    if (resume) {
        const PartialStore where = resume->folder.isEmpty() ? m_sessionStore : PartialStore(resume->folder);
        if (openFolder(where, resume->folder.isEmpty(), nullptr, nullptr))
            return true;
        resume.reset(); // its bytes are out of reach: a fresh start in the folder given now
    }
    if (!m_parameters.partialFolder.isEmpty() && !PartialStore::isPartialFolderPath(m_parameters.partialFolder)) {
        DownloadError failed = failure(DownloadError::Kind::FileSystem,
                                       u"'%1' is no partial folder"_s.arg(m_parameters.partialFolder));
        failed.errorNumber = EINVAL;
        fail(failed);
        return false;
    }
    QString error;
    int code = 0;
    if (!openFolder(m_parameters.partialFolder.isEmpty() ? m_sessionStore : PartialStore(m_parameters.partialFolder),
                    true, &error, &code)) {
        DownloadError failed = failure(DownloadError::Kind::FileSystem, error);
        failed.errorNumber = code;
        fail(failed);
        return false;
    }
    return true;
}

bool DownloadJob::openFolder(const PartialStore &store, bool create, QString *error, int *errorNumber)
{
    FileDescriptor folder = store.openDirectory(error, errorNumber, create);
    if (!folder.isOpen())
        return false;
    m_store = store;
    m_folder = std::move(folder);
    return true;
}

void DownloadJob::choosePartial(std::optional<ResumeData> &resume)
{
    const QString preferred = PartialStore::partialNameFor(m_parameters.description);
    if (resume && m_store.claim(resume->partialName)) {
        m_partialName = resume->partialName;
        m_claimed = true;
        // The journal is written in place, so it may be ahead of resume data that could not be
        // stored whole (a full disk); the start still checks it against the bytes on disk.
        const std::optional<ResumeData> journal = PartialStore::readJournal(m_folder.get(), m_partialName);
        if (journal && journal->validator() == resume->validator() && journal->totalLength == resume->totalLength
            && journal->bytesOnDisk > resume->bytesOnDisk)
            resume->bytesOnDisk = journal->bytesOnDisk;
        // Keep it under the description's own name, where a later start finds its journal;
        // never over a partial another process is writing.
        if (m_partialName != preferred && m_store.claim(preferred)) {
            if (m_store.isLockedElsewhere(preferred)) {
                m_store.release(preferred);
                return;
            }
            PartialStore::removeAll(m_folder.get(), preferred);
            if (::renameat(m_folder.get(), QFile::encodeName(m_partialName).constData(), m_folder.get(),
                           QFile::encodeName(preferred).constData())
                == 0) {
                PartialStore::removeJournal(m_folder.get(), m_partialName);
                m_store.release(m_partialName);
                m_partialName = preferred;
                resume->partialName = preferred;
            } else {
                m_store.release(preferred);
            }
        }
        return;
    }
    // No resume data, unreadable resume data, or its partial is busy with another transfer.
    resume.reset();
    if (m_store.claim(preferred)) {
        m_partialName = preferred;
        m_claimed = true;
        // A run that ended without resume data (crash, kill) left its journal.
        resume = PartialStore::readJournal(m_folder.get(), preferred);
        return;
    }
    do {
        m_partialName = PartialStore::uniquePartialNameFor(m_parameters.description);
    } while (!m_store.claim(m_partialName));
    m_claimed = true;
}

bool DownloadJob::openPartial(std::optional<ResumeData> &resume, qint64 *onDisk)
{
    for (;;) {
        const QString path = m_store.partialPath(m_partialName);
        const QByteArray native = QFile::encodeName(m_partialName);
        // Never through a link planted at the partial's name; a new file is made with O_EXCL.
        // O_NONBLOCK only so that a FIFO put there cannot hang the open.
        constexpr int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        m_fd.reset(::openat(m_folder.get(), native.constData(), flags));
        if (!m_fd.isOpen() && errno == ELOOP && ::unlinkat(m_folder.get(), native.constData(), 0) != 0) {
            fail(fileSystemFailure(u"Cannot remove the link at '%1'"_s.arg(path), errno));
            return false;
        }
        if (!m_fd.isOpen() && (errno == ENOENT || errno == ELOOP))
            m_fd.reset(::openat(m_folder.get(), native.constData(), flags | O_CREAT | O_EXCL, 0600));
        if (!m_fd.isOpen()) {
            fail(fileSystemFailure(u"Cannot open '%1'"_s.arg(path), errno));
            return false;
        }
        struct stat st
        {
        };
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            closeFile();
            fail(fileSystemFailure(u"'%1' is not a regular file"_s.arg(path), EEXIST));
            return false;
        }
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK);
        if (PartialStore::lockPartial(m_fd.get(), m_store.directory()) != PartialStore::Lock::Busy) {
            *onDisk = st.st_size;
            return true;
        }
        // Another process writes it (a second instance): leave it alone, use a name of our own.
        closeFile();
        releasePartial();
        resume.reset();
        do {
            m_partialName = PartialStore::uniquePartialNameFor(m_parameters.description);
        } while (!m_store.claim(m_partialName));
        m_claimed = true;
    }
}

qint64 DownloadJob::expectedSize() const
{
    return m_parameters.expectedSize > 0 ? m_parameters.expectedSize : -1;
}

bool DownloadJob::sizeMismatch(const QString &why)
{
    m_failure = failure(DownloadError::Kind::SizeMismatch, why);
    m_mode = Mode::Discard;
    return false;
}

bool DownloadJob::continuesPartial(const DownloadAttempt::Response &response) const
{
    // The validator the partial was fetched with: its strong ETag or, when it had none, its
    // Last-Modified. A 206 without it (none, a weak tag, another date) may be of another file.
    if (!m_etag.isEmpty())
        return strongEtag(response.etag) == m_etag;
    return !m_lastModified.isEmpty() && response.lastModified == m_lastModified;
}

void DownloadJob::beginAttempt()
{
    m_mode = Mode::Undecided;
    m_discarded = 0;
    m_failure.reset();
    m_restartPending = false;
    QList<QPair<QByteArray, QByteArray>> headers = m_parameters.headers;
    if (m_resumeOffset > 0) {
        headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(m_resumeOffset) + '-'});
        headers.append({QByteArrayLiteral("If-Range"), m_etag.isEmpty() ? m_lastModified : m_etag});
    }
    auto attempt = std::make_unique<DownloadAttempt>(*this, m_url, m_parameters.idleTimeoutSeconds, m_parameters.bounds,
                                                     headers);
    m_attempt = attempt.get();
    m_engine.add(std::move(attempt));
}

bool DownloadJob::requestRestart(const QString &why)
{
    if (m_restarts >= MaxRestarts) {
        resetContent();
        m_failure = failure(DownloadError::Kind::Transport, why);
        m_mode = Mode::Discard;
        return false;
    }
    m_restartPending = true;
    return false;
}

bool DownloadJob::onResponse(const DownloadAttempt::Response &response)
{
    const long status = response.status;
    if (status >= 200 && status <= 299) {
        if (status != 206) {
            if (response.contentLength >= 0 && expectedSize() >= 0 && response.contentLength != expectedSize())
                return sizeMismatch(u"The server announces %1 bytes, the file list %2"_s.arg(response.contentLength)
                                        .arg(expectedSize()));
            // A whole body: it replaces the partial, but only once its first byte is here.
            m_fresh = response;
            m_mode = Mode::Fresh;
            return true;
        }
        const ContentRange range = ContentRange::parse(response.contentRange);
        if (!range.valid || range.unsatisfied)
            return requestRestart(u"The server sent a partial answer without a usable Content-Range"_s);
        if (range.start != m_resumeOffset)
            return requestRestart(
                u"The server's range starts at %1 instead of %2"_s.arg(range.start).arg(m_resumeOffset));
        if (m_resumeOffset > 0 && !continuesPartial(response))
            return requestRestart(u"The partial answer does not carry the partial's validator"_s);
        // A partial whose length was never announced takes the first one it is told.
        if (m_resumeOffset > 0 && m_totalLength >= 0 && range.total >= 0 && range.total != m_totalLength)
            return requestRestart(u"The file's length changed from %1 to %2"_s.arg(m_totalLength).arg(range.total));
        if (range.total >= 0 && expectedSize() >= 0 && range.total != expectedSize())
            return sizeMismatch(
                u"The server announces %1 bytes, the file list %2"_s.arg(range.total).arg(expectedSize()));
        if (response.contentLength >= 0 && response.contentLength != range.end - range.start + 1)
            return sizeMismatch(u"Content-Length %1 and Content-Range %2 disagree"_s.arg(response.contentLength)
                                    .arg(QString::fromLatin1(response.contentRange)));
        const QByteArray etag = strongEtag(response.etag);
        if (range.total >= 0)
            m_totalLength = range.total;
        if (!etag.isEmpty())
            m_etag = etag;
        if (!response.lastModified.isEmpty())
            m_lastModified = response.lastModified;
        if (!reserveSpace())
            return false;
        m_mode = Mode::Append;
        writeJournal();
        return true;
    }
    if (status == 416 && m_resumeOffset > 0) {
        const ContentRange range = ContentRange::parse(response.contentRange);
        if (range.valid && range.unsatisfied && range.total == m_resumeOffset
            && (m_totalLength < 0 || m_totalLength == m_resumeOffset)) {
            m_totalLength = range.total; // the partial is the whole file already
            m_mode = Mode::Whole;
            return true;
        }
        return requestRestart(u"The server refused the range"_s);
    }
    m_failure = failure(DownloadError::Kind::HttpStatus, u"The server answered with HTTP status %1"_s.arg(status));
    m_failure->httpStatus = int(status);
    m_failure->retryAfter = QString::fromLatin1(response.retryAfter);
    m_mode = Mode::Discard;
    return true;
}

bool DownloadJob::applyFreshBody()
{
    resetContent();
    if (m_failure)
        return false;
    m_totalLength = m_fresh.contentLength;
    m_etag = strongEtag(m_fresh.etag);
    m_lastModified = m_fresh.lastModified;
    if (!reserveSpace())
        return false;
    m_mode = Mode::Append;
    m_host.jobProgress(0, 0, m_totalLength);
    return true;
}

bool DownloadJob::reserveSpace()
{
    if (m_totalLength <= m_bytesOnDisk || !m_fd.isOpen())
        return true;
    // The file's length stays the bytes written (the journal and resume data keep their
    // meaning); only its blocks are held. A filesystem that cannot do this goes on without.
    int result = 0;
    do {
        result = ::fallocate(m_fd.get(), FALLOC_FL_KEEP_SIZE, m_bytesOnDisk, m_totalLength - m_bytesOnDisk);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    const int code = errno;
    if (code != ENOSPC && code != EDQUOT && code != EFBIG)
        return true;
    // What a refused reservation may have taken goes back (a truncate to the same length drops
    // the blocks past it); the bytes already there stay for a later start.
    (void)::ftruncate(m_fd.get(), m_bytesOnDisk);
    DownloadError failed = fileSystemFailure(
        u"No room for the %1 bytes still to come of '%2'"_s.arg(m_totalLength - m_bytesOnDisk)
            .arg(m_store.partialPath(m_partialName)),
        code);
    failed.noRoom = true;
    m_failure = failed;
    m_mode = Mode::Discard;
    return false;
}

void DownloadJob::resetContent()
{
    settleWriter(false);
    if (m_fd.isOpen() && (!truncateTo(m_fd.get(), 0) || ::lseek(m_fd.get(), 0, SEEK_SET) < 0)) {
        m_failure = fileSystemFailure(u"Cannot empty the partial file"_s, errno);
    }
    m_bytesOnDisk = 0;
    m_bytesAccepted = 0;
    m_reported = 0;
    m_resumeOffset = 0;
    m_totalLength = -1;
    m_etag.clear();
    m_lastModified.clear();
    m_journaled = -1;
    m_journal.close();
    if (m_claimed)
        PartialStore::removeJournal(m_folder.get(), m_partialName);
}

CurlTransfer::BodyAnswer DownloadJob::onBodyBytes(const char *data, size_t size)
{
    using Answer = CurlTransfer::BodyAnswer;
    switch (m_mode) {
    case Mode::Fresh:
        if (!applyFreshBody())
            return Answer::Refused;
        return onBodyBytes(data, size);
    case Mode::Append:
        // A body without a length is only bounded here: never more than either size says.
        if ((m_totalLength >= 0 && m_bytesAccepted + qint64(size) > m_totalLength)
            || (expectedSize() >= 0 && m_bytesAccepted + qint64(size) > expectedSize())) {
            sizeMismatch(u"The body is longer than announced"_s);
            return Answer::Refused;
        }
        if (m_totalLength < 0 && expectedSize() < 0 && !leavesReserve(size))
            return Answer::Refused;
        return writeAll(data, size);
    case Mode::Whole:
    case Mode::Discard:
        m_discarded += qint64(size);
        return m_discarded <= MaxDiscardedBytes ? Answer::Taken : Answer::Refused;
    case Mode::Undecided:
        break;
    }
    return Answer::Refused;
}

CurlTransfer::BodyAnswer DownloadJob::writeAll(const char *data, size_t size)
{
    using Answer = CurlTransfer::BodyAnswer;
    if (!m_writer) {
        // Posted to the engine, which resumes the attempt only while it still runs it.
        m_writer = std::make_unique<PartialWriter>(
            m_fd.get(), m_bytesOnDisk,
            [engine = &m_engine, serial = m_attempt->serial()] { engine->resumeBodyLater(serial); });
    }
    switch (m_writer->roomFor(size)) {
    case PartialWriter::Room::Yes:
        break;
    case PartialWriter::Room::Wait:
        // A writer behind the transfer holds the body: the engine thread never waits for the disk.
        return Answer::Held;
    case PartialWriter::Room::Failed:
        m_failure = fileSystemFailure(u"Cannot write the partial file"_s, m_writer->error());
        return Answer::Refused;
    }
    m_writer->append(data, size);
    m_bytesAccepted += qint64(size);
    return Answer::Taken;
}

void DownloadJob::syncWritten()
{
    if (m_writer)
        m_bytesOnDisk = m_writer->writtenEnd();
}

void DownloadJob::settleWriter(bool keep)
{
    if (!m_writer)
        return;
    if (keep && !m_writer->finish() && !m_failure)
        m_failure = fileSystemFailure(u"Cannot write the partial file"_s, m_writer->error());
    m_bytesOnDisk = m_writer->writtenEnd();
    m_bytesAccepted = m_bytesOnDisk;
    m_writer.reset();
}

bool DownloadJob::leavesReserve(size_t size)
{
    struct statvfs disk
    {
    };
    if (::fstatvfs(m_fd.get(), &disk) != 0)
        return true; // not told: the write itself reports a full disk
    const TransferBounds &bounds = m_parameters.bounds;
    const auto blockSize = qint64(disk.f_frsize ? disk.f_frsize : disk.f_bsize);
    const qint64 total = qint64(disk.f_blocks) * blockSize;
    const qint64 free = qint64(disk.f_bavail) * blockSize;
    const qint64 reserve = qMax(bounds.diskReserveBytes, qint64(double(total) * bounds.diskReservePercent / 100.0));
    if (free - qint64(size) >= reserve)
        return true;
    m_failure = failure(DownloadError::Kind::DiskLow,
                        u"A body of unknown length stopped after %1 bytes: %2 bytes are left on the disk of '%3', "
                        u"%4 are kept free"_s.arg(m_bytesOnDisk)
                            .arg(free)
                            .arg(m_store.directory())
                            .arg(reserve));
    m_failure->errorNumber = ENOSPC;
    return false;
}

void DownloadJob::onAttemptFinished(CURLcode code, int osErrno, const QString &errorText, bool tooSlow)
{
    m_attempt = nullptr; // the engine destroys it when this returns
    if (m_ended)
        return;
    // Every byte the attempt took is in the file before anything is judged or kept (a bounded
    // wait: the writer holds at most PartialWriter::MaxInFlight bytes).
    settleWriter(true);
    if (m_restartPending) {
        ++m_restarts;
        resetContent();
        if (m_failure) {
            fail(*m_failure);
            return;
        }
        beginAttempt();
        return;
    }
    if (m_failure) {
        fail(*m_failure);
        return;
    }
    if (code != CURLE_OK) {
        DownloadError::Kind kind = DownloadError::Kind::Transport;
        if (tooSlow)
            kind = DownloadError::Kind::TooSlow;
        else if (code == CURLE_OPERATION_TIMEDOUT)
            kind = DownloadError::Kind::TimedOut;
        else if (code == CURLE_PARTIAL_FILE)
            kind = DownloadError::Kind::ShortBody;
        DownloadError failed = failure(kind, errorText);
        failed.curlCode = int(code);
        failed.errorNumber = osErrno;
        fail(failed);
        return;
    }
    switch (m_mode) {
    case Mode::Undecided:
    case Mode::Discard:
        fail(DownloadError::Kind::Transport, u"The server sent no usable answer"_s);
        return;
    case Mode::Fresh:
        if (!applyFreshBody()) {
            fail(*m_failure);
            return;
        }
        break;
    case Mode::Append:
    case Mode::Whole:
        break;
    }
    // Whole only at the announced length and the file list's size, checked before staging.
    if (m_totalLength >= 0 && expectedSize() >= 0 && m_totalLength != expectedSize()) {
        fail(DownloadError::Kind::SizeMismatch,
             u"The server announces %1 bytes, the file list %2"_s.arg(m_totalLength).arg(expectedSize()));
        return;
    }
    const qint64 whole = m_totalLength >= 0 ? m_totalLength : expectedSize();
    if (whole >= 0 && m_bytesOnDisk < whole) {
        fail(DownloadError::Kind::ShortBody, u"The body ended after %1 of %2 bytes"_s.arg(m_bytesOnDisk).arg(whole));
        return;
    }
    if (whole >= 0 && m_bytesOnDisk > whole) {
        fail(DownloadError::Kind::SizeMismatch, u"The body is longer than announced"_s);
        return;
    }
    // Removed since the last journal mark: the whole body went into the removed folder.
    if (partialUnlinked()) {
        folderRemoved();
        return;
    }
    finishFile();
}

void DownloadJob::onAttemptPoll(CurlTransfer::Clock::time_point now)
{
    if (m_writer)
        m_writer->handOverOlderThan(now, PartialBlockAge);
    syncWritten();
    flushProgress();
    if (now - m_lastJournal < JournalInterval)
        return;
    // At every journal mark, and while a stalled body leaves the mark due: a partial with no
    // link left means its folder was removed, and every byte from now on would be lost.
    if (partialUnlinked()) {
        folderRemoved(); // removes this attempt; nothing may touch it after this
        return;
    }
    if (m_mode == Mode::Append && m_bytesOnDisk != m_journaled)
        writeJournal();
}

bool DownloadJob::partialUnlinked() const
{
    struct stat st
    {
    };
    return m_fd.isOpen() && ::fstat(m_fd.get(), &st) == 0 && st.st_nlink == 0;
}

void DownloadJob::folderRemoved()
{
    if (m_attempt) {
        m_engine.remove(m_attempt);
        m_attempt = nullptr;
    }
    closeFile();
    releasePartial();
    m_folder.reset();
    resetContent();
    const QString folder = m_store.directory();
    if (m_folderRemade) {
        DownloadError failed = failure(DownloadError::Kind::FolderLost,
                                       u"The folder '%1' was removed again during the transfer"_s.arg(folder));
        failed.errorNumber = ENOENT;
        fail(failed);
        return;
    }
    m_folderRemade = true;
    QString error;
    int code = 0;
    if (!openFolder(m_store, true, &error, &code)) {
        DownloadError failed = failure(DownloadError::Kind::FolderLost, error);
        failed.errorNumber = code;
        fail(failed);
        return;
    }
    // Named as the user knows it: the download folder the hidden partial folder lies in.
    const QString shown = PartialStore::isPartialFolderPath(folder) ? QFileInfo(folder).absolutePath() : folder;
    LineOutput::printLine(u"The folder '%1' was removed during the transfer: it is made again, and '%2' starts "
                          u"again from zero."_s.arg(shown, m_parameters.description));
    std::optional<ResumeData> none;
    choosePartial(none);
    qint64 onDisk = 0;
    if (!openPartial(none, &onDisk))
        return;
    if (!truncateTo(m_fd.get(), 0)) {
        fail(fileSystemFailure(u"Cannot prepare '%1'"_s.arg(m_store.partialPath(m_partialName)), errno));
        return;
    }
    PartialStore::removeJournal(m_folder.get(), m_partialName); // a journal of an older run
    m_host.jobProgress(0, 0, -1);
    beginAttempt();
}

void DownloadJob::onAttemptAbandoned()
{
    m_attempt = nullptr;
    abandon();
    m_host.jobAbandoned();
}

void DownloadJob::flushProgress()
{
    syncWritten();
    if (m_bytesOnDisk == m_reported)
        return;
    const qint64 delta = m_bytesOnDisk - m_reported;
    m_reported = m_bytesOnDisk;
    m_host.jobProgress(delta, m_bytesOnDisk, m_totalLength);
}

bool DownloadJob::syncToDisk()
{
    return !m_fd.isOpen() || ::fdatasync(m_fd.get()) == 0;
}

ResumeData DownloadJob::describeDisk() const
{
    ResumeData data;
    data.url = m_url;
    // The session's own folder is not recorded: it is where blobs without a folder point.
    if (m_store.directory() != m_sessionStore.directory())
        data.folder = m_store.directory();
    data.partialName = m_partialName;
    data.bytesOnDisk = m_bytesOnDisk;
    data.totalLength = m_totalLength;
    data.etag = m_etag;
    data.lastModified = m_lastModified;
    return data;
}

bool DownloadJob::resumable() const
{
    return m_claimed && m_bytesOnDisk > 0 && !(m_etag.isEmpty() && m_lastModified.isEmpty())
        && (m_totalLength < 0 || m_bytesOnDisk <= m_totalLength);
}

void DownloadJob::writeJournal()
{
    // Nothing to record yet starts no interval: the first bytes in the file are journaled at
    // once, before their progress (and the saved size) can reach anyone.
    if (!resumable())
        return;
    m_lastJournal = CurlTransfer::Clock::now();
    // No sync here: a sync a second halves the throughput on a disk. A start checks the
    // journal against the partial's real size, so a journal that counts more than survived
    // is cut down to what is there; pauses and finished files are synced.
    if (m_journal.write(m_folder.get(), PartialStore::journalName(m_partialName), describeDisk().encode()))
        m_journaled = m_bytesOnDisk;
}

std::optional<QByteArray> DownloadJob::keepForLater()
{
    if (!resumable()) {
        closeFile();
        if (m_claimed)
            PartialStore::removeAll(m_folder.get(), m_partialName);
        return std::nullopt;
    }
    syncToDisk();
    const ResumeData data = describeDisk();
    m_journal.write(m_folder.get(), PartialStore::journalName(m_partialName), data.encode());
    m_journal.close();
    closeFile();
    return data.encode();
}

void DownloadJob::closeFile()
{
    m_writer.reset(); // its thread writes through the descriptor
    m_journal.close();
    m_fd.reset();
}

void DownloadJob::releasePartial()
{
    if (m_claimed)
        m_store.release(m_partialName);
    m_claimed = false;
}

void DownloadJob::finishFile()
{
    flushProgress();
    closeFile();
    const QString source = m_store.partialPath(m_partialName);
    const QString target = m_store.finishedPath(m_partialName);
    const QString finished = PartialStore::finishedName(m_partialName);
    const QByteArray finishedNative = QFile::encodeName(finished);
    if (::renameat(m_folder.get(), QFile::encodeName(m_partialName).constData(), m_folder.get(),
                   finishedNative.constData())
        != 0) {
        const int code = errno;
        fail(fileSystemFailure(u"Cannot hand over '%1'"_s.arg(source), code));
        return;
    }
    m_ended = true;
    PartialStore::removeJournal(m_folder.get(), m_partialName);
    // The folder stays open through the delegate's call: it moves the body relative to it.
    const FileDescriptor folder = std::move(m_folder);
    releasePartial();
    m_host.jobFinishedFile(target, folder.get(), finished);
    ::unlinkat(folder.get(), finishedNative.constData(), 0); // the delegate had its one chance to move it
    m_host.jobCompleted(std::nullopt);
}

bool DownloadJob::end()
{
    if (m_ended)
        return false;
    m_ended = true;
    if (m_attempt) {
        m_engine.remove(m_attempt);
        m_attempt = nullptr;
    }
    // What the writer holds still goes to the file, so that a stop keeps every byte it took.
    settleWriter(true);
    return true;
}

void DownloadJob::fail(DownloadError::Kind kind, const QString &text)
{
    fail(failure(kind, text));
}

void DownloadJob::fail(DownloadError error)
{
    if (!end())
        return;
    // Sizes that disagree leave nothing worth continuing.
    if (error.kind == DownloadError::Kind::SizeMismatch)
        resetContent();
    flushProgress();
    error.resumeData = keepForLater();
    releasePartial();
    m_folder.reset();
    m_host.jobCompleted(error);
}

std::optional<QByteArray> DownloadJob::cancel(bool keepPartial)
{
    if (!keepPartial)
        settleWriter(false); // what waits is not worth writing
    if (!end())
        return std::nullopt;
    std::optional<QByteArray> data;
    if (keepPartial) {
        flushProgress();
        data = keepForLater();
    } else {
        closeFile();
        if (m_claimed)
            PartialStore::removeAll(m_folder.get(), m_partialName);
    }
    releasePartial();
    m_folder.reset();
    return data;
}

void DownloadJob::abandon()
{
    if (!end())
        return;
    keepForLater();
    releasePartial();
    m_folder.reset();
}
