#include "DownloadJob.h"

#include "ContentRange.h"
#include "CurlEngine.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {
// A server that keeps answering ranges inconsistently gets this many fresh starts.
constexpr int MaxRestarts = 2;
// Error bodies are read (and dropped) up to this size so the connection can be reused.
constexpr qint64 MaxDiscardedBytes = 64 * 1024;
constexpr auto JournalInterval = std::chrono::milliseconds(1000);

// Truncates only when the size differs: on ext4 a truncate to zero of a file that is then
// rewritten makes close() wait for the whole file to be flushed.
bool truncateTo(int fd, qint64 size)
{
    struct stat st {};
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
    : engine_(engine)
    , sessionStore_(sessionStore)
    , store_(std::move(sessionStore))
    , host_(host)
    , parameters_(std::move(parameters))
{
}

DownloadJob::~DownloadJob()
{
    if (attempt_)
        engine_.remove(attempt_);
    closeFile();
    releasePartial();
}

void DownloadJob::start()
{
    std::optional<ResumeData> resume;
    if (parameters_.resumeData)
        resume = ResumeData::decode(*parameters_.resumeData);
    url_ = parameters_.url.isValid() ? parameters_.url : (resume ? resume->url : QUrl());
    if (!url_.isValid() || url_.isRelative()) {
        fail(DownloadError::Kind::Transport, parameters_.resumeData && !resume
                                                 ? u"The resume data cannot be read"_s
                                                 : u"No valid address to download"_s);
        return;
    }
    if (!chooseFolder(resume))
        return;
    choosePartial(resume);
    qint64 onDisk = 0;
    if (!openPartial(resume, &onDisk))
        return;

    const QString path = store_.partialPath(partialName_);
    if (resume) {
        // Only bytes really on disk count: a blob or journal may claim more than survived. A
        // partial larger than the file list's size cannot be part of that file.
        const qint64 usable = qMin(resume->bytesOnDisk, onDisk);
        if (usable > 0 && !resume->validator().isEmpty() && (expectedSize() < 0 || usable <= expectedSize())) {
            resumeOffset_ = usable;
            totalLength_ = resume->totalLength;
            etag_ = resume->etag;
            lastModified_ = resume->lastModified;
        }
    }
    bytesOnDisk_ = resumeOffset_;
    // Anything past the last counted byte may be a torn write; without a resume point the old
    // bytes are of no use at all.
    if (!truncateTo(fd_, resumeOffset_) || ::lseek(fd_, resumeOffset_, SEEK_SET) < 0) {
        const int code = errno;
        fail(fileSystemFailure(u"Cannot prepare '%1'"_s.arg(path), code));
        return;
    }
    if (resumeOffset_ == 0)
        store_.removeJournal(partialName_);
    reported_ = bytesOnDisk_;
    host_.jobProgress(0, bytesOnDisk_, totalLength_);
    beginAttempt();
}

bool DownloadJob::chooseFolder(std::optional<ResumeData> &resume)
{
    // Resume data continues where its bytes are: in the folder it names (which must still be
    // there: a download folder that went away is not made again for it), or in the session's
    // folder for the old layout. So a changed download folder keeps paused entries resumable.
    if (resume) {
        const PartialStore where = resume->folder.isEmpty() ? sessionStore_ : PartialStore(resume->folder);
        if (where.ensureDirectory(nullptr, nullptr, resume->folder.isEmpty())) {
            store_ = where;
            return true;
        }
        resume.reset(); // its bytes are out of reach: a fresh start in the folder given now
    }
    if (!parameters_.partialFolder.isEmpty() && !PartialStore::isPartialFolderPath(parameters_.partialFolder)) {
        DownloadError failed = failure(DownloadError::Kind::FileSystem,
                                       u"'%1' is no partial folder"_s.arg(parameters_.partialFolder));
        failed.errorNumber = EINVAL;
        fail(failed);
        return false;
    }
    store_ = parameters_.partialFolder.isEmpty() ? sessionStore_ : PartialStore(parameters_.partialFolder);
    QString error;
    int code = 0;
    if (!store_.ensureDirectory(&error, &code)) {
        DownloadError failed = failure(DownloadError::Kind::FileSystem, error);
        failed.errorNumber = code;
        fail(failed);
        return false;
    }
    return true;
}

void DownloadJob::choosePartial(std::optional<ResumeData> &resume)
{
    const QString preferred = PartialStore::partialNameFor(parameters_.description);
    if (resume && store_.claim(resume->partialName)) {
        partialName_ = resume->partialName;
        claimed_ = true;
        // Keep it under the description's own name, where a later start finds its journal;
        // never over a partial another process is writing.
        if (partialName_ != preferred && store_.claim(preferred)) {
            if (store_.isLockedElsewhere(preferred)) {
                store_.release(preferred);
                return;
            }
            const QString from = store_.partialPath(partialName_);
            const QString to = store_.partialPath(preferred);
            store_.removeAll(preferred);
            if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
                store_.removeJournal(partialName_);
                store_.release(partialName_);
                partialName_ = preferred;
                resume->partialName = preferred;
            } else {
                store_.release(preferred);
            }
        }
        return;
    }
    // No resume data, unreadable resume data, or its partial is busy with another transfer.
    resume.reset();
    if (store_.claim(preferred)) {
        partialName_ = preferred;
        claimed_ = true;
        // A run that ended without resume data (crash, kill) left its journal.
        resume = store_.readJournal(preferred);
        return;
    }
    do {
        partialName_ = PartialStore::uniquePartialNameFor(parameters_.description);
    } while (!store_.claim(partialName_));
    claimed_ = true;
}

