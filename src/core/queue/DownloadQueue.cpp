#include "DownloadQueue.h"

#include "DownloaderTransfers.h"
#include "EventLoopQueueClock.h"
#include "FileOwner.h"
#include "FolderDisk.h"
#include "FolderFilePlacer.h"
#include "IntakeIdentity.h"
#include "IntakeSnapshot.h"
#include "TargetName.h"
#include "QueueEditing.h"
#include "ServiceAddressSource.h"
#include "display/Alerts.h"
#include "download/DownloadTarget.h"
#include "download/ResumeStore.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "text/DecimalNumber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// A text in its debug form: enclosed in double quotes, with quotes and backslashes escaped.
QString debugForm(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

// Creates a folder with its parents; an existing folder is no failure.
bool createFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = u"no folder to create"_s;
        return false;
    }
    std::error_code code;
    const std::filesystem::path folder(path.toStdString());
    std::filesystem::create_directories(folder, code);
    if (code && !std::filesystem::is_directory(folder)) {
        *error = QString::fromStdString(code.message()) + u" ("_s + path + u')';
        return false;
    }
    return true;
}

// The last path component of an address, decoded, without the query.
QString lastPathComponent(const QString &address)
{
    return FileOwner::lastComponentOf(FileOwner::addressPathOf(address));
}

} // namespace

