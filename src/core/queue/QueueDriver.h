#pragma once
#include "QueueAddressSource.h"
#include "download/TransferFailure.h"
#include "download/TransferOutcome.h"
#include "records/ListFile.h"
#include "service/ZubNetworkResult.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

class QueueClock;
class QueueDisk;
class QueueDriverView;
class QueueFilePlacer;
class QueueTransfers;

// The download queue's driver: which entry is current, start and pause, the download-address
// exchange, the manager's reports and their retries, the placing of finished files, the pause
// before quitting and the start after an intake. One state and one transition function (handle); everything it does
// to the outside goes through the small interfaces it is given, so it runs without a window.
//
// The queue belongs to the window; the driver reads it and sets its entries' codes. GUI thread
// only; the manager's reports must be moved to the GUI thread before transferEnded.
class QueueDriver : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,              // nothing asked for
        Requesting,        // the address request is out
        RequestCancelled,  // paused before the address came: its answer starts nothing
        Transferring,      // the manager runs transferIdentifier()
        Stopping,          // a pause was asked; the manager's report is still due
        StoppingThenStart, // ... and start was pressed since: start again after the report
        RetryPending,      // a failed attempt is tried again when its timer fires
        Quitting,          // stopAndQuit runs: nothing new starts
        WaitingForNetwork, // a network failure while the desktop reports no network: nothing
                           // starts until it is back (then the entry goes on) or start is pressed
    };

    struct Options
    {
        // Waits before an entry's first, second and third retry; each is spread by ±10 %.
        QList<int> retryWaitsMs{2000, 8000, 30000};
        // A server's Retry-After is honoured up to this.
        int retryAfterLimitMs = 120000;
        // The next entry's address is asked for while the current transfer has at most this
        // many bytes left, so the next transfer need not wait for it; 0 asks only in turn.
        qint64 addressAheadBytes = qint64(16) << 20;
        // An address asked for ahead is used only this soon after its answer; an older one is
        // asked for again (the service's addresses run out).
        int addressAheadFreshMs = 60000;
    };

    struct Ports
    {
        QueueDriverView *view = nullptr;
        QueueAddressSource *addresses = nullptr;
        QueueTransfers *transfers = nullptr;
        QueueFilePlacer *placer = nullptr;
        QueueClock *clock = nullptr;
        QueueDisk *disk = nullptr;
    };

    // How long stopAndQuit waits at least, and at most for a pause report that is late.
    static constexpr int quitPauseMs = 2000;
    static constexpr int quitPauseLimitMs = 12000;

    // Every port must outlive the driver; `queue` too.
    QueueDriver(const QList<List::FileRef> &queue, const Ports &ports, QObject *parent = nullptr);
    QueueDriver(const QList<List::FileRef> &queue, const Ports &ports, const Options &options,
                QObject *parent = nullptr);
    ~QueueDriver() override;

    State state() const { return m_state; }
    // True from the moment a transfer is asked for until the driver learns that it ended.
    bool isDownloading() const;
    bool isQuitting() const { return m_state == State::Quitting; }
    // Index into the queue of the current entry; -1 when there is none.
    qsizetype currentIndex() const { return m_currentIndex; }
    // The transfer handed to the manager and not yet reported ended; empty when none.
    QString transferIdentifier() const { return m_transferIdentifier; }
    // Why the entry's last attempt failed, when the manager said.
    std::optional<TransferFailure> lastFailure(const QString &identifier) const;
    // The staged file of an entry whose placing failed; none when there is no such file.
    std::optional<QString> unplacedFile(const QString &identifier) const;
    // Retries the entry has used since it last made progress (or was started by the user).
    int retriesUsed(const QString &identifier) const;
    // Why the entry's last attempt failed for good, in a few words; empty when it did not.
    QString failureReason(const QString &identifier) const;
    // Whether the automatic choice passes over the entry now: its failure was final ("F", or
    // "P" after its retries), its file could not be placed, or it stopped for its disk.
    bool passedOver(const List::file &entry) const;

    // ---- Events
    // Chooses the current entry, shows the status and, with `autoStart`, starts it if nothing runs.
    void refresh(bool autoStart);
    // The start/pause button.
    void startPressed();
    // An address answer for `entry` handed in directly (the network's own answers come by
    // themselves); it counts as the answer of the request that is out.
    void addressAnswered(const List::FileRef &entry, const std::optional<ZubNetworkResult> &result);
    // The manager's status report, on the GUI thread.
    void transferEnded(const QString &identifier, const std::optional<QString> &location, TransferOutcome outcome,
                       const std::optional<TransferFailure> &failure);
    // A finished file is to be placed (a "success" report does this itself).
    void placeFinishedFile(const QString &identifier, const QString &stagedPath);
    // Pauses the running transfer, waits until its resume data is stored, then ends the program.
    // `limitMs` bounds the wait (a shutdown gives less time than the user's quit).
    void stopAndQuit(int limitMs = quitPauseLimitMs);
    // Tries one failed or paused entry again (a row's 다시 시도) while nothing transfers, with a
    // fresh retry budget; the queue goes on from there as usual.
    void retryEntry(qsizetype row);
    // A progress report of the manager (bytes of the file on disk so far).
    void transferProgressed(const QString &identifier, qint64 written);
    // An entry was deleted: its staged file and what the driver kept of it go.
    void entryRemoved(const QString &identifier);
    // A staged file found for an entry after a restart: the automatic start places it once when
    // its turn comes, fetching nothing; if that fails it is kept like one whose placing failed.
    void adoptUnplacedFile(const QString &identifier, const QString &stagedPath);
    // Intake: records appended between intakeStarted and intakeEnded show and start once.
    void intakeStarted();
    void entryAppended(qsizetype row);
    void intakeEnded();

    // What the desktop reports of the network (none: it cannot tell, failures go as always).
    // While it reports none, a failure of the network's kind uses no retries and the queue waits;
    // the first report of a network after that starts the waiting entry again, with fresh
    // retries.
    void networkReachabilityChanged(bool reachable);
    bool isWaitingForNetwork() const { return m_state == State::WaitingForNetwork; }
    // Refused, DNS, unreachable, reset, dropped, timed out: what a missing network causes.
    static bool isNetworkKind(const std::optional<TransferFailure> &failure);

    // The window's whole-queue bar changed (for the desktop's task-bar progress).
    void noteWholeQueueProgress(double percent);