bool DownloadJob::openPartial(std::optional<ResumeData> &resume, qint64 *onDisk)
{
    for (;;) {
        const QString path = store_.partialPath(partialName_);
        const QByteArray native = QFile::encodeName(path);
        // Never through a link planted at the partial's name; a new file is made with O_EXCL.
        // O_NONBLOCK only so that a FIFO put there cannot hang the open.
        constexpr int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        fd_ = ::open(native.constData(), flags);
        if (fd_ < 0 && errno == ELOOP && ::unlink(native.constData()) != 0) {
            fail(fileSystemFailure(u"Cannot remove the link at '%1'"_s.arg(path), errno));
            return false;
        }
        if (fd_ < 0 && (errno == ENOENT || errno == ELOOP))
            fd_ = ::open(native.constData(), flags | O_CREAT | O_EXCL, 0600);
        if (fd_ < 0) {
            fail(fileSystemFailure(u"Cannot open '%1'"_s.arg(path), errno));
            return false;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            closeFile();
            fail(fileSystemFailure(u"'%1' is not a regular file"_s.arg(path), EEXIST));
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        if (PartialStore::lockPartial(fd_, store_.directory()) != PartialStore::Lock::Busy) {
            *onDisk = st.st_size;
            return true;
        }
        // Another process writes it (a second instance): leave it alone, use a name of our own.
        closeFile();
        releasePartial();
        resume.reset();
        do {
            partialName_ = PartialStore::uniquePartialNameFor(parameters_.description);
        } while (!store_.claim(partialName_));
        claimed_ = true;
    }
}

qint64 DownloadJob::expectedSize() const
{
    return parameters_.expectedSize > 0 ? parameters_.expectedSize : -1;
}

bool DownloadJob::sizeMismatch(const QString &why)
{
    failure_ = failure(DownloadError::Kind::SizeMismatch, why);
    mode_ = Mode::Discard;
    return false;
}

bool DownloadJob::continuesPartial(const DownloadAttempt::Response &response) const
{
    // The validator the partial was fetched with: its strong ETag or, when it had none, its
    // Last-Modified. A 206 without it (none, a weak tag, another date) may be of another file.
    if (!etag_.isEmpty())
        return strongEtag(response.etag) == etag_;
    return !lastModified_.isEmpty() && response.lastModified == lastModified_;
}

void DownloadJob::beginAttempt()
{
    mode_ = Mode::Undecided;
    discarded_ = 0;
    failure_.reset();
    restartPending_ = false;
    QList<QPair<QByteArray, QByteArray>> headers = parameters_.headers;
    if (resumeOffset_ > 0) {
        headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(resumeOffset_) + '-'});
        headers.append({QByteArrayLiteral("If-Range"), etag_.isEmpty() ? lastModified_ : etag_});
    }
    auto attempt = std::make_unique<DownloadAttempt>(*this, url_, parameters_.idleTimeoutSeconds, headers);
    attempt_ = attempt.get();
    engine_.add(std::move(attempt));
}