DownloadQueue::DownloadQueue(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_addressSource(std::make_unique<ServiceAddressSource>())
    , m_transfers(
          std::make_unique<DownloaderTransfers>([this] { return m_downloader.get(); }, [] { return downloadFolder(); }))
    , m_placer(std::make_unique<FolderFilePlacer>())
    , m_clock(std::make_unique<EventLoopQueueClock>())
    , m_disk(std::make_unique<FolderDisk>())
{
    QueueDriver::Ports ports;
    ports.view = this;
    ports.addresses = m_addressSource.get();
    ports.transfers = m_transfers.get();
    ports.placer = m_placer.get();
    ports.clock = m_clock.get();
    ports.disk = m_disk.get();
    m_driver = std::make_unique<QueueDriver>(m_entries, ports, options.driver);
}

DownloadQueue::~DownloadQueue()
{
    NotificationCenter::defaultCenter().removeObservers(this);
    // The manager stops its session first, so no delegate call reaches a half-destroyed queue.
    m_downloader.reset();
    // No address answer reaches the driver once it is gone.
    m_addressSource.reset();
    m_driver.reset();
}

void DownloadQueue::open()
{
    QString error;
    // The resume folder only after the download folder: the first failure is told.
    if (!createFolder(downloadFolder(), &error) || !createFolder(ResumeStore::folderPath(), &error))
        LineOutput::printLine(u"Error : "_s + error);
    LineOutput::printLine(u"custom download path: "_s + debugForm(downloadFolder()));
    LineOutput::printLine(u"custom resumedata path: "_s + debugForm(ResumeStore::folderPath()));

    m_downloader = std::make_unique<ZubDownloader>(this, m_options.downloader);
    // Staged files of an earlier run that no entry waits for are only in the way.
    FolderDisk::removeOrphanStagedFiles(ZubDownloader::partialFolderPath(downloadFolder()));

    NotificationCenter::defaultCenter().addObserver(
        AppShell::changeNotification(), this,
        [this](const Notification &notification) { requestFileList(notification); });
}

QString DownloadQueue::downloadFolder()
{
    // Asked several times for each file. The default folder reads the desktop's folder settings
    // from disk each time: only when the setting cannot be used. Nothing is kept, so a changed
    // setting counts at once.
    const QString setting = AppShell::downloadFolderPath();
    if (DownloadTarget::isUsableFolder(setting))
        return DownloadTarget::normalizedFolder(setting, QString());
    return DownloadTarget::normalizedFolder(setting, AppShell::defaultDownloadFolderPath());
}

QString DownloadQueue::targetPath(const List::file &entry)
{
    return TargetName::withName(
        DownloadTarget::filePath(downloadFolder(), entry.vv_title, entry.vf_title, entry.file_name), entry.target_name);
}

qsizetype DownloadQueue::currentDonwloadIndex() const
{
    return m_driver->currentIndex();
}

bool DownloadQueue::isDownloading() const
{
    return m_driver->isDownloading();
}

bool DownloadQueue::isQuitting() const
{
    return m_driver->isQuitting();
}

qsizetype DownloadQueue::rowForIdentifier(const QString &identifier)
{
    return m_index.lastRow(m_entries, identifier);
}

// ---- Contents

void DownloadQueue::replaceEntries(const QList<List::FileRef> &entries)
{
    m_entries = entries;
    reload();
}

void DownloadQueue::reload()
{
    m_index.invalidate();
    invalidateSums();
    emit entriesReset();
}

void DownloadQueue::entryChanged(qsizetype row)
{
    invalidateSums();
    if (row < 0 || row >= m_entries.size())
        return;
    emit rowChanged(row);
}

void DownloadQueue::reorder(const QList<qsizetype> &order)
{
    QueueEditing::applyOrder(m_entries, order);
    reload();
}

void DownloadQueue::removeEntries(const QList<qsizetype> &rows)
{
    // One read of the size map for the whole command, not one per entry.
    const QVariantMap savedSizes = savedSizeMap();
    for (qsizetype row : rows)
        removeResumeState(row, savedSizes);
    QueueEditing::removeRows(m_entries, rows);
    reload();
}

bool DownloadQueue::removeCompleted()
{
    const QList<qsizetype> completed = QueueEditing::rowsWhere(
        m_entries, [](const List::FileRef &entry) { return entry && entry->status() == List::EntryStatus::Complete; });
    if (completed.isEmpty())
        return false;
    // Completed entries have no resume state, and their placed files stay where they are.
    QueueEditing::removeRows(m_entries, completed);
    reload();
    return true;
}

void DownloadQueue::removeResumeState(qsizetype row, const QVariantMap &savedSizes)
{
    const QString identifier = m_entries[row]->file_name;
    // The session's own partial, journal and staged file: without this a file queued again
    // later would continue from them instead of starting over. Before the resume data goes:
    // it names the folder they are in.
    if (m_downloader)
        m_downloader->discardPartial(identifier, ZubDownloader::partialFolderPath(downloadFolder()));
    // Removes the file when there is one; a failure is printed and the command goes on.
    ResumeStore::save(identifier, std::nullopt);
    // Each removal is a settings write; most deleted entries never had a size entry.
    if (savedSizes.contains(identifier))
        ResumeStore::setSavedSize(identifier, std::nullopt);
    // What the driver kept of the entry (a staged file that could not be placed) goes too.
    m_driver->entryRemoved(identifier);

    // A transfer that was paused but has not reported yet still writes its resume data on the
    // transfer thread: it is removed again once the report is handled (written by then).
    if (m_driver->transferIdentifier() == identifier)
        m_removedWhileReporting.insert(identifier);
}

void DownloadQueue::discardResumeState(const QString &identifier)
{
    if (m_downloader)
        m_downloader->discardPartial(identifier, ZubDownloader::partialFolderPath(downloadFolder()));
    ResumeStore::save(identifier, std::nullopt);
    ResumeStore::setSavedSize(identifier, std::nullopt);
}

// ---- Driving

void DownloadQueue::refresh(bool autoStart)
{
    invalidateSums();
    m_driver->refresh(autoStart);
}

void DownloadQueue::startPressed()
{
    m_driver->startPressed();
}

void DownloadQueue::handleDownloadAddressResult(const std::optional<ZubNetworkResult> &result,
                                                const List::FileRef &entry)
{
    m_driver->addressAnswered(entry, result);
}

void DownloadQueue::onDownloadProgress(const QString &identifier, qint64 bytesPerSecond, qint64 totalBytesWritten,
                                       qint64 totalBytesExpectedToWrite)
{
    // Transfer thread: only hand the values over.
    QPointer<DownloadQueue> self(this);
    MainQueue::async([self, identifier, bytesPerSecond, totalBytesWritten, totalBytesExpectedToWrite] {
        if (self)
            self->applyProgress(identifier, bytesPerSecond, totalBytesWritten, totalBytesExpectedToWrite);
    });
}

void DownloadQueue::onDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                     const QString &status, const std::optional<TransferFailure> &failure)
{
    // Transfer thread: the entries and the driver are the GUI thread's.
    QPointer<DownloadQueue> self(this);
    MainQueue::async([self, identifier, location, status, failure] {
        if (self)
            self->handleDownloadStatus(identifier, location, status, failure);
    });
}

