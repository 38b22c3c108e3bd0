#pragma once
#include "DownloadAttempt.h"
#include "DownloadSession.h"
#include "PartialJournal.h"
#include "PartialStore.h"
#include "PartialWriter.h"
#include "posix/FileDescriptor.h"

#include <memory>
#include <optional>

class CurlEngine;

// The worker-side run of one download task: picks the partial file, sends the request (with
// Range and If-Range when continuing), checks the answer, streams the body to disk, keeps the
// journal, and ends with a finished file or an error that carries resume data. The body goes to
// the file through a PartialWriter; the journal, the progress and the resume data count only the
// bytes that reached the file.
// Worker thread only; it never moves while an attempt runs (the attempt points at it).
class DownloadJob final : public DownloadAttempt::Sink
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        // delta 0 only updates the task's counters.
        virtual void jobProgress(qint64 delta, qint64 totalWritten, qint64 totalExpected) = 0;
        // The body lies at `path`, which is `name` inside the open partial folder `folder`.
        virtual void jobFinishedFile(const QString &path, int folder, const QString &name) = 0;
        virtual void jobCompleted(const std::optional<DownloadError> &error) = 0;
        // The engine stopped under the job: no delegate call follows.
        virtual void jobAbandoned() = 0;
    };

    struct Parameters
    {
        QUrl url; // the address to ask; may be empty when resume data names one
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QByteArray> resumeData;
        QString description;
        int idleTimeoutSeconds = 60;
        TransferBounds bounds;
        // See DownloadTaskOptions.
        QString partialFolder;
        qint64 expectedSize = 0;
    };

    // `sessionStore` is the session's work folder: for tasks given no partial folder and for
    // resume data of the old layout.
    DownloadJob(CurlEngine &engine, PartialStore sessionStore, Host &host, Parameters parameters);
    ~DownloadJob() override;
    DownloadJob(const DownloadJob &) = delete;
    DownloadJob &operator=(const DownloadJob &) = delete;

    void start();
    // Stops the transfer. With `keepPartial` the bytes on disk are flushed and described by the
    // returned resume data (nothing when they cannot be continued); without it they are removed.
    std::optional<QByteArray> cancel(bool keepPartial);
    // Stops without telling anyone, keeping the partial file and its journal (session closed).
    void abandon();

    QUrl url() const { return m_url; }

private:
    enum class Mode {
        Undecided,
        Append,
        Fresh,
        Whole,
        Discard
    };

    bool onResponse(const DownloadAttempt::Response &response) override;
    CurlTransfer::BodyAnswer onBodyBytes(const char *data, size_t size) override;
    void onAttemptFinished(CURLcode code, int osErrno, const QString &errorText, bool tooSlow) override;
    void onAttemptPoll(CurlTransfer::Clock::time_point now) override;
    void onAttemptAbandoned() override;

    bool partialUnlinked() const;
    // The partial's folder went away: made again and the body fetched again from zero, once;
    // a second time, or a folder that cannot be made, ends the job.
    void folderRemoved();
    bool chooseFolder(std::optional<ResumeData> &resume);
    // Opens `store`'s folder into m_folder; false when it cannot be used.
    bool openFolder(const PartialStore &store, bool create, QString *error, int *errorNumber);
    void choosePartial(std::optional<ResumeData> &resume);
    // Opens and locks the claimed partial; `onDisk` gets its size. False when the job failed.
    bool openPartial(std::optional<ResumeData> &resume, qint64 *onDisk);
    // The file list's size; -1 when it announced none.
    qint64 expectedSize() const;
    // Ends the attempt as a size mismatch: no retry, nothing kept.
    bool sizeMismatch(const QString &why);
    bool continuesPartial(const DownloadAttempt::Response &response) const;
    void beginAttempt();
    bool requestRestart(const QString &why);
    bool applyFreshBody();
    // Holds the space for the rest of an announced length; false (the job's failure set) when
    // the disk has no room for it.
    bool reserveSpace();
    CurlTransfer::BodyAnswer writeAll(const char *data, size_t size);
    // Brings m_bytesOnDisk up to what the writer has put in the file.
    void syncWritten();
    // Ends the writer: with `keep` after every byte handed over reached the file (a failed
    // write becomes the job's failure), without it dropping what waits.
    void settleWriter(bool keep);
    // A body of unknown length: false (and the job fails) when `size` more bytes would leave the
    // filesystem less than its reserve.
    bool leavesReserve(size_t size);
    void resetContent();
    void flushProgress();
    bool syncToDisk();
    ResumeData describeDisk() const;
    bool resumable() const;
    void writeJournal();
    std::optional<QByteArray> keepForLater();
    void closeFile();
    void releasePartial();
    void finishFile();
    // Marks the job ended and stops its attempt; false when it had already ended.
    bool end();
    void fail(DownloadError::Kind kind, const QString &text);
    // The job's end with `error`; its resume data is filled in here.
    void fail(DownloadError error);

    CurlEngine &m_engine;
    const PartialStore m_sessionStore;
    PartialStore m_store; // the folder this job's partial lies in, chosen at start
    // m_store's folder, open from the start to the end: the partial, its journal and the
    // finished body are reached through it, so a folder swapped meanwhile gets nothing.
    FileDescriptor m_folder;
    Host &m_host;
    Parameters m_parameters;

    QUrl m_url;
    QString m_partialName;
    bool m_claimed = false;
    FileDescriptor m_fd;
    std::unique_ptr<PartialWriter> m_writer; // the current attempt's, from its first body byte
    PartialJournal m_journal;
    qint64 m_bytesOnDisk = 0;   // reached the file
    qint64 m_bytesAccepted = 0; // taken from the transfer: on disk or with the writer
    qint64 m_totalLength = -1;
    qint64 m_resumeOffset = 0; // the Range start of the current attempt, 0 for none
    QByteArray m_etag;
    QByteArray m_lastModified;
    qint64 m_reported = 0;
    qint64 m_journaled = -1;
    CurlTransfer::Clock::time_point m_lastJournal{};

    DownloadAttempt *m_attempt = nullptr; // owned by the engine while it runs
    Mode m_mode = Mode::Undecided;
    DownloadAttempt::Response m_fresh; // a 200 answer, applied at its first byte
    std::optional<DownloadError> m_failure;
    bool m_restartPending = false;
    int m_restarts = 0;
    qint64 m_discarded = 0;
    bool m_ended = false;
    bool m_folderRemade = false;
};
