#include "SessionEnd.h"

#include "desktop/PowerEvents.h"
#include "platform/LineOutput.h"
#include "platform/UserDefaults.h"
#include "queue/QueueDriver.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
// A pause still writing its resume data, or the quit: not active any more, but not done either.
bool isFinishing(QueueDriver::State state)
{
    return state == QueueDriver::State::Stopping || state == QueueDriver::State::StoppingThenStart
        || state == QueueDriver::State::Quitting;
}
}

SessionEnd::SessionEnd(QWidget &window, QueueDriver &driver, PowerEvents &power, QObject *parent)
    : QObject(parent)
    , m_window(&window)
    , m_driver(driver)
    , m_power(power)
{
    // The queue passes through Idle between two entries without ceasing to be active: the
    // delay lock follows the activity the driver reports, not each state.
    connect(&m_driver, &QueueDriver::transferActiveChanged, this, [this](bool active) {
        m_transferActive = active;
        m_power.setSaving(m_transferActive || isFinishing(m_driver.state()));
    });
    connect(&m_driver, &QueueDriver::stateChanged, this,
            [this](QueueDriver::State state) { m_power.setSaving(m_transferActive || isFinishing(state)); });
    m_transferActive = m_driver.isDownloading();
    m_power.setSaving(m_transferActive || isFinishing(m_driver.state()));
    // Queued: the quit waits in a local event loop, which must not run inside the notifier's
    // or the bus's own delivery.
    connect(
        &m_signals, &TerminationSignals::quitRequested, this,
        [this](int signalNumber) {
            LineOutput::printLine(u"Signal %1 (%2): quitting"_s.arg(signalNumber)
                                      .arg(QString::fromLocal8Bit(sigabbrev_np(signalNumber))));
            quit(QueueDriver::quitPauseLimitMs);
        },
        Qt::QueuedConnection);
    connect(
        &m_power, &PowerEvents::shutdownStarting, this,
        [this](int delayLimitMs) {
            LineOutput::printLine(u"The system shuts down: quitting"_s);
            quit(shutdownQuitLimitMs(delayLimitMs));
        },
        Qt::QueuedConnection);
    connect(&m_power, &PowerEvents::sleepStarting, this, &SessionEnd::sleep);
    connect(&m_power, &PowerEvents::resumed, this, &SessionEnd::wake);
}

int SessionEnd::shutdownQuitLimitMs(int delayLimitMs)
{
    // A second for the rest of the way out (settings, the process's end) within logind's delay.
    return std::clamp(delayLimitMs - 1000, delayLimitMs / 2, int(QueueDriver::quitPauseLimitMs));
}

void SessionEnd::quit(int limitMs)
{
    if (m_driver.isQuitting())
        return;
    // The settings of the last moment are written now, before anything else can go wrong.
    UserDefaults::standard().sync();
    // Nobody is there to answer the quit sheet.
    if (m_window) {
        if (QMessageBox *sheet = m_window->findChild<QMessageBox *>(u"confirmQuitSheet"_s))
            sheet->close();
    }
    m_driver.stopAndQuit(limitMs);
}

void SessionEnd::sleep()
{
    if (m_driver.isQuitting() || !m_driver.isDownloading())
        return;
    LineOutput::printLine(u"The system goes to sleep: the download pauses"_s);
    m_resumeOnWake = true;
    m_driver.startPressed(); // pauses; the delay lock goes once the resume data is stored
}

void SessionEnd::wake()
{
    if (!m_resumeOnWake)
        return;
    m_resumeOnWake = false;
    if (m_driver.isQuitting() || m_driver.isDownloading())
        return;
    LineOutput::printLine(u"The system woke up: the download goes on"_s);
    m_driver.startPressed();
}