void DownloadQueue::applyProgress(const QString &identifier, qint64 bytesPerSecond, qint64 written, qint64 expected)
{
    const qsizetype row = rowForIdentifier(identifier);
    if (row < 0)
        return;
    // A paused entry's saved size is part of the cached sums; this report changes it.
    if (m_entries[row]->status() == List::EntryStatus::Paused)
        invalidateSums();
    emit progressShown(row, bytesPerSecond, written, expected);
    ResumeStore::setSavedSize(identifier, QString::number(written));
    m_driver->transferProgressed(identifier, written);
    emit progressApplied(identifier);
}

void DownloadQueue::handleDownloadStatus(const QString &identifier, const std::optional<QString> &location,
                                         const QString &status, const std::optional<TransferFailure> &failure)
{
    m_driver->transferEnded(identifier, location, transferOutcomeOf(status), failure);
}

void DownloadQueue::placeFinishedFile(const QString &identifier, const QString &stagedPath)
{
    m_driver->placeFinishedFile(identifier, stagedPath);
}

void DownloadQueue::stopAndQuit()
{
    m_driver->stopAndQuit();
}

// ---- Intake

void DownloadQueue::requestFileList(const Notification &notification)
{
    if (notification.name != AppShell::changeNotification() || m_driver->isQuitting())
        return;
    const QVariant vmIdx = notification.userInfo.value(u"vm_idx"_s);
    const QVariant vvIdx = notification.userInfo.value(u"vv_idx"_s);
    if (vmIdx.typeId() != QMetaType::QString || vvIdx.typeId() != QMetaType::QString)
        return;
    const QVariantMap params{
        {u"vm_idx"_s, vmIdx.toString()},
        {u"vv_idx"_s, vvIdx.toString()},
        {u"limit"_s, u"0"_s},
        {u"offset"_s, u"200"_s},
    };
    QPointer<DownloadQueue> self(this);
    ZubNetwork::requestFileList(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), params, this,
                                [self](const std::optional<QList<List::FileRef>> &records) {
                                    if (self)
                                        self->addFileListInSlices(records);
                                });
    emit fileListRequested(vmIdx.toString(), vvIdx.toString());
}

void DownloadQueue::addFileList(const std::optional<QList<List::FileRef>> &records)
{
    enqueueFileList(records);
    continueIntake(-1);
}

void DownloadQueue::addFileListInSlices(const std::optional<QList<List::FileRef>> &records)
{
    enqueueFileList(records);
    continueIntake(10);
}

void DownloadQueue::enqueueFileList(const std::optional<QList<List::FileRef>> &records)
{
    if (!records || records->isEmpty() || m_driver->isQuitting()) {
        // Nothing to take in: the window is not raised. A list still being taken in is not
        // overtaken by this answer, nor by its signal.
        if (m_pendingLists.isEmpty())
            emit fileListHandled(0);
        else
            m_pendingLists.append(PendingFileList{});
        return;
    }
    m_pendingLists.append(PendingFileList{*records});
}

// Takes in pending lists until they are done or `budgetMs` (negative: no limit) is spent, then
// comes back through the event loop for the rest.
void DownloadQueue::continueIntake(qint64 budgetMs)
{
    QElapsedTimer spent;
    spent.start();
    const auto overBudget = [&] { return budgetMs >= 0 && spent.elapsed() >= budgetMs; };
    while (!m_pendingLists.isEmpty()) {
        PendingFileList &list = m_pendingLists.first();
        if (m_driver->isQuitting())
            list.next = list.records.size();
        if (list.next < list.records.size()) {
            // The settings and the partial folder are read once per list, not per entry.
            if (!m_intakeSnapshot) {
                m_intakeSnapshot = std::make_unique<IntakeSnapshot>(intakeSnapshot());
                // Every title of the list is known before the first is numbered.
                m_intakeSnapshot->identity(m_entries, list.records, &lastPathComponent);
            }
            m_intakeSnapshot->forgetMissingFolders();
            m_index.reserve(m_entries.size() + list.records.size() - list.next);
            const qsizetype before = m_entries.size();
            m_driver->intakeStarted();
            while (list.next < list.records.size()) {
                const List::FileRef &record = list.records.at(list.next++);
                if (record)
                    prepareEntry(record, *m_intakeSnapshot);
                if ((list.next & 63) == 0 && overBudget())
                    break;
            }
            list.appended += m_entries.size() - before;
            m_driver->intakeEnded();
            if (list.next < list.records.size()) {
                if (!m_intakeScheduled) {
                    m_intakeScheduled = true;
                    QPointer<DownloadQueue> self(this);
                    MainQueue::async([self, budgetMs] {
                        if (!self)
                            return;
                        self->m_intakeScheduled = false;
                        self->continueIntake(budgetMs);
                    });
                }
                return;
            }
        }
        const bool arrived = !list.records.isEmpty() && !m_driver->isQuitting();
        const qsizetype appended = list.appended;
        m_pendingLists.removeFirst();
        if (m_intakeSnapshot && m_intakeSnapshot->identityIfMade())
            m_intakeSnapshot->identityIfMade()->pruneOwners();
        m_intakeSnapshot.reset();
        if (arrived)
            emit entriesArrived();
        emit fileListHandled(appended);
    }
}

