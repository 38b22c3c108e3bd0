/*
 * Records the queue driver's calls as short text lines and lets a test decide when anything
 * delayed happens. The fakes hold a reference to a QueueDriverLog passed in by the test, so when
 * they share one, calls made through different ports keep their relative order. Address answers
 * are held until answerOldest() passes one on, and timers are held until runTimers() fires them.
 */
#include "QueueDriverFakes.h"

using namespace Qt::StringLiterals;

qsizetype FakeQueueView::rowForIdentifier(const QString &identifier)
{
    // Searches from the end, so when two entries carry the same file_name the later row is found.
    for (qsizetype row = m_queue.size() - 1; row >= 0; --row) {
        if (m_queue[row]->file_name == identifier)
            return row;
    }
    return -1;
}

QString FakeQueueView::targetPathOf(const List::file &entry)
{
    return u"/target/"_s + entry.file_name;
}

QString FakeQueueView::downloadFolderPath()
{
    return u"/target/"_s;
}

void FakeQueueView::showTransferStopped()
{
    m_log.add(u"speed idle"_s);
}

void FakeQueueView::showIdleStatus()
{
    m_log.add(u"idle status"_s);
}

void FakeQueueView::showAppendedRows(qsizetype firstRow)
{
    m_log.add(u"rows from %1"_s.arg(firstRow));
}

void FakeQueueView::showDownloading(bool downloading)
{
    m_log.add(u"button %1"_s.arg(downloading ? 1 : 0));
}

void FakeQueueView::showRow(qsizetype row)
{
    m_log.add(u"row %1"_s.arg(row));
}

void FakeQueueView::showPlaced(const List::FileRef &entry, bool placed)
{
    m_log.add(u"placed %1 %2"_s.arg(entry->file_name, placed ? u"ok"_s : u"failed"_s));
}

void FakeQueueView::showRetryPending(qsizetype row, int secondsLeft)
{
    m_log.add(u"retry row %1 in %2 s"_s.arg(row).arg(secondsLeft));
}

void FakeQueueView::showWaitingForNetwork(qsizetype row)
{
    m_log.add(u"network wait row %1"_s.arg(row));
}

void FakeQueueView::alert(const QString &message, const QString &informative)
{
    m_log.add(u"alert "_s + message + u'|' + informative);
}

void FakeQueueView::fileAlert(const QString &message, const QString &informative, const QString &fileLine)
{
    // Logged as any alert, so the tables read the same; the lines are kept apart.
    alert(message, informative);
    fileLines.append(fileLine);
}

void FakeQueueView::reportHandled(const QString &identifier, TransferOutcome outcome)
{
    m_log.add(u"handled "_s + identifier + u' ' + statusTextOf(outcome));
}

void FakeQueueView::quitStarted()
{
    m_log.add(u"quit"_s);
}

void FakeQueueView::terminate()
{
    m_log.add(u"terminate"_s);
}

void FakeAddressSource::requestAddress(const List::file &entry, Answer answer)
{
    m_log.add(u"request "_s + entry.file_name);
    m_answers.append(std::move(answer));
}

bool FakeAddressSource::answerOldest(const std::optional<ZubNetworkResult> &result)
{
    if (m_answers.isEmpty())
        return false;
    // Taken off the list before it is called, so an answer that asks for another address appends
    // behind the ones still out and is not mistaken for this one.
    const Answer answer = m_answers.takeFirst();
    answer(result);
    return true;
}

void FakeTransfers::startDownload(const QUrl &address, const QString &identifier, qint64)
{
    m_log.add(u"start "_s + identifier + u' ' + address.toString());
}

void FakeTransfers::pauseDownload(const QString &identifier)
{
    m_log.add(u"pause "_s + identifier);
}

bool FakePlacer::place(const QString &stagedPath, const QString &downloadFolder, const QString &targetPath,
                       QString *error)
{
    Q_UNUSED(downloadFolder);
    m_log.add(u"move "_s + stagedPath + u" -> "_s + targetPath);
    // The error text is written on refusal alone, so a caller must pass a valid pointer whenever
    // `succeeds` is false.
    if (!succeeds)
        *error = u"refused by the test"_s;
    return succeeds;
}

void FakeQueueClock::waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done)
{
    // Runs before done() is asked, so what it delivers can still turn "late" into "done". The two
    // limits are logged, not waited for.
    if (duringWait)
        duringWait();
    m_log.add(u"wait %1..%2 %3"_s.arg(minimumMs).arg(limitMs).arg(done() ? u"done"_s : u"late"_s));
}

int FakeQueueClock::startTimer(int milliseconds, std::function<void()> fire)
{
    const int handle = m_next++;
    // The due time is absolute: 20 ms asked for at elapsed 100 is due at 120. Later calls to
    // advance() therefore shorten the remaining wait.
    m_timers.insert(handle, Timer{m_elapsedMs + milliseconds, std::move(fire)});
    return handle;
}

void FakeQueueClock::stopTimer(int handle)
{
    m_timers.remove(handle);
}

void FakeQueueClock::runTimers()
{
    // The hash is looked at afresh each round, so timers started by a fired one run too. A timer
    // that restarted itself without end would keep this loop going.
    while (!m_timers.isEmpty()) {
        auto earliest = m_timers.begin();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // QHash has no useful order, so equal due times are settled by the lower handle, which
            // is the timer started first.
            if (it->dueMs < earliest->dueMs || (it->dueMs == earliest->dueMs && it.key() < earliest.key()))
                earliest = it;
        }
        // Copied and erased before firing, because the callback may start or stop timers and so
        // invalidate the iterator.
        const Timer timer = earliest.value();
        m_timers.erase(earliest);
        // Keeps time from running backwards: a timer due at 120 that fires after advance() reached
        // 500 leaves the clock at 500.
        m_elapsedMs = std::max(m_elapsedMs, timer.dueMs);
        timer.fire();
    }
}

qint64 FakeQueueClock::longestWaitMs() const
{
    qint64 longest = -1;
    // Measures what is left, not what was asked for: a 300 ms timer started at 0 counts as 200
    // after advance(100).
    for (const Timer &timer : m_timers)
        longest = std::max(longest, timer.dueMs - m_elapsedMs);
    return longest;
}

void FakeDisk::removeStagedFile(const QString &path)
{
    m_log.add(u"remove "_s + path);
}
