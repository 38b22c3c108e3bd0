/*
 * Keeps progress, finish and completion records for a test to query by task address while the
 * engine is still calling. Results are copies, so later calls do not change them.
 * callsWellFormed() judges only the calls made so far and is best asked once the session has
 * ended.
 */
#pragma once
#include "net/DownloadSession.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Records a session's delegate calls (made on the engine's worker thread) for the test thread.
class RecordingDelegate : public DownloadSessionDelegate
{
public:
    struct Progress
    {
        const DownloadTask *task;
        qint64 bytesWritten;
        qint64 totalWritten;
        qint64 totalExpected;
    };
    struct Finish
    {
        const DownloadTask *task;
        QString location;
        // Whether the file could be opened during the call; when false, content is empty.
        bool existed;
        QByteArray content;
    };
    struct Completion
    {
        const DownloadTask *task;
        std::optional<DownloadError> error;
    };

    void didWriteData(DownloadTask &task, qint64 bytesWritten, qint64 totalBytesWritten,
                      qint64 totalBytesExpected) override;
    void didFinishDownloading(DownloadTask &task, const QString &location) override;
    void didComplete(DownloadTask &task, const std::optional<DownloadError> &error) override;

    std::vector<Progress> progress(const DownloadTask *task) const;
    std::optional<Finish> finish(const DownloadTask *task) const;
    std::optional<Completion> completion(const DownloadTask *task) const;
    int completions(const DownloadTask *task) const;
    // Every call on one thread, never the test's, and no call after a task's didComplete.
    bool callsWellFormed(QString *why) const;

private:
    void noteThread(const DownloadTask *task, bool completing);

    mutable std::mutex m_mutex;
    std::vector<Progress> m_progress;
    std::vector<Finish> m_finishes;
    std::vector<Completion> m_completions;
    // The default id until the first call, then the thread that later calls are compared with.
    std::thread::id m_callThread;
    // Taken at construction, so the object has to be created on the test's own thread.
    std::thread::id m_testThread = std::this_thread::get_id();
    QString m_problem;
};
