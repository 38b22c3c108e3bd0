#include "QueueDriver.h"

#include "FailureOutcome.h"
#include "QueueClock.h"
#include "QueueDisk.h"
#include "QueueDriverView.h"
#include "QueueFilePlacer.h"
#include "QueueTransfers.h"

#include "RetryAfter.h"

#include "display/DisplayFormats.h"
#include "download/ZubDownloader.h"
#include "platform/LineOutput.h"
#include "display/Texts.h"

#include <algorithm>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A download address from the service may only be fetched over the web: a file: or other
// address would make the engine read or reach something the service has no business with.
bool isUsableDownloadAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

} // namespace

QueueDriver::QueueDriver(const QList<List::FileRef> &queue, const Ports &ports, QObject *parent)
    : QueueDriver(queue, ports, Options(), parent)
{
}

QueueDriver::QueueDriver(const QList<List::FileRef> &queue, const Ports &ports, const Options &options, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_ports(ports)
    , m_options(options)
{
    Q_ASSERT(ports.view && ports.addresses && ports.transfers && ports.placer && ports.clock && ports.disk);
}

QueueDriver::~QueueDriver()
{
    if (m_retryTimer)
        m_ports.clock->stopTimer(m_retryTimer);
    if (m_countdownTimer)
        m_ports.clock->stopTimer(m_countdownTimer);
}

bool QueueDriver::isDownloading() const
{
    switch (m_state) {
    case State::Requesting:
    case State::Transferring:
    case State::StoppingThenStart:
    case State::RetryPending: // the button keeps its pausing look: pause cancels the retry
        return true;
    case State::Idle:
    case State::RequestCancelled:
    case State::Stopping:
    case State::Quitting:
    case State::WaitingForNetwork: // the button starts it again; no lock holds an offline machine
        return false;
    }
    return false;
}

std::optional<TransferFailure> QueueDriver::lastFailure(const QString &identifier) const
{
    const auto found = m_lastFailures.constFind(identifier);
    if (found == m_lastFailures.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> QueueDriver::unplacedFile(const QString &identifier) const
{
    const auto found = m_unplaced.constFind(identifier);
    if (found == m_unplaced.constEnd())
        return std::nullopt;
    return *found;
}

int QueueDriver::retriesUsed(const QString &identifier) const
{
    return m_retries.value(identifier).used;
}

QString QueueDriver::failureReason(const QString &identifier) const
{
    return m_failureReasons.value(identifier);
}

// ---- Events

void QueueDriver::refresh(bool autoStart)
{
    if (m_queue.isEmpty()) {
        m_currentIndex = -1;
        // Nothing is left: the next files count afresh.
        m_placedSinceStart = 0;
        m_runFolder.clear();
        m_runFailureLines.clear();
        m_ports.view->showIdleStatus();
        return;
    }
    m_currentIndex = chooseCurrent();
    m_ports.view->showQueueStatus(m_currentIndex);
    if (autoStart)
        handle(StartEvent{true});
}

void QueueDriver::startPressed()
{
    handle(StartEvent{false});
}

void QueueDriver::addressAnswered(const List::FileRef &entry, const std::optional<ZubNetworkResult> &result)
{
    handle(AnswerEvent{0, entry, result});
}

void QueueDriver::transferEnded(const QString &identifier, const std::optional<QString> &location,
                                TransferOutcome outcome, const std::optional<TransferFailure> &failure)
{
    handle(ReportEvent{identifier, location, outcome, failure});
}

void QueueDriver::stopAndQuit(int limitMs)
{
    handle(QuitEvent{std::clamp(limitMs, 0, quitPauseLimitMs)});
}

void QueueDriver::placeFinishedFile(const QString &identifier, const QString &stagedPath)
{
    placeFile(identifier, stagedPath, false);
}

void QueueDriver::transferProgressed(const QString &identifier, qint64 written)
{
    RetryBudget &budget = m_retries[identifier];
    budget.bytesSeen = std::max(budget.bytesSeen, written);
    if (identifier == m_transferIdentifier)
        askAddressAhead();
}

void QueueDriver::entryRemoved(const QString &identifier)
{
    if (m_ahead.entry && m_ahead.entry->file_name == identifier)
        dropAddressAhead();
    m_lastFailures.remove(identifier);
    m_retries.remove(identifier);
    m_adopted.remove(identifier);
    m_heldForDisk.remove(identifier);
    m_finalPaused.remove(identifier);
    m_retryRound.remove(identifier);
    m_failureReasons.remove(identifier);
    m_ports.disk->forgetOwner(identifier);
    const std::optional<QString> staged = unplacedFile(identifier);
    if (staged) {
        m_unplaced.remove(identifier);
        m_ports.disk->rememberUnplaced(m_unplaced);
        m_ports.disk->removeStagedFile(*staged);
    }
}

void QueueDriver::adoptUnplacedFile(const QString &identifier, const QString &stagedPath)
{
    // One whose placing failed in this run keeps waiting for the user's start.
    if (!m_unplaced.contains(identifier))
        m_adopted.insert(identifier);
    m_unplaced.insert(identifier, stagedPath);
    m_ports.disk->rememberUnplaced(m_unplaced);
}

void QueueDriver::intakeStarted()
{
    ++m_intakeDepth;
}

void QueueDriver::entryAppended(qsizetype row)
{
    const bool hadNoCurrent = m_currentIndex < 0;
    if (m_intakeDepth > 0) {
        // One table update and one status refresh for the whole list: per record they would
        // cost a walk over the queue each, quadratic for a long list.
        if (m_intakeFirstRow < 0)
            m_intakeFirstRow = row;
        m_intakeAutoStart = m_intakeAutoStart || hadNoCurrent;
        return;
    }
    m_ports.view->showAppendedRows(row);
    refresh(hadNoCurrent);
}

void QueueDriver::intakeEnded()
{
    if (m_intakeDepth == 0 || --m_intakeDepth > 0 || m_intakeFirstRow < 0)
        return;
    const qsizetype firstRow = m_intakeFirstRow;
    const bool autoStart = m_intakeAutoStart;
    m_intakeFirstRow = -1;
    m_intakeAutoStart = false;
    m_ports.view->showAppendedRows(firstRow);
    refresh(autoStart);
}

void QueueDriver::noteWholeQueueProgress(double shown)
{
    const int percent = shown > 0.0 ? (shown < 100.0 ? int(shown) : 100) : 0;
    if (percent == m_wholePercent)
        return;
    m_wholePercent = percent;
    emit wholeQueueProgress(percent);
}

// ---- The transition function

void QueueDriver::handle(const Event &event)
{
    if (const auto *start = std::get_if<StartEvent>(&event))
        onStart(*start);
    else if (const auto *answer = std::get_if<AnswerEvent>(&event))
        onAnswer(*answer);
    else if (const auto *report = std::get_if<ReportEvent>(&event))
        onReport(*report);
    else if (const auto *quit = std::get_if<QuitEvent>(&event))
        onQuit(*quit);
    else if (const auto *retry = std::get_if<RetryEvent>(&event))
        onRetry(*retry);
}

void QueueDriver::onStart(const StartEvent &event)
{
    if (m_state == State::Quitting || !currentIsValid())
        return;
    const List::FileRef entry = m_queue[m_currentIndex];

    if (event.automatic) {
        if (isDownloading() || m_state == State::WaitingForNetwork)
            return;
        if (m_adopted.contains(entry->file_name)) {
            // A whole file left by an earlier run: placed now, nothing fetched.
            Placing placing;
            placeAdoptedInTurn(placing);
            finishPlacing(placing, false);
            return;
        }
        // A start's second try of a file that could not be placed: placed, not fetched.
        if (m_retryRound.contains(entry->file_name) && m_unplaced.contains(entry->file_name)) {
            placeFile(entry->file_name, m_unplaced.value(entry->file_name), false);
            return;
        }
        // Failed for good, not placeable or stopped for its disk: only the user's start.
        if (passedOver(*entry))
            return;
        // A paused transfer still stopping has not stored its resume data: start after it.
        if (m_state == State::Stopping)
            setState(State::StoppingThenStart);
        else if (!requestAddress(entry))
            return;
        syncDownloading();
        return;
    }

    switch (m_state) {
    case State::Transferring:
        // The manager reports "pause" later; until then the transfer is still stopping. A
        // second pause of a stopping task could replace its resume data with nothing.
        dropAddressAhead();
        m_ports.transfers->pauseDownload(m_transferIdentifier);
        setState(State::Stopping);
        syncDownloading();
        return;
    case State::StoppingThenStart:
        setState(State::Stopping);
        syncDownloading();
        return;
    case State::Requesting:
        // Paused before the address arrived: the answer, when it comes, starts nothing.
        setState(State::RequestCancelled);
        syncDownloading();
        return;
    case State::RetryPending: {
        const List::FileRef waiting = m_retryEntry;
        cancelRetry();
        setState(State::Idle);
        if (waiting) {
            m_retries.remove(waiting->file_name);
            const qsizetype row = rowOf(waiting);
            if (row >= 0)
                m_ports.view->showRow(row);
        }
        syncDownloading();
        return;
    }
    case State::WaitingForNetwork:
        // The user's start: tried now, whatever the desktop says of the network.
        m_networkWaitEntry.reset();
        setState(State::Idle);
        break;
    case State::Idle:
    case State::RequestCancelled:
    case State::Stopping:
    case State::Quitting:
        break;
    }

    if (entry->status() == List::EntryStatus::Complete) {
        // refresh finds the next entry and starts it, button and all.
        refresh(true);
        return;
    }
    // Nothing else waits: the entries passed over are tried again.
    if (passedOver(*entry))
        beginRetryRound();
    if (const std::optional<QString> staged = unplacedFile(entry->file_name)) {
        // The file is here already: place it, fetch nothing.
        placeFile(entry->file_name, *staged, false);
        return;
    }
    // The user's start: the entry's retries count afresh, and a hold for its disk ends.
    m_retries.remove(entry->file_name);
    m_heldForDisk.remove(entry->file_name);
    if (m_state == State::Stopping) {
        // The paused transfer has not reported yet; its resume data is not stored. Start
        // again once it has, never beside it.
        setState(State::StoppingThenStart);
    } else if (!requestAddress(entry)) {
        return;
    }
    syncDownloading();
}

void QueueDriver::onAnswer(const AnswerEvent &event)
{
    if (event.token != 0 && event.token != m_requestToken)
        return; // superseded by a later request
    if (event.token == 0 && m_state != State::Idle && m_state != State::Requesting)
        return;
    m_requestToken = 0;
    m_requestEntry.reset();
    if (m_state == State::RequestCancelled) {
        setState(State::Idle);
        return;
    }
    if (m_state == State::Quitting)
        return;
    startTransferFrom(event.entry, event.result);
}

void QueueDriver::onReport(const ReportEvent &event)
{
    const bool running = !m_transferIdentifier.isEmpty();
    // A report for an older task than the one running (it was replaced) must not stop the
    // running one. With nothing running, any report ends what the driver was doing, except a
    // request that was already cancelled (its answer must still start nothing).
    const bool ours = !running || event.identifier == m_transferIdentifier;
    const bool userStopped = running && ours
        && (m_state == State::Stopping || m_state == State::StoppingThenStart || m_state == State::Quitting);
    const bool startAgain = running && ours && m_state == State::StoppingThenStart;
    if (ours) {
        m_transferIdentifier.clear();
        if (m_state != State::Quitting && m_state != State::RequestCancelled && m_state != State::RetryPending)
            setState(State::Idle);
    }
    if (event.failure)
        m_lastFailures.insert(event.identifier, *event.failure);
    else if (event.outcome == TransferOutcome::Success)
        m_lastFailures.remove(event.identifier);
    if (ours)
        m_ports.view->showTransferStopped();

    // A failure the manager named, of the transfer the driver ran and the user did not stop:
    // its reason decides (retry, code, alert).
    const bool judged = event.failure && running && ours && !userStopped && event.outcome != TransferOutcome::Success
        && !FailureOutcome::of(*event.failure).silent;
    bool final = false;
    if (judged) {
        const qsizetype row = m_ports.view->rowForIdentifier(event.identifier);
        if (row >= 0 && row < m_queue.size())
            final = attemptFailed(m_queue[row], event.failure);
    } else if (event.outcome == TransferOutcome::Success) {
        // A pause that came too late to stop the file still stops the queue after it, unless
        // start was pressed again meanwhile.
        if (event.location) {
            const bool hold = userStopped && !startAgain;
            if (!hold && ours)
                startNextFromAddressAhead(event.identifier);
            placeFile(event.identifier, *event.location, hold);
        }
    } else if (event.outcome == TransferOutcome::Error) {
        const QString text = Texts::downloadFailed();
        const qsizetype row = m_ports.view->rowForIdentifier(event.identifier);
        if (row >= 0 && row < m_queue.size()) {
            const List::FileRef entry = m_queue[row];
            const QString reason = event.failure ? Texts::failureReason(*event.failure) : Texts::unknownFailureReason();
            const QString line = noteFailure(entry, reason);
            m_ports.view->fileAlert(Texts::errorTitle(), text, line);
            entry->setStatus(List::EntryStatus::Failed);
            m_retryRound.remove(entry->file_name);
            m_ports.view->showRow(row);
            emit queueStoppedOnFailure(withRunFailures(text));
            final = ours;
        } else {
            m_ports.view->alert(Texts::errorTitle(), text);
            emit queueStoppedOnFailure(text);
        }
    } else if (event.outcome == TransferOutcome::Pause) {
        // The user's pause is never final.
        m_finalPaused.remove(event.identifier);
        const qsizetype row = m_ports.view->rowForIdentifier(event.identifier);
        if (row >= 0 && row < m_queue.size()) {
            m_queue[row]->setStatus(List::EntryStatus::Paused);
            m_ports.view->showRow(row);
        }
    }
    // The button only now: a placed file mostly starts the next at once, and a look flipped to
    // idle and back in one pass repaints all the queue's buttons for nothing.
    if (ours && !judged)
        syncDownloading();
    m_ports.view->reportHandled(event.identifier, event.outcome);
    if (final && m_state == State::Idle)
        goOn();

    if (startAgain && m_state != State::Quitting && event.outcome != TransferOutcome::Success)
        startPressed();
}

void QueueDriver::onQuit(const QuitEvent &event)
{
    if (m_state == State::Quitting)
        return;
    const State before = m_state;
    if (before == State::RetryPending)
        cancelRetry(); // nothing runs: the resume data is stored already
    dropAddressAhead();
    setState(State::Quitting);
    m_ports.view->quitStarted();
    // A transfer that was paused but has not reported yet is waited for too: its resume data is
    // written on the transfer thread and would be lost if the process ended first.
    if (!m_transferIdentifier.isEmpty()) {
        if (before == State::Transferring)
            m_ports.transfers->pauseDownload(m_transferIdentifier);
        m_ports.clock->waitWhileStopping(std::min(quitPauseMs, event.limitMs), event.limitMs,
                                         [this] { return m_transferIdentifier.isEmpty(); });
    } else if (before == State::Requesting) {
        // The answer, when it comes, starts nothing.
        const int waitMs = std::min(quitPauseMs, event.limitMs);
        m_ports.clock->waitWhileStopping(waitMs, waitMs, [] { return true; });
    }
    m_ports.view->terminate();
}

void QueueDriver::onRetry(const RetryEvent &event)
{
    if (m_state != State::RetryPending || event.timer != m_retryTimer)
        return;
    const List::FileRef entry = m_retryEntry;
    m_retryTimer = 0;
    cancelRetry();
    setState(State::Idle);
    // A fresh address each time: the one handed out before may have run out.
    if (entry && rowOf(entry) >= 0 && !requestAddress(entry))
        return;
    syncDownloading();
}

// ---- Steps

void QueueDriver::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void QueueDriver::syncDownloading()
{
    const bool downloading = isDownloading();
    m_ports.view->showDownloading(downloading);
    if (downloading != m_shownDownloading) {
        m_shownDownloading = downloading;
        emit transferActiveChanged(downloading);
    }
}

bool QueueDriver::requestAddress(const List::FileRef &entry)
{
    if (!entry)
        return false;
    // The same entry's answer is still out (paused, then started again): let it count.
    if (m_requestToken != 0 && m_requestEntry == entry) {
        setState(State::Requesting);
        return true;
    }
    if (!hasRoomFor(*entry))
        return false;
    if (takeAddressAhead(entry))
        return true;
    m_requestToken = m_nextToken++;
    m_requestEntry = entry;
    setState(State::Requesting);
    sendAddressRequest(entry, m_requestToken);
    return true;
}

void QueueDriver::sendAddressRequest(const List::FileRef &entry, quint64 token)
{
    QPointer<QueueDriver> self(this);
    m_ports.addresses->requestAddress(*entry, [self, token, entry](const std::optional<ZubNetworkResult> &result) {
        if (self)
            self->addressCame(token, entry, result);
    });
    m_ports.view->addressRequested(entry->file_name);
}

void QueueDriver::addressCame(quint64 token, const List::FileRef &entry, const std::optional<ZubNetworkResult> &result)
{
    if (token != m_ahead.token) {
        // A request in turn, or one asked ahead and taken as that since; a dropped one's token
        // is nobody's.
        handle(AnswerEvent{token, entry, result});
        return;
    }
    // Asked ahead, not its turn yet. A failure is not told now: its turn asks again.
    if (!result || !result->hasCode(u"000"_s)) {
        dropAddressAhead();
        return;
    }
    m_ahead.result = result;
    m_ahead.answeredAt = m_ports.clock->now();
}

bool QueueDriver::addressAheadIsFresh() const
{
    return m_ahead.result && m_ahead.answeredAt.msecsTo(m_ports.clock->now()) <= m_options.addressAheadFreshMs;
}

void QueueDriver::askAddressAhead()
{
    if (m_askedAhead || m_options.addressAheadBytes <= 0 || m_state != State::Transferring || m_networkDown)
        return;
    const qsizetype row = m_ports.view->rowForIdentifier(m_transferIdentifier);
    if (row < 0 || row >= m_queue.size())
        return;
    const List::file &current = *m_queue[row];
    // An unknown size cannot tell when the end is near.
    if (!(current.size > 0))
        return;
    const qint64 done = std::max(m_retries.value(current.file_name).bytesSeen,
                                 m_ports.view->savedBytes(current.file_name));
    if (current.size - double(done) > double(m_options.addressAheadBytes))
        return;
    m_askedAhead = true;
    // One that will not fit is asked for nothing: its turn tells why.
    const List::FileRef next = nextToFetch(m_transferIdentifier);
    if (!next || !hasRoomFor(*next, false))
        return;
    dropAddressAhead();
    m_ahead.entry = next;
    m_ahead.token = m_nextToken++;
    sendAddressRequest(next, m_ahead.token);
}

List::FileRef QueueDriver::nextToFetch(const QString &inFlight) const
{
    // As chooseCurrent will choose once the entry in flight is complete.
    for (const List::FileRef &entry : m_queue) {
        if (entry->status() == List::EntryStatus::Complete || entry->file_name == inFlight
            || entry->file_name == m_placingIdentifier || passedOver(*entry))
            continue;
        // Its file is here: placed in its turn, nothing fetched.
        if (m_unplaced.contains(entry->file_name))
            return {};
        return entry;
    }
    return {};
}

void QueueDriver::startNextFromAddressAhead(const QString &finished)
{
    if (m_state != State::Idle || !addressAheadIsFresh())
        return;
    const List::FileRef next = nextToFetch(finished);
    if (!next || next != m_ahead.entry)
        return;
    m_currentIndex = rowOf(next);
    // Not complete until placed: the address asked for ahead of the next must not be its own.
    m_placingIdentifier = finished;
    if (requestAddress(next))
        syncDownloading();
    m_placingIdentifier.clear();
}

bool QueueDriver::takeAddressAhead(const List::FileRef &entry)
{
    if (m_ahead.token == 0)
        return false;
    if (m_ahead.entry != entry) {
        // The list changed under it (moved, paused, failed): asked in turn instead.
        dropAddressAhead();
        return false;
    }
    const bool stale = m_ahead.result && !addressAheadIsFresh();
    const AddressAhead ahead = std::exchange(m_ahead, AddressAhead{});
    if (stale)
        return false;
    m_requestToken = ahead.token;
    m_requestEntry = entry;
    setState(State::Requesting);
    if (ahead.result)
        handle(AnswerEvent{ahead.token, entry, ahead.result});
    return true;
}

void QueueDriver::dropAddressAhead()
{
    // A late answer then carries a token nobody waits for: ignored.
    m_ahead = AddressAhead{};
}

bool QueueDriver::hasRoomFor(const List::file &entry, bool tell)
{
    if (!(entry.size > 0))
        return true;
    const QString folder = m_ports.view->downloadFolderPath();
    const std::optional<qint64> free = m_ports.disk->freeBytes(folder);
    const double needed = neededBytes(entry, folder);
    if (!free || needed <= double(*free))
        return true;
    if (tell)
        tellNoRoom(entry, folder, needed, double(*free));
    return false;
}

double QueueDriver::neededBytes(const List::file &entry, const QString &folder)
{
    // The space the entry's partial already holds (written, or reserved for the rest) is its own.
    const qint64 held = std::max(m_ports.view->savedBytes(entry.file_name),
                                 m_ports.disk->heldBytes(folder, entry.file_name));
    return std::max(0.0, entry.size - double(held));
}

void QueueDriver::tellNoRoom(const List::file &entry, const QString &folder, double needed, double free)
{
    // The queue stands still; the entry keeps its code and a start checks again.
    failAttempt(Texts::errorTitle(),
                Texts::diskSpaceBeforeStart(folder, DisplayFormats::sizeText(float(needed)),
                                            DisplayFormats::sizeText(float(free))),
                true, m_queue.value(m_ports.view->rowForIdentifier(entry.file_name)), Texts::diskSpaceReason());
}

void QueueDriver::startTransferFrom(const List::FileRef &entry, const std::optional<ZubNetworkResult> &result)
{
    if (!entry) {
        failAttempt(QString(), QString(), false);
        return;
    }
    if (!result) {
        attemptFailed(entry, std::nullopt);
        return;
    }
    const std::optional<QString> message = result->message();
    if (!result->hasCode(u"000"_s)) {
        // Shown in every case, even when both texts are empty.
        failAttempt(QString(), message && !message->isEmpty() ? *message : QString());
        return;
    }
    const std::optional<QList<List::FileRef>> records = List::file::decodeArray(
        result->resultData.value(QLatin1String("data")));
    if (!records || records->isEmpty()) {
        failAttempt(QString(), message.value_or(QString()), message.has_value());
        return;
    }
    const QUrl address(records->first()->vf_url, QUrl::StrictMode);
    if (!isUsableDownloadAddress(address)) {
        // Ends like a refused request: the entry keeps its code, start retries.
        failAttempt(Texts::errorTitle(), Texts::invalidDownloadAddress());
        return;
    }
    RetryBudget &budget = m_retries[entry->file_name];
    budget.bytesAtStart = budget.bytesSeen;
    budget.attemptRunning = true;
    m_transferIdentifier = entry->file_name;
    setState(State::Transferring);
    m_ports.disk->rememberOwner(entry->file_name, *entry);
    // The next address is asked for before this body: its answer then comes while the body's
    // first bytes are on their way. Asked after, it waited for the whole body of a small file
    // (libcurl reads a body that keeps coming before it looks at another transfer).
    m_askedAhead = false;
    askAddressAhead();
    m_ports.transfers->startDownload(address, entry->file_name, qint64(entry->size));
    const qsizetype row = m_ports.view->rowForIdentifier(entry->file_name);
    if (row >= 0 && row < m_queue.size()) {
        // The record's own text: a code it does not know goes back as it was.
        m_retries[entry->file_name].codeAtStart = m_queue[row]->stats;
        m_queue[row]->setStatus(List::EntryStatus::Transferring);
        m_ports.view->showRow(row);
    }
}

void QueueDriver::failAttempt(const QString &message, const QString &informative, bool alert,
                              const List::FileRef &entry, const QString &reason)
{
    const QString line = entry && !reason.isEmpty() ? noteFailure(entry, reason) : QString();
    if (alert && line.isEmpty())
        m_ports.view->alert(message, informative);
    else if (alert)
        m_ports.view->fileAlert(message, informative, line);
    setState(State::Idle);
    syncDownloading();
    if (alert) {
        const QString text = informative.isEmpty() ? message : informative;
        emit queueStoppedOnFailure(line.isEmpty() ? text : withRunFailures(text));
    }
}

QString QueueDriver::noteFailure(const List::FileRef &entry, const QString &reason)
{
    m_failureReasons.insert(entry->file_name, reason);
    const QString line = Texts::fileFailureLine(entry->vf_title, reason);
    if (!m_runFailureLines.contains(line))
        m_runFailureLines.append(line);
    return line;
}

QString QueueDriver::withRunFailures(const QString &text) const
{
    if (m_runFailureLines.isEmpty())
        return text;
    return text + u"\n\n"_s + Texts::failedFileLines(m_runFailureLines);
}

void QueueDriver::goOn()
{
    refresh(true);
    endRunIfDone();
}

void QueueDriver::endRunIfDone()
{
    if (m_state != State::Idle)
        return;
    // Something still waits (paused by the user, or left for a start): the run goes on.
    if (currentIsValid() && m_queue[m_currentIndex]->status() != List::EntryStatus::Complete
        && !passedOver(*m_queue[m_currentIndex]))
        return;
    if (m_placedSinceStart > 0 && !m_runFolder.isEmpty())
        emit queueFinished(m_placedSinceStart, m_runFolder);
    m_placedSinceStart = 0;
    m_runFolder.clear();
    m_runFailureLines.clear();
}

void QueueDriver::beginRetryRound()
{
    for (const List::FileRef &entry : m_queue) {
        if (entry->status() == List::EntryStatus::Complete || !passedOver(*entry))
            continue;
        const QString &identifier = entry->file_name;
        m_retryRound.insert(identifier);
        m_retries.remove(identifier);
        m_finalPaused.remove(identifier);
        m_heldForDisk.remove(identifier);
    }
}

void QueueDriver::retryEntry(qsizetype row)
{
    if (m_state != State::Idle || row < 0 || row >= m_queue.size())
        return;
    const List::FileRef entry = m_queue[row];
    if (entry->status() == List::EntryStatus::Complete)
        return;
    const QString identifier = entry->file_name;
    m_finalPaused.remove(identifier);
    m_heldForDisk.remove(identifier);
    m_retries.remove(identifier);
    // Not passed over until this attempt has ended.
    m_retryRound.insert(identifier);
    m_currentIndex = row;
    if (const std::optional<QString> staged = unplacedFile(identifier)) {
        placeFile(identifier, *staged, false);
        return;
    }
    if (requestAddress(entry))
        syncDownloading();
}

bool QueueDriver::isNetworkKind(const std::optional<TransferFailure> &failure)
{
    // No failure: the address request got no answer, which without a network is the same.
    if (!failure)
        return true;
    switch (failure->kind) {
    case TransferFailure::Kind::ConnectionDropped:
    case TransferFailure::Kind::IdleTimeout:
    case TransferFailure::Kind::ConnectionRefused:
    case TransferFailure::Kind::ConnectionReset:
    case TransferFailure::Kind::HostNotFound:
        return true;
    default:
        return false;
    }
}

void QueueDriver::networkReachabilityChanged(bool reachable)
{
    m_networkDown = !reachable;
    if (!reachable || m_state != State::WaitingForNetwork)
        return;
    const List::FileRef entry = m_networkWaitEntry;
    m_networkWaitEntry.reset();
    setState(State::Idle);
    LineOutput::printLine(u"The network is back: the queue goes on"_s);
    // Fresh budgets: what failed while the network was gone says nothing of the server.
    m_retries.clear();
    if (entry && rowOf(entry) >= 0 && !requestAddress(entry))
        return;
    syncDownloading();
}

bool QueueDriver::attemptFailed(const List::FileRef &entry, const std::optional<TransferFailure> &failure)
{
    if (failure && failure->kind == TransferFailure::Kind::LocalWrite && failure->noRoom) {
        // Found when the length came: told as a start that finds too little space is, and the
        // entry gets back the code it had before the attempt.
        RetryBudget &budget = m_retries[entry->file_name];
        budget.attemptRunning = false;
        const qsizetype row = rowOf(entry);
        if (row >= 0 && entry->stats != budget.codeAtStart) {
            entry->stats = budget.codeAtStart;
            m_ports.view->showRow(row);
        }
        const QString folder = m_ports.view->downloadFolderPath();
        tellNoRoom(*entry, folder, neededBytes(*entry, folder), double(m_ports.disk->freeBytes(folder).value_or(0)));
        return false;
    }
    if (m_networkDown && isNetworkKind(failure)) {
        // Retries would only fail the same way: wait for the network, spending none of them.
        RetryBudget &budget = m_retries[entry->file_name];
        budget.attemptRunning = false;
        m_networkWaitEntry = entry;
        setState(State::WaitingForNetwork);
        const qsizetype row = rowOf(entry);
        if (row >= 0) {
            if (failure && failure->resumeDataKept)
                entry->setStatus(List::EntryStatus::Paused);
            m_ports.view->showRow(row);
            m_ports.view->showWaitingForNetwork(row);
        }
        LineOutput::printLine(u"No network: the queue waits for it (%1)"_s.arg(
            failure ? failure->description : u"the download address could not be asked for"_s));
        syncDownloading();
        return false;
    }
    const FailureOutcome outcome = failure ? FailureOutcome::of(*failure) : FailureOutcome::addressRequestFailed();
    RetryBudget &budget = m_retries[entry->file_name];
    // An attempt that wrote new bytes got somewhere: the count starts again.
    if (budget.attemptRunning && budget.bytesSeen > budget.bytesAtStart)
        budget.used = 0;
    budget.attemptRunning = false;
    const int retryIndex = budget.used;
    const qsizetype row = rowOf(entry);

    if (outcome.retried && retryIndex < m_options.retryWaitsMs.size()) {
        ++budget.used;
        if (failure && failure->resumeDataKept && row >= 0) {
            entry->setStatus(List::EntryStatus::Paused);
            m_ports.view->showRow(row);
        }
        scheduleRetry(entry, retryWaitMs(failure, retryIndex));
        syncDownloading();
        return false;
    }
    budget.used = 0;
    const List::EntryStatus status = outcome.statusAfter(failure ? &*failure : nullptr, entry->status());
    if (status != entry->status() && row >= 0) {
        entry->setStatus(status);
        m_ports.view->showRow(row);
    }
    QString informative = outcome.informative;
    const QString folder = m_ports.view->downloadFolderPath();
    if (failure && failure->kind == TransferFailure::Kind::DiskLow) {
        m_heldForDisk.insert(entry->file_name);
        informative = Texts::diskLowWhileWriting(entry->vf_title, folder);
    } else if (failure && failure->kind == TransferFailure::Kind::FolderLost) {
        informative = Texts::downloadFolderLost(entry->vf_title, folder);
    }
    // Final: the file's own failure, once its retries are used up. The disk's and the folder's
    // stop the queue (every file would meet them); an address request that keeps failing leaves
    // the entry waiting.
    using Kind = TransferFailure::Kind;
    const bool diskBound = failure
        && (failure->kind == Kind::DiskLow || failure->kind == Kind::FolderLost || failure->kind == Kind::LocalWrite);
    const bool final = failure && !diskBound
        && (status == List::EntryStatus::Failed || status == List::EntryStatus::Paused);
    m_retryRound.remove(entry->file_name);
    if (final && status == List::EntryStatus::Paused)
        m_finalPaused.insert(entry->file_name);
    failAttempt(outcome.message, informative, true, entry,
                failure ? Texts::failureReason(*failure) : Texts::addressRequestFailedReason());
    return final;
}

bool QueueDriver::passedOver(const List::file &entry) const
{
    const QString &identifier = entry.file_name;
    if (m_retryRound.contains(identifier))
        return false;
    if (m_heldForDisk.contains(identifier))
        return true;
    if (m_adopted.contains(identifier))
        return false;
    return m_unplaced.contains(identifier) || entry.status() == List::EntryStatus::Failed
        || (entry.status() == List::EntryStatus::Paused && m_finalPaused.contains(identifier));
}

int QueueDriver::retryWaitMs(const std::optional<TransferFailure> &failure, int retryIndex)
{
    if (failure && failure->kind == TransferFailure::Kind::HttpStatus && !failure->retryAfter.isEmpty()) {
        if (const std::optional<qint64> asked = RetryAfter::millisecondsFrom(failure->retryAfter, m_ports.clock->now()))
            return int(std::min<qint64>(*asked, m_options.retryAfterLimitMs));
    }
    const double base = m_options.retryWaitsMs.value(retryIndex);
    // ±10 %: clients that lost the same server do not all come back at the same moment.
    return int(std::lround(base * (0.9 + 0.2 * m_ports.clock->uniform())));
}

void QueueDriver::scheduleRetry(const List::FileRef &entry, int waitMs)
{
    cancelRetry();
    setState(State::RetryPending);
    m_retryEntry = entry;
    m_retryDue = m_ports.clock->now().addMSecs(waitMs);
    QPointer<QueueDriver> self(this);
    m_retryTimer = m_ports.clock->startTimer(waitMs, [self] {
        if (self)
            self->handle(RetryEvent{self->m_retryTimer});
    });
    showRetryCountdown();
}

void QueueDriver::showRetryCountdown()
{
    m_countdownTimer = 0;
    if (m_state != State::RetryPending || !m_retryEntry)
        return;
    const qint64 leftMs = std::max<qint64>(0, m_ports.clock->now().msecsTo(m_retryDue));
    const qsizetype row = rowOf(m_retryEntry);
    if (row >= 0)
        m_ports.view->showRetryPending(row, int((leftMs + 999) / 1000));
    if (leftMs > 1000) {
        QPointer<QueueDriver> self(this);
        m_countdownTimer = m_ports.clock->startTimer(int(leftMs % 1000 ? leftMs % 1000 : 1000), [self] {
            if (self)
                self->showRetryCountdown();
        });
    }
}

void QueueDriver::cancelRetry()
{
    if (m_retryTimer)
        m_ports.clock->stopTimer(m_retryTimer);
    if (m_countdownTimer)
        m_ports.clock->stopTimer(m_countdownTimer);
    m_retryTimer = 0;
    m_countdownTimer = 0;
    m_retryEntry.reset();
}

qsizetype QueueDriver::rowOf(const List::FileRef &entry) const
{
    if (!entry)
        return -1;
    const qsizetype row = m_ports.view->rowForIdentifier(entry->file_name);
    return row >= 0 && row < m_queue.size() && m_queue[row] == entry ? row : -1;
}

void QueueDriver::placeFile(const QString &identifier, const QString &stagedPath, bool holdAfter)
{
    const qsizetype row = m_ports.view->rowForIdentifier(identifier);
    if (row < 0 || row >= m_queue.size())
        return;
    const List::FileRef entry = m_queue[row];
    Placing placing;
    placeStaged(entry, stagedPath, placing);
    if (!holdAfter)
        placeAdoptedInTurn(placing);
    finishPlacing(placing, holdAfter);
}

void QueueDriver::placeStaged(const List::FileRef &entry, const QString &stagedPath, Placing &placing)
{
    const QString identifier = entry->file_name;
    const QString target = m_ports.view->targetPathOf(*entry);
    // One attempt for a file found after a restart; after that it waits like any other.
    m_adopted.remove(identifier);

    QString error;
    const bool placed = m_ports.placer->place(stagedPath, m_ports.view->downloadFolderPath(), target, &error);
    if (placed) {
        entry->setStatus(List::EntryStatus::Complete);
        ++m_placedSinceStart;
        if (m_unplaced.remove(identifier) > 0)
            m_ports.disk->rememberUnplaced(m_unplaced);
        m_ports.disk->rememberPlaced(identifier, *entry, target);
        m_retries.remove(identifier);
        m_retryRound.remove(identifier);
        m_finalPaused.remove(identifier);
        m_failureReasons.remove(identifier);
        placing.folder = QFileInfo(target).absolutePath();
    } else {
        LineOutput::printLine(u"Error : "_s + error);
        entry->setStatus(List::EntryStatus::Failed);
        // The whole file is on disk: keep it and place it later, never fetch it again.
        m_unplaced.insert(identifier, stagedPath);
        m_ports.disk->rememberUnplaced(m_unplaced);
        placing.failureText = Texts::placingFailed(error, target, stagedPath);
        placing.folder.clear();
        m_retryRound.remove(identifier);
        m_ports.view->fileAlert(Texts::errorTitle(), placing.failureText,
                                noteFailure(entry, Texts::placingFailedReason()));
    }
    m_ports.view->showPlaced(entry, placed);
}

void QueueDriver::placeAdoptedInTurn(Placing &placing)
{
    // A loop, not a start per file through refresh: a long run of them would nest as deep.
    if (isDownloading() || m_state == State::Quitting)
        return;
    for (;;) {
        m_currentIndex = chooseCurrent();
        if (!currentIsValid() || !m_adopted.contains(m_queue[m_currentIndex]->file_name))
            return;
        const List::FileRef entry = m_queue[m_currentIndex];
        placeStaged(entry, m_unplaced.value(entry->file_name), placing);
    }
}

void QueueDriver::finishPlacing(const Placing &placing, bool holdAfter)
{
    refresh(!holdAfter);
    if (!placing.folder.isEmpty())
        m_runFolder = placing.folder;
    // The queue goes on with the other entries; it stopped only when nothing else could start.
    if (!placing.failureText.isEmpty() && !isDownloading())
        emit queueStoppedOnFailure(withRunFailures(placing.failureText));
    endRunIfDone();
}

qsizetype QueueDriver::chooseCurrent() const
{
    // The first entry in list order that is not complete, whatever its code, passing over those
    // whose file is here but could not be placed in this run and those stopped for their disk
    // until the user starts them; only when nothing else is left is
    // the first of those current (a start places it). A file found after a restart has its turn.
    // The entry in flight is current, wherever it stands (a row's 다시 시도 need not be first).
    qsizetype inFlight = -1;
    if (!m_transferIdentifier.isEmpty())
        inFlight = m_ports.view->rowForIdentifier(m_transferIdentifier);
    else if (m_state == State::Requesting || m_state == State::RequestCancelled)
        inFlight = rowOf(m_requestEntry);
    else if (m_state == State::RetryPending)
        inFlight = rowOf(m_retryEntry);
    if (inFlight >= 0 && inFlight < m_queue.size() && m_queue[inFlight]->status() != List::EntryStatus::Complete)
        return inFlight;
    qsizetype firstUnplaced = -1;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i]->status() == List::EntryStatus::Complete)
            continue;
        if (!passedOver(*m_queue[i]))
            return i;
        if (firstUnplaced < 0)
            firstUnplaced = i;
    }
    return firstUnplaced;
}
