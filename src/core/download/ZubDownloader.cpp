#include "ZubDownloader.h"

#include "FileUtility.h"
#include "ResumeStore.h"
#include "TransferFailureMapping.h"
#include "TransferRate.h"
#include "platform/LineOutput.h"
#include "net/PartialStore.h"
#include "net/ResumeData.h"

#include <QDir>
#include <QFile>

#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <future>

using namespace Qt::StringLiterals;

namespace {
// Half a second must have passed, strictly, since the last report.
constexpr auto reportInterval = std::chrono::milliseconds(500);

QString timestamp()
{
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    return korean.toString(QDateTime::currentDateTime(), u"yyyyMMddHHmmss"_s);
}

// Runs before the constant m_options is initialized, so the rest of the class can use the clock
// without a null check and rely on a time-out above zero.
ZubDownloader::Options withDefaults(ZubDownloader::Options options)
{
    if (options.workDirectory.isEmpty())
        options.workDirectory = PartialStore::oldLayoutFolder();
    if (!options.clock)
        options.clock = ZubClock::steady();
    if (options.idleTimeoutSeconds <= 0)
        options.idleTimeoutSeconds = 60;
    return options;
}
}

QString ZubDownloader::statusSuccess()
{
    return u"success"_s;
}

QString ZubDownloader::statusError()
{
    return u"error"_s;
}

QString ZubDownloader::statusPause()
{
    return u"pause"_s;
}

ZubDownloader::ZubDownloader(ZubDownloaderDelegate *delegate, QObject *parent)
    : ZubDownloader(delegate, Options(), parent)
{
}

ZubDownloader::ZubDownloader(ZubDownloaderDelegate *delegate, const Options &givenOptions, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_options(withDefaults(givenOptions))
{
    m_lastTime = m_options.clock->now();
    m_startTime = m_lastTime;

    DownloadSessionConfiguration configuration;
    configuration.idleTimeoutSeconds = m_options.idleTimeoutSeconds;
    configuration.bounds = m_options.bounds;
    configuration.workDirectory = m_options.workDirectory;
    m_session = DownloadSession::create(configuration, this);
}

ZubDownloader::~ZubDownloader()
{
    // The session calls back into this object on its worker thread: it must be gone first.
    m_tasks.clear();
    m_session.reset();
    LineOutput::printLine(u"class deinited!"_s);
}

// Null for an identifier that was never started here. A task stays in the map after it ends, until
// a new start under the same identifier replaces it.
std::shared_ptr<DownloadTask> ZubDownloader::task(const QString &identifier) const
{
    return m_tasks.value(identifier);
}

QString ZubDownloader::partialFolderName()
{
    return PartialStore::hiddenFolderName();
}

QString ZubDownloader::partialFolderPath(const QString &downloadFolder)
{
    return PartialStore::hiddenFolderIn(downloadFolder);
}

// cleanPath drops a trailing slash, so "/a/b/" and "/a/b" give the same staged path.
QString ZubDownloader::stagedFilePath(const QString &partialFolder, const QString &identifier)
{
    return QDir::cleanPath(partialFolder) + u'/' + FileUtility::stagedFileName(identifier);
}

void ZubDownloader::startDownload(const QUrl &url, const QString &identifier, const QString &partialFolder,
                                  qint64 announcedSize)
{
    if (!m_session)
        return;
    const std::optional<QByteArray> resumeData = ResumeStore::take(identifier);
    qint64 baseline = 0;
    if (resumeData) {
        LineOutput::printLine(u"Item resumed download with: "_s + QString::number(resumeData->size()) + u" bytes. - "_s
                              + timestamp());
        if (const std::optional<QString> saved = ResumeStore::savedSize(identifier))
            baseline = ResumeStore::parseSize(*saved);
    } else {
        LineOutput::printLine(u"Download started for: "_s + FileUtility::addressText(url) + u". - "_s + timestamp());
    }
    {
        // Both together: a report never sees the new start with the old baseline.
        std::lock_guard lock(m_rateMutex);
        m_startTime = m_options.clock->now();
        m_lastDownSize = baseline;
    }

    DownloadTaskOptions taskOptions;
    taskOptions.partialFolder = partialFolder;
    taskOptions.expectedSize = announcedSize;
    std::shared_ptr<DownloadTask> started;
    if (resumeData) {
        started = m_session->downloadTaskWithResumeData(*resumeData, url, taskOptions);
    } else {
        HttpRequest request;
        request.url = url;
        request.cachePolicy = HttpRequest::CachePolicy::ProtocolDefault;
        started = m_session->downloadTask(request, taskOptions);
    }
    if (!started)
        return;
    if (const std::optional<ResumeData> decoded = resumeData ? ResumeData::decode(*resumeData) : std::nullopt;
        decoded && !decoded->folder.isEmpty())
        m_partialFolders.insert(identifier, decoded->folder);
    else
        m_partialFolders.insert(identifier, partialFolder);
    started->setTaskDescription(identifier);
    m_tasks.insert(identifier, started);
    started->resume();
}

void ZubDownloader::pauseDownload(const QString &identifier)
{
    const auto it = m_tasks.constFind(identifier);
    if (it == m_tasks.cend())
        return;
    LineOutput::printLine(u"paused : "_s + identifier);
    it.value()->cancelByProducingResumeData(
        [identifier](const std::optional<QByteArray> &data) { ResumeStore::save(identifier, data); });
}

void ZubDownloader::discardPartial(const QString &identifier, const QString &partialFolder)
{
    if (!m_session)
        return;
    // The empty entry stands for the session's work directory. An identifier that was not started
    // in this run adds another empty string, which removeDuplicates folds away.
    QStringList folders{QString(), partialFolder, m_partialFolders.value(identifier)};
    // Peeks instead of taking, so the resume data stays for the caller to delete.
    if (const std::optional<QByteArray> blob = ResumeStore::peek(identifier)) {
        if (const std::optional<ResumeData> decoded = ResumeData::decode(*blob))
            folders.append(decoded->folder);
    }
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        // A folder name can come from a blob on disk or from the caller, so files are removed only
        // in folders that have the form of a partial folder.
        if (!folder.isEmpty() && !PartialStore::isPartialFolderPath(folder))
            continue;
        m_session->discardPartial(identifier, folder);
        if (!folder.isEmpty())
            QFile::remove(stagedFilePath(folder, identifier));
    }
}

