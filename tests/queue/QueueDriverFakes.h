#pragma once
#include "queue/QueueAddressSource.h"
#include "queue/QueueClock.h"
#include "queue/QueueDisk.h"
#include "queue/QueueDriverView.h"
#include "queue/QueueFilePlacer.h"
#include "queue/QueueTransfers.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

// Recording stand-ins for the queue driver's ports: each writes what it was asked into one shared
// log, in order, so a table row can name the driver's effects as a list of short texts.
struct QueueDriverLog
{
    QStringList lines;
    void add(const QString &line) { lines.append(line); }
};

class FakeQueueView : public QueueDriverView
{
public:
    FakeQueueView(const QList<List::FileRef> &queue, QueueDriverLog &log)
        : m_queue(queue)
        , m_log(log)
    {
    }

    qsizetype rowForIdentifier(const QString &identifier) override;
    QString targetPathOf(const List::file &entry) override;
    QString downloadFolderPath() override;
    qint64 savedBytes(const QString &identifier) override { return saved.value(identifier); }
    void showRetryPending(qsizetype row, int secondsLeft) override;
    void showWaitingForNetwork(qsizetype row) override;
    void showTransferStopped() override;
    void showIdleStatus() override;
    void showQueueStatus(qsizetype) override {} // every refresh: too common to be worth a line
    void showAppendedRows(qsizetype firstRow) override;
    void showDownloading(bool downloading) override;
    void showRow(qsizetype row) override;
    void showPlaced(const List::FileRef &entry, bool placed) override;
    void alert(const QString &message, const QString &informative) override;
    void fileAlert(const QString &message, const QString &informative, const QString &fileLine) override;
    void addressRequested(const QString &) override {} // the address source logs the request
    void reportHandled(const QString &identifier, TransferOutcome outcome) override;
    void quitStarted() override;
    void terminate() override;

    QHash<QString, qint64> saved;
    // The line of each file alert, in order.
    QStringList fileLines;

private:
    const QList<List::FileRef> &m_queue;
    QueueDriverLog &m_log;
};

class FakeAddressSource : public QueueAddressSource
{
public:
    explicit FakeAddressSource(QueueDriverLog &log)
        : m_log(log)
    {
    }
    void requestAddress(const List::file &entry, Answer answer) override;
    // Answers the oldest request still out; false when none is.
    bool answerOldest(const std::optional<ZubNetworkResult> &result);
    qsizetype outstanding() const { return m_answers.size(); }

private:
    QueueDriverLog &m_log;
    QList<Answer> m_answers;
};

class FakeTransfers : public QueueTransfers
{
public:
    explicit FakeTransfers(QueueDriverLog &log)
        : m_log(log)
    {
    }
    void startDownload(const QUrl &address, const QString &identifier, qint64 announcedSize) override;
    void pauseDownload(const QString &identifier) override;

private:
    QueueDriverLog &m_log;
};

class FakePlacer : public QueueFilePlacer
{
public:
    explicit FakePlacer(QueueDriverLog &log)
        : m_log(log)
    {
    }
    bool place(const QString &stagedPath, const QString &downloadFolder, const QString &targetPath,
               QString *error) override;
    bool succeeds = true;

private:
    QueueDriverLog &m_log;
};

// Time that moves only when the test says. The quit wait returns at once; `duringWait` stands
// for what the event loop would deliver meanwhile (the manager's pause report).
class FakeQueueClock : public QueueClock
{
public:
    explicit FakeQueueClock(QueueDriverLog &log)
        : m_log(log)
    {
    }
    void waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done) override;
    int startTimer(int milliseconds, std::function<void()> fire) override;
    void stopTimer(int handle) override;
    QDateTime now() const override { return m_start.addMSecs(m_elapsedMs); }
    double uniform() override { return uniformValue; }

    // Moves time to each timer in turn and fires it, until none is left.
    void runTimers();
    // Moves time on without firing anything.
    void advance(qint64 milliseconds) { m_elapsedMs += milliseconds; }
    // The longest of the timers now waiting, in milliseconds from now; -1 when none.
    qint64 longestWaitMs() const;

    std::function<void()> duringWait;
    double uniformValue = 0.5;

private:
    struct Timer
    {
        qint64 dueMs;
        std::function<void()> fire;
    };
    QueueDriverLog &m_log;
    const QDateTime m_start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    qint64 m_elapsedMs = 0;
    QHash<int, Timer> m_timers;
    int m_next = 1;
};

class FakeDisk : public QueueDisk
{
public:
    explicit FakeDisk(QueueDriverLog &log)
        : m_log(log)
    {
    }
    std::optional<qint64> freeBytes(const QString &) override { return free; }
    qint64 heldBytes(const QString &, const QString &identifier) override { return held.value(identifier); }
    void removeStagedFile(const QString &path) override;
    void rememberUnplaced(const QHash<QString, QString> &stagedFiles) override { remembered = stagedFiles; }
    QHash<QString, QString> remembered;
    std::optional<qint64> free;
    QHash<QString, qint64> held; // a partial's blocks, written or reserved

private:
    QueueDriverLog &m_log;
};
