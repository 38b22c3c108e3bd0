#pragma once
#include "HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DownloadTask;

// Why a task ended without a finished file. resumeData is set when the bytes on disk can be
// continued later (pause, dropped connection, idle time-out, short body, error status with a
// partial on disk).
struct DownloadError
{
    enum class Kind {
        Cancelled,
        Transport,    // see curlCode and errorNumber
        TimedOut,     // no connection, or no byte, within the idle time-out
        HttpStatus,   // see httpStatus and retryAfter
        ShortBody,    // the body ended before the announced length (curlCode says how)
        FileSystem,   // the partial or finished file; see errorNumber
        SizeMismatch, // lengths disagree, or the body is longer than announced
        TooSlow,      // under the low-speed limit for its whole time
        DiskLow,      // a body of unknown length stopped at the download disk's reserve
        FolderLost,   // the partial's folder went away and could not be made again (errorNumber)
    };
    Kind kind = Kind::Transport;
    int httpStatus = 0;
    QString description; // a readable text, for the log
    std::optional<QByteArray> resumeData;
    // libcurl's result of the attempt (CURLcode); 0 when the transfer itself went well.
    int curlCode = 0;
    // FileSystem: errno of the failed call. Transport: the socket's errno as libcurl saw it.
    int errorNumber = 0;
    // FileSystem: the space for the rest of the file could not be reserved before its bytes
    // came (errorNumber says why: ENOSPC, EDQUOT, EFBIG); the partial stays as it was.
    bool noRoom = false;
    // The Retry-After header of an HttpStatus answer, as given; empty when there is none.
    QString retryAfter;
};

// Receives a session's calls. Every call runs on the engine's worker thread, in order, one at
// a time. Nothing here may block on the GUI thread.
class DownloadSessionDelegate
{
public:
    virtual ~DownloadSessionDelegate() = default;
    // totalBytesExpected is -1 when the server announced no length.
    virtual void didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                              qint64 totalBytesExpected) = 0;
    // The body is whole; `location` exists only during this call: move or copy it now.
    virtual void didFinishDownloading(DownloadTask &task, const QString &location) = 0;
    // The same call with the open folder the body lies in and its name there, for a delegate
    // that moves it relative to the folder; by default it is didFinishDownloading.
    virtual void didFinishDownloadingInFolder(DownloadTask &task, const QString &location, int folder,
                                              const QString &name)
    {
        Q_UNUSED(folder);
        Q_UNUSED(name);
        didFinishDownloading(task, location);
    }
    // Ends every task, after didFinishDownloading on success (error empty).
    virtual void didComplete(DownloadTask &task, const std::optional<DownloadError> &error) = 0;
};

// Where one task keeps its bytes and what it must end with.
struct DownloadTaskOptions
{
    // The hidden partial folder for a new partial (PartialStore::hiddenFolderIn of the download
    // folder); empty = the session's work folder. Resume data that names a folder of its own
    // continues there, where its bytes are.
    QString partialFolder;
    // The size the file list announced; <= 0 when it announced none.
    qint64 expectedSize = 0;
};

// Bounds of every transfer besides the idle time-out; tests set them small.
struct TransferBounds
{
    // Under this many bytes a second for `lowSpeedSeconds` in a row fails the attempt as too slow.
    int lowSpeedBytesPerSecond = 1024;
    int lowSpeedSeconds = 60;
    // A body of unknown length stops before its filesystem has less than the larger of these free.
    qint64 diskReserveBytes = qint64(256) * 1024 * 1024;
    double diskReservePercent = 2.0;
};

struct DownloadSessionConfiguration
{
    int idleTimeoutSeconds = 60;
    TransferBounds bounds;
    // Folder for partial files and their journals; created on first use. Empty =
    // PartialStore::oldLayoutFolder().
    QString workDirectory;
};

// One file body transfer. Created by DownloadSession; owned by it while it runs, and shared
// with callers through shared_ptr. Methods are safe to call from the GUI thread.
class DownloadTask
{
public:
    enum class State {
        Suspended,
        Running,
        Canceling,
        Completed
    };
    virtual ~DownloadTask() = default;

    virtual QString taskDescription() const = 0;
    virtual void setTaskDescription(const QString &description) = 0;
    virtual QUrl originalUrl() const = 0;
    virtual State state() const = 0;
    virtual qint64 countOfBytesReceived() const = 0;          // bytes of the body on disk
    virtual qint64 countOfBytesExpectedToReceive() const = 0; // -1 when unknown

    virtual void resume() = 0;
    virtual void cancel() = 0;
    // Stops the transfer; `completion` runs on the worker thread (on the calling thread when the
    // engine has already stopped) with the resume data, or with
    // nothing when the task cannot be continued (already finished, nothing on disk). The task's
    // didComplete follows with a Cancelled error carrying the same resume data. On a task that
    // has already ended, `completion` gets the resume data of that end again (nothing after a
    // finished file) and no didComplete follows.
    virtual void cancelByProducingResumeData(std::function<void(std::optional<QByteArray>)> completion) = 0;
};

// Stand-in for the platform's download session, on the shared libcurl engine's worker thread.
class DownloadSession
{
public:
    virtual ~DownloadSession() = default;
    static std::shared_ptr<DownloadSession> create(const DownloadSessionConfiguration &configuration,
                                                   DownloadSessionDelegate *delegate);

    virtual std::shared_ptr<DownloadTask> downloadTask(const HttpRequest &request,
                                                       const DownloadTaskOptions &options = {}) = 0;
    // Continues from resume data. `freshUrl`, when valid, replaces the stored address (service
    // addresses are signed and short-lived); the stored validators still apply.
    virtual std::shared_ptr<DownloadTask> downloadTaskWithResumeData(const QByteArray &resumeData,
                                                                     const QUrl &freshUrl = {},
                                                                     const DownloadTaskOptions &options = {}) = 0;
    // The session's tasks that have not completed. Answers on the worker thread.
    virtual void getAllTasks(std::function<void(std::vector<std::shared_ptr<DownloadTask>>)> completion) = 0;
    // Removes the partial file and journal kept for a description (a deleted queue entry) in
    // `partialFolder` (empty = the session's work folder).
    virtual void discardPartial(const QString &taskDescription, const QString &partialFolder = {}) = 0;
};