bool DownloadJob::requestRestart(const QString &why)
{
    if (restarts_ >= MaxRestarts) {
        resetContent();
        failure_ = failure(DownloadError::Kind::Transport, why);
        mode_ = Mode::Discard;
        return false;
    }
    restartPending_ = true;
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
            fresh_ = response;
            mode_ = Mode::Fresh;
            return true;
        }
        const ContentRange range = ContentRange::parse(response.contentRange);
        if (!range.valid || range.unsatisfied)
            return requestRestart(u"The server sent a partial answer without a usable Content-Range"_s);
        if (range.start != resumeOffset_)
            return requestRestart(u"The server's range starts at %1 instead of %2"_s.arg(range.start).arg(resumeOffset_));
        if (resumeOffset_ > 0 && !continuesPartial(response))
            return requestRestart(u"The partial answer does not carry the partial's validator"_s);
        // A partial whose length was never announced takes the first one it is told.
        if (resumeOffset_ > 0 && totalLength_ >= 0 && range.total >= 0 && range.total != totalLength_)
            return requestRestart(u"The file's length changed from %1 to %2"_s.arg(totalLength_).arg(range.total));
        if (range.total >= 0 && expectedSize() >= 0 && range.total != expectedSize())
            return sizeMismatch(u"The server announces %1 bytes, the file list %2"_s.arg(range.total).arg(expectedSize()));
        if (response.contentLength >= 0 && response.contentLength != range.end - range.start + 1)
            return sizeMismatch(u"Content-Length %1 and Content-Range %2 disagree"_s.arg(response.contentLength)
                                    .arg(QString::fromLatin1(response.contentRange)));
        const QByteArray etag = strongEtag(response.etag);
        if (range.total >= 0)
            totalLength_ = range.total;
        if (!etag.isEmpty())
            etag_ = etag;
        if (!response.lastModified.isEmpty())
            lastModified_ = response.lastModified;
        mode_ = Mode::Append;
        writeJournal();
        return true;
    }
    if (status == 416 && resumeOffset_ > 0) {
        const ContentRange range = ContentRange::parse(response.contentRange);
        if (range.valid && range.unsatisfied && range.total == resumeOffset_
            && (totalLength_ < 0 || totalLength_ == resumeOffset_)) {
            totalLength_ = range.total; // the partial is the whole file already
            mode_ = Mode::Whole;
            return true;
        }
        return requestRestart(u"The server refused the range"_s);
    }
    failure_ = failure(DownloadError::Kind::HttpStatus, u"The server answered with HTTP status %1"_s.arg(status));
    failure_->httpStatus = int(status);
    failure_->retryAfter = QString::fromLatin1(response.retryAfter);
    mode_ = Mode::Discard;
    return true;
}

bool DownloadJob::applyFreshBody()
{
    resetContent();
    if (failure_)
        return false;
    totalLength_ = fresh_.contentLength;
    etag_ = strongEtag(fresh_.etag);
    lastModified_ = fresh_.lastModified;
    mode_ = Mode::Append;
    host_.jobProgress(0, 0, totalLength_);
    return true;
}

void DownloadJob::resetContent()
{
    if (fd_ >= 0 && (!truncateTo(fd_, 0) || ::lseek(fd_, 0, SEEK_SET) < 0)) {
        failure_ = fileSystemFailure(u"Cannot empty the partial file"_s, errno);
    }
    bytesOnDisk_ = 0;
    reported_ = 0;
    resumeOffset_ = 0;
    totalLength_ = -1;
    etag_.clear();
    lastModified_.clear();
    journaled_ = -1;
    if (claimed_)
        store_.removeJournal(partialName_);
}

bool DownloadJob::onBodyBytes(const char *data, size_t size)
{
    switch (mode_) {
    case Mode::Fresh:
        if (!applyFreshBody())
            return false;
        return onBodyBytes(data, size);
    case Mode::Append:
        // A body without a length is only bounded here: never more than either size says.
        if ((totalLength_ >= 0 && bytesOnDisk_ + qint64(size) > totalLength_)
            || (expectedSize() >= 0 && bytesOnDisk_ + qint64(size) > expectedSize()))
            return sizeMismatch(u"The body is longer than announced"_s);
        return writeAll(data, size);
    case Mode::Whole:
    case Mode::Discard:
        discarded_ += qint64(size);
        return discarded_ <= MaxDiscardedBytes;
    case Mode::Undecided:
        break;
    }
    return false;
}

bool DownloadJob::writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure_ = fileSystemFailure(u"Cannot write the partial file"_s, errno);
            return false;
        }
        bytesOnDisk_ += written;
        data += written;
        size -= size_t(written);
    }
    return true;
}

void DownloadJob::onAttemptFinished(CURLcode code, int osErrno, const QString &errorText)
{
    attempt_ = nullptr; // the engine destroys it when this returns
    if (ended_)
        return;
    if (restartPending_) {
        ++restarts_;
        resetContent();
        if (failure_) {
            fail(*failure_);
            return;
        }
        beginAttempt();
        return;
    }
    if (failure_) {
        fail(*failure_);
        return;
    }
    if (code != CURLE_OK) {
        DownloadError::Kind kind = DownloadError::Kind::Transport;
        if (code == CURLE_OPERATION_TIMEDOUT)
            kind = DownloadError::Kind::TimedOut;
        else if (code == CURLE_PARTIAL_FILE)
            kind = DownloadError::Kind::ShortBody;
        DownloadError failed = failure(kind, errorText);
        failed.curlCode = int(code);
        failed.errorNumber = osErrno;
        fail(failed);
        return;
    }
    switch (mode_) {
    case Mode::Undecided:
    case Mode::Discard:
        fail(DownloadError::Kind::Transport, u"The server sent no usable answer"_s);
        return;
    case Mode::Fresh:
        if (!applyFreshBody()) {
            fail(*failure_);
            return;
        }
        break;
    case Mode::Append:
    case Mode::Whole:
        break;
    }
    // Whole only at the announced length and the file list's size, checked before staging.
    if (totalLength_ >= 0 && expectedSize() >= 0 && totalLength_ != expectedSize()) {
        fail(DownloadError::Kind::SizeMismatch,
             u"The server announces %1 bytes, the file list %2"_s.arg(totalLength_).arg(expectedSize()));
        return;
    }
    const qint64 whole = totalLength_ >= 0 ? totalLength_ : expectedSize();
    if (whole >= 0 && bytesOnDisk_ < whole) {
        fail(DownloadError::Kind::ShortBody, u"The body ended after %1 of %2 bytes"_s.arg(bytesOnDisk_).arg(whole));
        return;
    }
    if (whole >= 0 && bytesOnDisk_ > whole) {
        fail(DownloadError::Kind::SizeMismatch, u"The body is longer than announced"_s);
        return;
    }
    finishFile();
}

