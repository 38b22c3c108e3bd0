// The file-list intake: a purchase handed over through the URL scheme becomes queue entries.
#include "FileTableModel.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "queue/IntakeIdentity.h"
#include "queue/IntakeSnapshot.h"
#include "text/DecimalNumber.h"

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "download/ZubDownloader.h"
#include "queue/QueueDriver.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The last path component of an address, decoded, without the query.
QString lastPathComponent(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || address.isEmpty())
        return {};
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

void ViewController::onChangeViewNotification(const Notification &notification)
{
    requestFileList(notification);
}

void ViewController::onTerminateViewNotification(const Notification &notification)
{
    if (notification.name == AppShell::terminateViewNotification())
        confirmQuit();
}

void ViewController::requestFileList(const Notification &notification)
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
    QPointer<ViewController> self(this);
    ZubNetwork::requestFileList(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), params, this,
                                [self](const std::optional<QList<List::FileRef>> &records) {
                                    if (self)
                                        self->addFileListInSlices(records);
                                });
    emit fileListRequested(vmIdx.toString(), vvIdx.toString());
}

void ViewController::addFileList(const std::optional<QList<List::FileRef>> &records)
{
    enqueueFileList(records);
    continueIntake(-1);
}

void ViewController::addFileListInSlices(const std::optional<QList<List::FileRef>> &records)
{
    enqueueFileList(records);
    continueIntake(10);
}

void ViewController::enqueueFileList(const std::optional<QList<List::FileRef>> &records)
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
void ViewController::continueIntake(qint64 budgetMs)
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
                m_intakeSnapshot->identity(datasources, list.records, &lastPathComponent);
            }
            const qsizetype before = datasources.size();
            m_driver->intakeStarted();
            while (list.next < list.records.size()) {
                const List::FileRef &record = list.records.at(list.next++);
                if (record)
                    prepareEntry(record, *m_intakeSnapshot);
                if ((list.next & 63) == 0 && overBudget())
                    break;
            }
            list.appended += datasources.size() - before;
            m_driver->intakeEnded();
            if (list.next < list.records.size()) {
                if (!m_intakeScheduled) {
                    m_intakeScheduled = true;
                    QPointer<ViewController> self(this);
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
        const bool raise = !list.records.isEmpty() && !m_driver->isQuitting();
        const qsizetype appended = list.appended;
        m_pendingLists.removeFirst();
        if (m_intakeSnapshot && m_intakeSnapshot->identityIfMade())
            m_intakeSnapshot->identityIfMade()->pruneOwners();
        m_intakeSnapshot.reset();
        if (raise) {
            QPointer<ViewController> self(this);
            MainQueue::async([self] {
                if (!self)
                    return;
                if (self->isMinimized())
                    self->showNormal();
                self->show();
                self->raise();
                self->activateWindow();
            });
        }
        emit fileListHandled(appended);
    }
}

IntakeSnapshot ViewController::intakeSnapshot() const
{
    return IntakeSnapshot(downloadFolder(), savedSizeMap());
}

void ViewController::prepareEntry(const List::FileRef &record)
{
    IntakeSnapshot snapshot = intakeSnapshot();
    prepareEntry(record, snapshot);
}

void ViewController::prepareEntry(const List::FileRef &record, IntakeSnapshot &snapshot)
{
    record->file_name = lastPathComponent(record->vf_url);
    record->size = DecimalNumber::toDouble(record->vf_size).value_or(0.0);

    // One entry per file: the same file again changes nothing. Another file of the same name
    // gets an identifier of its own, and a target no other file holds.
    IntakeIdentity &identity = snapshot.identity(datasources, {record}, &lastPathComponent);
    if (identity.isQueued(*record))
        return;
    record->file_name = identity.identifierFor(*record);
    const QString target = identity.targetFor(*record);
    record->target_name = target.mid(target.lastIndexOf(u'/') + 1);

    // The one file-system call of an entry. A folder or a link in the file's place is no
    // finished file: it says nothing about the transfer (a link is never followed).
    const std::optional<qint64> targetSize = IntakeSnapshot::regularFileSize(target);
    if (targetSize) {
        if (record->size == double(*targetSize))
            record->stats = QueueDriver::statsComplete();
    } else if (const std::optional<QString> saved = snapshot.savedSize(record->file_name)) {
        const std::optional<float> bytes = DecimalNumber::toFloat(*saved);
        if (bytes && *bytes > 0.0f)
            record->stats = QueueDriver::statsPaused();
    }
    // A whole file staged by an earlier run and never placed: a start places it, nothing is
    // fetched again. Once the file is in place the staged copy is of no use.
    // Only a file of the entry's own size is its file (the identifier already says whose).
    if (const std::optional<QString> staged = snapshot.stagedFile(record->file_name);
        staged && !m_index.contains(datasources, record->file_name)) {
        if (record->stats == QueueDriver::statsComplete()) {
            QFile::remove(*staged);
            snapshot.forgetStaged(record->file_name);
        } else if (record->size <= 0 || IntakeSnapshot::regularFileSize(*staged) == qint64(record->size)) {
            record->stats = QueueDriver::statsFailed();
            m_driver->adoptUnplacedFile(record->file_name, *staged);
        }
    }
    const qsizetype before = datasources.size();
    addEntry(record);
    if (datasources.size() > before)
        identity.appended(*record, target);
}

void ViewController::addEntry(const List::FileRef &record)
{
    if (!record || m_index.contains(datasources, record->file_name))
        return;
    datasources.append(record);
    m_index.appended(datasources);
    // The driver shows the new rows and starts the queue when it had no current entry.
    m_driver->entryAppended(datasources.size() - 1);
}

void ViewController::showAppendedRows(qsizetype firstRow)
{
    // Entries were only appended: the table shows every row afresh but keeps its selection.
    invalidateSums();
    m_model->rowsAppended(firstRow);
}
