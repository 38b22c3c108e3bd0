#include "QueueDriverFakes.h"

qsizetype FakeQueueView::rowForIdentifier(const QString &identifier)
{
    for (qsizetype row = m_queue.size() - 1; row >= 0; --row) {
        if (m_queue[row]->file_name == identifier)
            return row;
    }
    return -1;
}

void FakeQueueView::showPlaced(const List::FileRef &entry, bool placed)
{
    m_log.add(QStringLiteral("placed %1 %2").arg(entry->file_name, placed ? QStringLiteral("ok") : QStringLiteral("failed")));
}

void FakeQueueView::alert(const QString &message, const QString &informative)
{
    m_log.add(QStringLiteral("alert ") + message + u'|' + informative);
}

void FakeQueueView::reportHandled(const QString &identifier, const QString &status)
{
    m_log.add(QStringLiteral("handled ") + identifier + u' ' + status);
}

void FakeAddressSource::requestAddress(const List::file &entry, Answer answer)
{
    m_log.add(QStringLiteral("request ") + entry.file_name);
    m_answers.append(std::move(answer));
}

bool FakeAddressSource::answerOldest(const std::optional<ZubNetworkResult> &result)
{
    if (m_answers.isEmpty())
        return false;
    const Answer answer = m_answers.takeFirst();
    answer(result);
    return true;
}

void FakeTransfers::startDownload(const QUrl &address, const QString &identifier, qint64)
{
    m_log.add(QStringLiteral("start ") + identifier + u' ' + address.toString());
}

bool FakePlacer::place(const QString &stagedPath, const QString &targetPath, QString *error)
{
    m_log.add(QStringLiteral("move ") + stagedPath + QStringLiteral(" -> ") + targetPath);
    if (!succeeds)
        *error = QStringLiteral("refused by the test");
    return succeeds;
}

void FakeQueueClock::waitWhileStopping(int minimumMs, int limitMs, const std::function<bool()> &done)
{
    if (duringWait)
        duringWait();
    m_log.add(QStringLiteral("wait %1..%2 %3").arg(minimumMs).arg(limitMs).arg(done() ? QStringLiteral("done") : QStringLiteral("late")));
}
