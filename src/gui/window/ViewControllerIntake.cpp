// The file-list intake: a purchase handed over through the URL scheme becomes queue entries.
#include "FileTableModel.h"
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "text/DecimalNumber.h"

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "download/ZubDownloader.h"
#include "queue/QueueDriver.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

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
    const QVariant vmIdx = notification.userInfo.value(QStringLiteral("vm_idx"));
    const QVariant vvIdx = notification.userInfo.value(QStringLiteral("vv_idx"));
    if (vmIdx.typeId() != QMetaType::QString || vvIdx.typeId() != QMetaType::QString)
        return;
    const QVariantMap params{
        {QStringLiteral("vm_idx"), vmIdx.toString()},
        {QStringLiteral("vv_idx"), vvIdx.toString()},
        {QStringLiteral("limit"), QStringLiteral("0")},
        {QStringLiteral("offset"), QStringLiteral("200")},
    };
    QPointer<ViewController> self(this);
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::buyFilelistMac), params, this,
                        [self](const std::optional<ZubNetworkResult> &result) {
                            ZubNetwork::handleFileListResult(result, [self](const std::optional<QList<List::FileRef>> &records) {
                                if (self)
                                    self->addFileList(records);
                            });
                        });
    emit fileListRequested(vmIdx.toString(), vvIdx.toString());
}

void ViewController::addFileList(const std::optional<QList<List::FileRef>> &records)
{
    if (!records || records->isEmpty() || m_driver->isQuitting()) {
        emit fileListHandled(0);
        return;
    }
    const qsizetype before = datasources.size();
    m_driver->intakeStarted();
    for (const List::FileRef &record : *records) {
        if (record)
            prepareEntry(record);
    }
    m_driver->intakeEnded();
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
    emit fileListHandled(datasources.size() - before);
}

void ViewController::prepareEntry(const List::FileRef &record)
{
    record->file_name = lastPathComponent(record->vf_url);
    record->size = DecimalNumber::toDouble(record->vf_size).value_or(0.0);

    const QFileInfo target(targetPath(*record));
    bool checkResumeState = true;
    // A folder or a link in the file's place is no finished file: it says nothing about the
    // transfer (a link is never followed, whatever it points to).
    if (target.exists() && target.isFile() && !target.isSymLink()) {
        checkResumeState = false;
        if (record->size == double(target.size()))
            record->stats = statsComplete();
    }
    if (checkResumeState) {
        const std::optional<QString> saved = savedSize(record->file_name);
        if (saved) {
            const std::optional<float> bytes = DecimalNumber::toFloat(*saved);
            if (bytes && *bytes > 0.0f)
                record->stats = statsPaused();
        }
    }
    // A whole file staged by an earlier run and never placed: a start places it, nothing is
    // fetched again. Once the file is in place the staged copy is of no use.
    const QString staged = ZubDownloader::stagedFilePath(ZubDownloader::partialFolderPath(downloadFolder()),
                                                         record->file_name);
    const QFileInfo stagedInfo(staged);
    if (!record->file_name.isEmpty() && stagedInfo.isFile() && !stagedInfo.isSymLink()
        && !m_index.contains(datasources, record->file_name)) {
        if (record->stats == statsComplete()) {
            QFile::remove(staged);
        } else {
            record->stats = statsFailed();
            m_driver->adoptUnplacedFile(record->file_name, staged);
        }
    }
    addEntry(record);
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
