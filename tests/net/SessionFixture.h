#pragma once
#include "net/DownloadSession.h"

#include "RecordingDelegate.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One download session a test function: a fresh work folder, a recording delegate, and every
// task it started kept alive until the session is gone, so that no task's address is reused
// while the delegate still tells tasks apart by it.
class SessionFixture
{
public:
    // From init(): false when the work folder could not be made.
    bool open();
    // From cleanup(): ends the session before the delegate, so that no call can come after;
    // false, with why, when the delegate saw a call out of order or on the wrong thread.
    bool close(QString *why);

    DownloadSession &session() const { return *m_session; }
    RecordingDelegate &delegate() const { return *m_delegate; }
    // The fixture's own temporary folder, and inside it the folder of partials and journals.
    QString folder() const { return m_work->path(); }
    QString workDirectory() const { return m_configuration.workDirectory; }

    // Ends the session alone, as a quit with transfers running does; the work folder, the
    // delegate and the kept tasks stay.
    void endSession();
    // A new session on the same work folder and delegate, in place of the open one or after
    // endSession(); `configure` changes its settings first (a shorter idle time-out, say).
    void reopenSession(const std::function<void(DownloadSessionConfiguration &)> &configure = {});

    // Names the task, resumes it and keeps it until close().
    std::shared_ptr<DownloadTask> start(std::shared_ptr<DownloadTask> task, const QString &description);
    std::shared_ptr<DownloadTask> start(const QUrl &url, const QString &description);
    // Continues from resume data, at freshUrl when it is valid.
    std::shared_ptr<DownloadTask> resume(const QByteArray &resumeData, const QUrl &freshUrl,
                                         const QString &description);
    bool waitDone(const std::shared_ptr<DownloadTask> &task) const;
    bool waitBytes(const std::shared_ptr<DownloadTask> &task, qint64 bytes) const;
    // Waits until the task has received `bytes`, cancels it for its resume data and waits for
    // both the data and the task's end; nullopt when either does not come, or when the task had
    // ended already with nothing to resume.
    std::optional<QByteArray> cancelForResumeData(const std::shared_ptr<DownloadTask> &task, qint64 bytes) const;

private:
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<RecordingDelegate> m_delegate;
    DownloadSessionConfiguration m_configuration;
    std::shared_ptr<DownloadSession> m_session;
    std::vector<std::shared_ptr<DownloadTask>> m_keep;
};