QHash<QString, std::shared_ptr<DownloadTask>> ZubDownloader::pendingDownloadTasks() const
{
    QHash<QString, std::shared_ptr<DownloadTask>> result;
    // Before the first callback m_sessionThread holds the id of no thread, which equals no running
    // thread, so the check lets the call through.
    if (!m_session || m_sessionThread.load() == std::this_thread::get_id())
        return result;
    // A promise can only be moved; holding it by shared pointer keeps the callback copyable and
    // the promise alive until it is answered.
    auto answer = std::make_shared<std::promise<std::vector<std::shared_ptr<DownloadTask>>>>();
    std::future<std::vector<std::shared_ptr<DownloadTask>>> tasks = answer->get_future();
    m_session->getAllTasks(
        [answer](std::vector<std::shared_ptr<DownloadTask>> all) { answer->set_value(std::move(all)); });
    for (const std::shared_ptr<DownloadTask> &task : tasks.get()) {
        if (!task)
            continue;
        const QString description = task->taskDescription();
        if (!description.isEmpty())
            result.insert(description, task); // a later task of the same description wins
    }
    LineOutput::printLine(u"\"ZubDownloader: pending tasks\""_s);
    return result;
}

void ZubDownloader::cancelAllProducingResumeData()
{
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
        const QString &identifier = it.key();
        it.value()->cancelByProducingResumeData(
            [identifier](const std::optional<QByteArray> &data) { ResumeStore::save(identifier, data); });
    }
}

