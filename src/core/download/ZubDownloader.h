#pragma once
#include "ZubClock.h"
#include "ZubDownloaderDelegate.h"
#include "net/DownloadSession.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Runs the file transfers of the download window over one DownloadSession, and keeps the resume
// store (resume-data files and the "savedResumeFileSizes" map).
//
// Threads: construct, startDownload, pauseDownload and destroy on the GUI thread. The session
// calls the DownloadSessionDelegate overrides on its worker thread, and the ZubDownloaderDelegate
// is called there too. The resume-store statics are safe on any thread.
class ZubDownloader
    : public QObject
    , public DownloadSessionDelegate
{
    Q_OBJECT
public:
    struct Options
    {
        // Partials of starts given no partial folder, and of resume data of the old layout;
        // empty = PartialStore::oldLayoutFolder().
        QString workDirectory;
        // No connection within this time, or this long without a byte, fails the attempt.
        int idleTimeoutSeconds = 60;
        // The low-speed limit and the disk reserve of a body of unknown length.
        TransferBounds bounds;
        // Empty = ZubClock::steady().
        std::shared_ptr<ZubClock> clock;
    };

    static QString statusSuccess();
    static QString statusError();
    static QString statusPause();

    // `delegate` must outlive the manager.
    explicit ZubDownloader(ZubDownloaderDelegate *delegate, QObject *parent = nullptr);
    ZubDownloader(ZubDownloaderDelegate *delegate, const Options &options, QObject *parent = nullptr);
    // Stops the session first: no delegate call runs once this returns.
    ~ZubDownloader() override;

    // ".torvane-partial": the hidden folder inside the download folder that holds partials,
    // their journals and staged files (on the download folder's filesystem, so placing is a
    // rename).
    static QString partialFolderName();
    static QString partialFolderPath(const QString &downloadFolder);
    // Where the identifier's finished file waits in a partial folder until it is placed; it is
    // named by the identifier, so a later run finds it again.
    static QString stagedFilePath(const QString &partialFolder, const QString &identifier);

    // Starts `url` under `identifier`, or continues it from the identifier's resume data (then
    // `url` replaces the stored address: service addresses are short-lived). A new partial goes
    // to `partialFolder` (partialFolderPath() of the download folder; empty = workDirectory());
    // resume data continues in the folder it names, where its bytes are. `announcedSize` is the
    // file list's size (<= 0: none): a file of another size is never finished.
    void startDownload(const QUrl &url, const QString &identifier, const QString &partialFolder = {},
                       qint64 announcedSize = 0);
    // Cancels the identifier's task into resume data; "pause" follows through onDownloadStatus.
    void pauseDownload(const QString &identifier);
    // Removes the partial file, journal and staged file kept for an identifier (a deleted
    // entry): in `partialFolder`, in the folder its resume data names (call this before the
    // resume data is deleted), in the folder of its last start and in workDirectory().
    void discardPartial(const QString &identifier, const QString &partialFolder = {});
    // The session's tasks that have not completed, by description (empty descriptions left out).
    // Blocks until the transfer thread answers; on that thread (inside a report) it answers
    // nothing at once instead of waiting for itself.
    QHash<QString, std::shared_ptr<DownloadTask>> pendingDownloadTasks() const;
    // Cancels every task started here into resume data, stored under its identifier.
    void cancelAllProducingResumeData();

    int idleTimeoutSeconds() const { return m_options.idleTimeoutSeconds; }
    QString workDirectory() const { return m_options.workDirectory; }
    // The task last started for an identifier (GUI thread only).
    std::shared_ptr<DownloadTask> task(const QString &identifier) const;

    // DownloadSessionDelegate (worker thread).
    void didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                      qint64 totalBytesExpected) override;
    void didFinishDownloading(DownloadTask &task, const QString &location) override;
    void didFinishDownloadingInFolder(DownloadTask &task, const QString &location, int folder,
                                      const QString &name) override;
    void didComplete(DownloadTask &task, const std::optional<DownloadError> &error) override;

private:
    ZubDownloaderDelegate *const m_delegate;
    const Options m_options; // with its defaults filled in; read on any thread, never changed
    std::shared_ptr<DownloadSession> m_session;
    QHash<QString, std::shared_ptr<DownloadTask>> m_tasks; // GUI thread only
    QHash<QString, QString> m_partialFolders;              // of each identifier's last start; GUI thread
    // The thread the session calls back on, once it has; pendingDownloadTasks must not block it.
    mutable std::atomic<std::thread::id> m_sessionThread{};

    // The rate window, shared by startDownload (GUI thread) and didWriteData (worker thread).
    mutable std::mutex m_rateMutex;
    qint64 m_lastDownSize = 0;
    ZubClock::TimePoint m_lastTime;
    ZubClock::TimePoint m_startTime;
};