IntakeSnapshot DownloadQueue::intakeSnapshot() const
{
    return IntakeSnapshot(downloadFolder(), savedSizeMap());
}

void DownloadQueue::prepareEntry(const List::FileRef &record)
{
    IntakeSnapshot snapshot = intakeSnapshot();
    prepareEntry(record, snapshot);
}

void DownloadQueue::prepareEntry(const List::FileRef &record, IntakeSnapshot &snapshot)
{
    // One entry per file: the same file again changes nothing. Another file of the same name
    // gets an identifier of its own, and a target no other file holds.
    IntakeIdentity *made = snapshot.identityIfMade();
    IntakeIdentity &identity = made ? *made : snapshot.identity(m_entries, {record}, &lastPathComponent);
    record->size = DecimalNumber::toDouble(record->vf_size).value_or(0.0);
    const IntakeIdentity::Candidate candidate = identity.candidate(*record);
    record->file_name = FileOwner::lastComponentOf(candidate.owner.addressPath);
    if (identity.isQueued(candidate.owner))
        return;
    record->file_name = identity.identifierFor(*record, candidate.owner);
    const QString target = identity.targetFor(candidate);
    record->target_name = target.mid(target.lastIndexOf(u'/') + 1);

    // The one file-system call of an entry. A folder or a link in the file's place is no
    // finished file: it says nothing about the transfer (a link is never followed).
    const std::optional<qint64> targetSize = snapshot.targetFileSize(target);
    if (targetSize) {
        if (record->size == double(*targetSize))
            record->setStatus(List::EntryStatus::Complete);
    } else if (const std::optional<QString> saved = snapshot.savedSize(record->file_name)) {
        const std::optional<float> bytes = DecimalNumber::toFloat(*saved);
        if (bytes && *bytes > 0.0f)
            record->setStatus(List::EntryStatus::Paused);
    }
    // A whole file staged by an earlier run and never placed: a start places it, nothing is
    // fetched again. Once the file is in place the staged copy is of no use.
    // Only a file of the entry's own size is its file (the identifier already says whose).
    if (const std::optional<QString> staged = snapshot.stagedFile(record->file_name);
        staged && !m_index.contains(m_entries, record->file_name)) {
        if (record->status() == List::EntryStatus::Complete) {
            QFile::remove(*staged);
            snapshot.forgetStaged(record->file_name);
        } else if (record->size <= 0 || IntakeSnapshot::regularFileSize(*staged) == qint64(record->size)) {
            record->setStatus(List::EntryStatus::Failed);
            m_driver->adoptUnplacedFile(record->file_name, *staged);
        }
    }
    const qsizetype before = m_entries.size();
    addEntry(record);
    if (m_entries.size() > before)
        identity.appended(*record, candidate.owner, target);
}

void DownloadQueue::addEntry(const List::FileRef &record)
{
    if (!record || m_index.contains(m_entries, record->file_name))
        return;
    m_entries.append(record);
    m_index.appended(m_entries);
    // The driver shows the new rows and starts the queue when it had no current entry.
    m_driver->entryAppended(m_entries.size() - 1);
}

// ---- Sums and saved sizes