signals:
    // isDownloading() changed.
    void transferActiveChanged(bool active);
    // state() changed.
    void stateChanged(QueueDriver::State state);
    // Nothing is left to fetch and some files were placed: `placedCount` files since the queue
    // last had nothing left (across pauses and resumes); `folder` is where the last one went.
    void queueFinished(int placedCount, const QString &folder);
    // A file failed and was told; `text` is what the user was told, with every file that failed
    // since the queue last had nothing left, one line each.
    void queueStoppedOnFailure(const QString &text);
    // Whole-queue percentage, 0 to 100, as the window shows it.
    void wholeQueueProgress(int percent);

private:
    struct StartEvent
    {
        bool automatic = false; // refresh(true), not the button
    };
    struct AnswerEvent
    {
        quint64 token = 0; // 0: handed in directly
        List::FileRef entry;
        std::optional<ZubNetworkResult> result;
    };
    struct ReportEvent
    {
        QString identifier;
        std::optional<QString> location;
        TransferOutcome outcome = TransferOutcome::None;
        std::optional<TransferFailure> failure;
    };
    struct QuitEvent
    {
        int limitMs = quitPauseLimitMs;
    };
    struct RetryEvent
    {
        int timer = 0;
    };
    using Event = std::variant<StartEvent, AnswerEvent, ReportEvent, QuitEvent, RetryEvent>;

    // An entry's retries: how many were used, and the bytes seen, to tell whether an attempt
    // made progress.
    struct RetryBudget
    {
        int used = 0;
        qint64 bytesSeen = 0;
        qint64 bytesAtStart = 0;
        bool attemptRunning = false;
        QString codeAtStart; // the entry's code before the attempt showed it transferring
    };

    // The transition function: every change of m_state happens here.
    void handle(const Event &event);
    void onStart(const StartEvent &event);
    void onAnswer(const AnswerEvent &event);
    void onReport(const ReportEvent &event);
    void onQuit(const QuitEvent &event);
    void onRetry(const RetryEvent &event);

    void setState(State state);
    // Shows isDownloading() on the button and tells observers when it changed.
    void syncDownloading();
    // False when the attempt ended at once (too little room for the file).
    bool requestAddress(const List::FileRef &entry);
    // While a transfer runs close to its end: asks for the next entry's address, once.
    void askAddressAhead();
    // The entry the automatic choice will start once `inFlight` is done; none when nothing more
    // is to be fetched.
    List::FileRef nextToFetch(const QString &inFlight) const;
    // A file came whole and the next one's address is here already: the next transfer starts
    // before the file is placed, so the placing does not hold it up.
    void startNextFromAddressAhead(const QString &finished);
    // Takes the address asked for ahead of `entry` as the request out; false when there is none
    // for it (or it is too old), and then it is dropped.
    bool takeAddressAhead(const List::FileRef &entry);
    void dropAddressAhead();
    // Asks for `entry`'s address under `token`; its answer goes to addressCame.
    void sendAddressRequest(const List::FileRef &entry, quint64 token);
    void addressCame(quint64 token, const List::FileRef &entry, const std::optional<ZubNetworkResult> &result);
    // An answer asked ahead is here and young enough to use.
    bool addressAheadIsFresh() const;
    // With `tell`, too little room is told (and the queue stands still).
    bool hasRoomFor(const List::file &entry, bool tell = true);
    double neededBytes(const List::file &entry, const QString &folder);
    void tellNoRoom(const List::file &entry, const QString &folder, double needed, double free);
    // The address answer of a live request: the transfer starts, or the attempt ends.
    void startTransferFrom(const List::FileRef &entry, const std::optional<ZubNetworkResult> &result);
    // `fileLine` names the file and why (an alert about one file's transfer); the entry's
    // reason is kept for its row when `reason` is given.
    void failAttempt(const QString &message, const QString &informative, bool alert = true,
                     const List::FileRef &entry = {}, const QString &reason = {});
    // A failed attempt with a failure the manager named (none: the address request failed):
    // retried while the entry has retries left, else ended as its outcome says. True when the
    // failure was final and the queue may go on with the next entry.
    bool attemptFailed(const List::FileRef &entry, const std::optional<TransferFailure> &failure);
    // Keeps the entry's reason and the run's line for it; the line.
    QString noteFailure(const List::FileRef &entry, const QString &reason);
    // `text` with every file that failed in this run, one line each.
    QString withRunFailures(const QString &text) const;
    // After a final failure: the next waiting entry starts, or the run ends.
    void goOn();
    // Nothing is left to start: the placed files are told, and the next run counts afresh.
    void endRunIfDone();
    // A start with nothing else waiting: every passed-over entry is tried again, each afresh.
    void beginRetryRound();
    void scheduleRetry(const List::FileRef &entry, int waitMs);
    void cancelRetry();
    void showRetryCountdown();
    int retryWaitMs(const std::optional<TransferFailure> &failure, int retryIndex);
    // What a run of placings leaves for the queue to hear.
    struct Placing
    {
        QString failureText; // of the last file that could not be placed; empty: none failed
        QString folder;      // where the last file went; empty when it could not be placed
    };
    void placeFile(const QString &identifier, const QString &stagedPath, bool holdAfter);
    void placeStaged(const List::FileRef &entry, const QString &stagedPath, Placing &placing);
    // Places the adopted files that are next in line, one after another.
    void placeAdoptedInTurn(Placing &placing);
    // The queue goes on (unless held) and observers hear how it stands.
    void finishPlacing(const Placing &placing, bool holdAfter);
    qsizetype rowOf(const List::FileRef &entry) const;
    qsizetype chooseCurrent() const;
    bool currentIsValid() const { return m_currentIndex >= 0 && m_currentIndex < m_queue.size(); }

    const QList<List::FileRef> &m_queue;
    Ports m_ports;
    Options m_options;
    State m_state = State::Idle;
    qsizetype m_currentIndex = -1;

    // The address request out (token 0: none) and its entry.
    quint64 m_requestToken = 0;
    List::FileRef m_requestEntry;
    quint64 m_nextToken = 1;
    QString m_transferIdentifier;

    // The next entry's address, asked for while the current transfer runs (token 0: none). Its
    // answer is kept until the entry's turn; one that failed is dropped, and its turn asks
    // again, so a failure is told only when it still holds.
    struct AddressAhead
    {
        quint64 token = 0;
        List::FileRef entry;
        std::optional<ZubNetworkResult> result; // once come; only a usable one is kept
        QDateTime answeredAt;
    };
    AddressAhead m_ahead;
    // Asked ahead during this transfer already: at most one request ahead per transfer.
    bool m_askedAhead = false;
    // The whole file whose next starts before it is placed, while that start runs.
    QString m_placingIdentifier;

    QHash<QString, TransferFailure> m_lastFailures;
    QHash<QString, RetryBudget> m_retries;
    // Entries whose finished file could not be placed, with their staged files: not fetched
    // again, placed by a start.
    QHash<QString, QString> m_unplaced;
    // Those of m_unplaced found after a restart and not tried yet in this run: placed once by an
    // automatic start, in their turn.
    QSet<QString> m_adopted;
    // Entries stopped before their disk ran low: passed over by the automatic choice until the
    // user starts one again.
    QSet<QString> m_heldForDisk;
    // Entries paused by a failure that used up their retries (a user's pause is never final).
    QSet<QString> m_finalPaused;
    // Passed-over entries a start tries again, in queue order; each leaves when its attempt ends.
    QSet<QString> m_retryRound;
    // Why each entry's last attempt failed for good (its row's tooltip).
    QHash<QString, QString> m_failureReasons;
    // The files that failed since the queue last had nothing left, one line each, and where the
    // last placed file went.
    QStringList m_runFailureLines;
    QString m_runFolder;
    // The desktop said there is no network; false until it says so.
    bool m_networkDown = false;
    // The entry that failed for want of a network, started again when it is back.
    List::FileRef m_networkWaitEntry;
    // The retry waiting for its timer.
    List::FileRef m_retryEntry;
    int m_retryTimer = 0;
    int m_countdownTimer = 0;
    QDateTime m_retryDue;
    int m_placedSinceStart = 0;
    bool m_shownDownloading = false;
    int m_wholePercent = -1;

    int m_intakeDepth = 0;
    qsizetype m_intakeFirstRow = -1;
    bool m_intakeAutoStart = false;
};