void DownloadJob::onAttemptPoll(CurlTransfer::Clock::time_point now)
{
    flushProgress();
    if (mode_ == Mode::Append && bytesOnDisk_ != journaled_ && now - lastJournal_ >= JournalInterval)
        writeJournal();
}

void DownloadJob::onAttemptAbandoned()
{
    attempt_ = nullptr;
    abandon();
    host_.jobAbandoned();
}

void DownloadJob::flushProgress()
{
    if (bytesOnDisk_ == reported_)
        return;
    const qint64 delta = bytesOnDisk_ - reported_;
    reported_ = bytesOnDisk_;
    host_.jobProgress(delta, bytesOnDisk_, totalLength_);
}

bool DownloadJob::syncToDisk()
{
    return fd_ < 0 || ::fdatasync(fd_) == 0;
}

ResumeData DownloadJob::describeDisk() const
{
    ResumeData data;
    data.url = url_;
    // The session's own folder is not recorded: it is where blobs without a folder point.
    if (store_.directory() != sessionStore_.directory())
        data.folder = store_.directory();
    data.partialName = partialName_;
    data.bytesOnDisk = bytesOnDisk_;
    data.totalLength = totalLength_;
    data.etag = etag_;
    data.lastModified = lastModified_;
    return data;
}

bool DownloadJob::resumable() const
{
    return claimed_ && bytesOnDisk_ > 0 && !(etag_.isEmpty() && lastModified_.isEmpty())
        && (totalLength_ < 0 || bytesOnDisk_ <= totalLength_);
}

void DownloadJob::writeJournal()
{
    lastJournal_ = CurlTransfer::Clock::now();
    if (!resumable())
        return;
    // No sync here: a sync a second halves the throughput on a disk. A start checks the
    // journal against the partial's real size, so a journal that counts more than survived
    // is cut down to what is there; pauses and finished files are synced.
    if (store_.writeJournal(describeDisk()))
        journaled_ = bytesOnDisk_;
}

std::optional<QByteArray> DownloadJob::keepForLater()
{
    if (!resumable()) {
        closeFile();
        if (claimed_)
            store_.removeAll(partialName_);
        return std::nullopt;
    }
    syncToDisk();
    const ResumeData data = describeDisk();
    store_.writeJournal(data);
    closeFile();
    return data.encode();
}

void DownloadJob::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void DownloadJob::releasePartial()
{
    if (claimed_)
        store_.release(partialName_);
    claimed_ = false;
}

void DownloadJob::finishFile()
{
    flushProgress();
    closeFile();
    const QString source = store_.partialPath(partialName_);
    const QString target = store_.finishedPath(partialName_);
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        fail(fileSystemFailure(u"Cannot hand over '%1'"_s.arg(source), code));
        return;
    }
    ended_ = true;
    store_.removeJournal(partialName_);
    releasePartial();
    host_.jobFinishedFile(target);
    QFile::remove(target); // the delegate had its one chance to move it
    host_.jobCompleted(std::nullopt);
}

bool DownloadJob::end()
{
    if (ended_)
        return false;
    ended_ = true;
    if (attempt_) {
        engine_.remove(attempt_);
        attempt_ = nullptr;
    }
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
    host_.jobCompleted(error);
}

std::optional<QByteArray> DownloadJob::cancel(bool keepPartial)
{
    if (!end())
        return std::nullopt;
    std::optional<QByteArray> data;
    if (keepPartial) {
        flushProgress();
        data = keepForLater();
    } else {
        closeFile();
        if (claimed_)
            store_.removeAll(partialName_);
    }
    releasePartial();
    return data;
}

void DownloadJob::abandon()
{
    if (!end())
        return;
    keepForLater();
    releasePartial();
}