DownloadQueue::Sums DownloadQueue::sums()
{
    if (m_sumsValid)
        return m_sums;
    // One read of the size map for the whole walk; a lookup per paused entry would copy it
    // once per entry.
    const QVariantMap savedSizes = savedSizeMap();
    Sums sums;
    for (const List::FileRef &entry : std::as_const(m_entries)) {
        if (entry->status() == List::EntryStatus::Complete) {
            sums.done += entry->size;
        } else {
            ++sums.pending;
            if (entry->status() == List::EntryStatus::Paused) {
                const QVariant saved = savedSizes.value(entry->file_name);
                if (saved.typeId() == QMetaType::QString)
                    sums.done += DecimalNumber::toDoubleOrZero(saved.toString());
            }
        }
        sums.total += entry->size;
    }
    m_sums = sums;
    m_sumsValid = true;
    return sums;
}

std::optional<QString> DownloadQueue::savedSize(const QString &identifier) const
{
    return ResumeStore::savedSize(identifier);
}

QVariantMap DownloadQueue::savedSizeMap() const
{
    return ResumeStore::savedSizes();
}

double DownloadQueue::savedSizeOf(const QString &identifier) const
{
    const std::optional<QString> saved = savedSize(identifier);
    return saved ? DecimalNumber::toDoubleOrZero(*saved) : 0.0;
}

// ---- QueueDriverView

QString DownloadQueue::targetPathOf(const List::file &entry)
{
    return targetPath(entry);
}

QString DownloadQueue::downloadFolderPath()
{
    return downloadFolder();
}

qint64 DownloadQueue::savedBytes(const QString &identifier)
{
    const double saved = savedSizeOf(identifier);
    return saved > 0.0 && saved < 9.2e18 ? qint64(saved) : 0;
}

void DownloadQueue::showRetryPending(qsizetype row, int secondsLeft)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const List::file &entry = *m_entries[row];
    emit retryPendingShown(row, secondsLeft, DecimalNumber::percent(savedSizeOf(entry.file_name), entry.size));
}

void DownloadQueue::showWaitingForNetwork(qsizetype row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const List::file &entry = *m_entries[row];
    emit networkWaitShown(row, DecimalNumber::percent(savedSizeOf(entry.file_name), entry.size));
}

void DownloadQueue::showTransferStopped()
{
    emit transferStoppedShown();
}

void DownloadQueue::showIdleStatus()
{
    emit idleStatusShown();
}

void DownloadQueue::showQueueStatus(qsizetype currentRow)
{
    // Every paused entry's saved bytes count, as they do while a transfer reports progress: a
    // figure that counted only the current one's would run backwards at each placing.
    invalidateSums();
    emit queueStatusShown(currentRow);
}

void DownloadQueue::showAppendedRows(qsizetype firstRow)
{
    invalidateSums();
    emit rowsAppended(firstRow);
}

void DownloadQueue::showDownloading(bool downloading)
{
    emit downloadingShown(downloading);
}

void DownloadQueue::showRow(qsizetype row)
{
    entryChanged(row);
}

void DownloadQueue::showPlaced(const List::FileRef &entry, bool)
{
    ResumeStore::setSavedSize(entry->file_name, std::nullopt);
    invalidateSums();
    emit placedShown(entry);
}

void DownloadQueue::alert(const QString &message, const QString &informative)
{
    Alerts::showAlertLater(message, informative);
}

void DownloadQueue::fileAlert(const QString &message, const QString &informative, const QString &fileLine)
{
    Alerts::showFileAlertLater(message, informative, fileLine);
}

void DownloadQueue::addressRequested(const QString &identifier)
{
    emit downloadAddressRequested(identifier);
}

void DownloadQueue::reportHandled(const QString &identifier, TransferOutcome outcome)
{
    invalidateSums();
    if (m_removedWhileReporting.remove(identifier))
        discardResumeState(identifier);
    emit downloadStatusHandled(identifier, statusTextOf(outcome));
}

void DownloadQueue::quitStarted()
{
    emit quitBegan();
}

void DownloadQueue::terminate()
{
    // exit, not quit: quit asks every window to close first, and the window refuses to close
    // by itself (closing asks for confirmation).
    std::function<void()> terminate = m_terminate ? m_terminate : [] { QCoreApplication::exit(0); };
    MainQueue::async(std::move(terminate));
}
