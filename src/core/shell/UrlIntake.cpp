/*
 * Turns the first URL of a delivery into parameters and posts them to whoever observes the change
 * notification. Each request goes through a queue of held requests, filled and emptied by closures
 * on the main queue; windowReady() only schedules another attempt to empty it. Requests therefore
 * leave in the order in which they were queued.
 */
#include "UrlIntake.h"

#include "AppShell.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "text/PercentDecoding.h"

#include <deque>

using namespace Qt::StringLiterals;

// Shared so that closures on the main queue can refer to it weakly: once the intake is gone,
// lock() gives null and they do nothing.
struct UrlIntake::State
{
    std::deque<Parameters> held;
};

namespace {
QVariantMap userInfo(const UrlIntake::Parameters &parameters)
{
    QVariantMap info;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        info.insert(it.key(), it.value());
    return info;
}
}

UrlIntake &UrlIntake::shared()
{
    static UrlIntake intake;
    return intake;
}

UrlIntake::UrlIntake(LineSink sink)
    : m_sink(sink ? std::move(sink) : LineSink(&LineOutput::printLine))
    , m_state(std::make_shared<State>())
{
}

UrlIntake::~UrlIntake() = default;

QString UrlIntake::schemePrefix()
{
    return u"torvanedwformac://data"_s;
}

std::optional<QString> UrlIntake::percentDecode(const QByteArray &text)
{
    return PercentDecoding::decodeUtf8(text);
}

std::optional<UrlIntake::Parameters> UrlIntake::launchParameters(const QString &decoded)
{
    if (!decoded.startsWith(schemePrefix(), Qt::CaseSensitive))
        return std::nullopt;
    // Only the piece after the last "?" counts; a text without one is its own piece.
    const qsizetype lastQuestion = decoded.lastIndexOf(QLatin1Char('?'));
    return AppShell::parseQueryString(decoded.mid(lastQuestion + 1));
}

QString UrlIntake::printableLine(const QString &decoded)
{
    QString line;
    line.reserve(decoded.size());
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        // A line feed (0x0a) becomes "%0A". The first "%" of the pattern is literal and "%1" takes
        // the two digits. A "%" already in the text is not escaped.
        if (u < 0x20 || u == 0x7f)
            line += u"%%1"_s.arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            line += c;
    }
    return line;
}

void UrlIntake::openUrls(const QList<QByteArray> &urls)
{
    if (urls.isEmpty())
        return;
    const std::optional<QString> decoded = percentDecode(urls.constFirst());
    if (!decoded)
        return;
    // Printed before the prefix check, so a decoded URL of another scheme is printed too.
    m_sink(printableLine(*decoded));
    std::optional<Parameters> parameters = launchParameters(*decoded);
    if (!parameters)
        return;
    // Posted in a later turn of the main loop, after this call has returned.
    std::weak_ptr<State> weak = m_state;
    MainQueue::async([weak, parameters = std::move(*parameters)] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        // Sends older requests first, which keeps the order and makes room before the limit is
        // checked. With no observer and 32 requests held, the new one is dropped.
        deliver(state);
        if (qsizetype(state->held.size()) < maxHeld)
            state->held.push_back(parameters);
        deliver(state);
    });
}

void UrlIntake::windowReady()
{
    std::weak_ptr<State> weak = m_state;
    MainQueue::async([weak] {
        if (const std::shared_ptr<State> state = weak.lock())
            deliver(state);
    });
}

qsizetype UrlIntake::heldCount() const
{
    return qsizetype(m_state->held.size());
}

void UrlIntake::deliver(const std::shared_ptr<State> &state)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Re-checked before each post: an observer may unsubscribe while handling one.
    while (!state->held.empty() && center.hasObserver(AppShell::changeNotification())) {
        const Parameters parameters = std::move(state->held.front());
        // Removed before the post, so an observer that causes another delivery meanwhile cannot
        // get the same request twice.
        state->held.pop_front();
        center.post(AppShell::changeNotification(), QVariant(), userInfo(parameters));
    }
}