// Works in three steps: it checks the throttle and copies the rate window under the lock, reports
// without the lock, then locks again to restart the throttle. A slow delegate therefore does not
// hold up startDownload, which needs the same mutex.
void ZubDownloader::didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                                 qint64 totalBytesExpected)
{
    m_sessionThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    Q_UNUSED(bytesWritten);
    if (totalBytesExpected < 0)
        return; // no announced length: never reported
    const QString identifier = task.taskDescription();
    if (identifier.isEmpty())
        return;

    double elapsed = 0;
    qint64 baseline = 0;
    {
        std::lock_guard lock(m_rateMutex);
        // Exactly 500 ms is still too early; the first call after that reports.
        if (m_options.clock->now() - m_lastTime <= reportInterval)
            return;
        // A resume that the server answered with the whole file starts again from zero: the
        // bytes written fall below the baseline, which then no longer holds.
        if (totalBytesWritten < m_lastDownSize)
            m_lastDownSize = 0;
        baseline = m_lastDownSize;
        elapsed = std::chrono::duration<double>(m_options.clock->now() - m_startTime).count();
    }
    const double rate = TransferRate::rate(totalBytesWritten - baseline, elapsed);
    LineOutput::printLine(TransferRate::progressLine(totalBytesWritten, baseline, elapsed, rate));
    if (m_delegate)
        m_delegate->onDownloadProgress(identifier, TransferRate::reported(rate), totalBytesWritten, totalBytesExpected);
    // The time is read anew after the delegate has returned, so the pause between reports does not
    // include the time the delegate took.
    std::lock_guard lock(m_rateMutex);
    m_lastTime = m_options.clock->now();
}

void ZubDownloader::didFinishDownloading(DownloadTask &task, const QString &location)
{
    didFinishDownloadingInFolder(task, location, -1, QString());
}

void ZubDownloader::didFinishDownloadingInFolder(DownloadTask &task, const QString &location, int folder,
                                                 const QString &name)
{
    m_sessionThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const QString identifier = task.taskDescription();
    if (identifier.isEmpty()) {
        if (m_delegate)
            m_delegate->onDownloadStatus(
                QString(), std::nullopt, statusError(),
                TransferFailureMapping::stagingFailed(0, u"A finished body without an identifier"_s));
        return;
    }
    ResumeStore::save(identifier, std::nullopt);

    const QUrl source = task.originalUrl();
    int stagingErrno = 0;
    if (!source.isEmpty()) {
        // Beside the finished body, in its partial folder: one rename.
        const std::optional<QString> staged = folder >= 0
            ? FileUtility::stageDownloadedFileAt(folder, name, location, identifier, &stagingErrno)
            : FileUtility::stageDownloadedFile(location, identifier, &stagingErrno);
        if (staged) {
            LineOutput::printLine(u"Download finished successfully for '"_s + FileUtility::addressText(source)
                                  + u"'."_s);
            if (m_delegate)
                m_delegate->onDownloadStatus(identifier, staged, statusSuccess(), std::nullopt);
            return;
        }
    }
    LineOutput::printLine(u"Download failed for '"_s + FileUtility::addressText(source) + u"'."_s);
    ResumeStore::setSavedSize(identifier, std::nullopt);
    if (m_delegate)
        m_delegate->onDownloadStatus(
            identifier, std::nullopt, statusError(),
            TransferFailureMapping::stagingFailed(stagingErrno, u"The finished file could not be staged"_s));
}

void ZubDownloader::didComplete(DownloadTask &task, const std::optional<DownloadError> &error)
{
    m_sessionThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (!error)
        return; // a whole file was handled by didFinishDownloading
    const QString identifier = task.taskDescription();
    if (identifier.isEmpty()) {
        if (m_delegate)
            m_delegate->onDownloadStatus(QString(), std::nullopt, statusError(),
                                         TransferFailureMapping::fromError(*error));
        return;
    }
    QString status;
    if (error->resumeData) {
        ResumeStore::save(identifier, *error->resumeData);
        status = statusPause();
    }
    LineOutput::printLine(u"Download failed for '"_s + FileUtility::addressText(task.originalUrl())
                          + u"' with error '"_s + error->description + u"'."_s);
    if (m_delegate) {
        TransferFailure failure = TransferFailureMapping::fromError(*error);
        failure.resumeDataKept = !status.isEmpty();
        m_delegate->onDownloadStatus(identifier, std::nullopt, status, failure);
    }
}
