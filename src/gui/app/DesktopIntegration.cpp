/*
 * Combines the queue's activity and percentage into one state and shows it on the task bar and in
 * the window title. setQueueActive() and setQueueProgress() each store their part and call
 * showProgress(), which draws from both, so they may come in either order. Notices go straight to
 * the notifier, whose request to open a folder comes back to openFolder().
 */
#include "DesktopIntegration.h"
#include "display/Texts.h"
#include "platform/BuildSettings.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

DesktopIntegration::DesktopIntegration(QWidget &window, QObject *parent)
    : QObject(parent)
    , m_window(&window)
    , m_plainTitle(window.windowTitle())
    , m_notifier(QGuiApplication::applicationDisplayName(), desktopFileId())
    , m_power(QGuiApplication::applicationDisplayName(), Texts::sleepInhibitReason())
    , m_taskbar(desktopFileId())
{
    connect(&m_notifier, &DesktopNotifier::openFolderRequested, this, &DesktopIntegration::openFolder);
}

DesktopIntegration::~DesktopIntegration()
{
    // A dock keeps the last look it was sent, even after the program ends: hide the bar.
    m_taskbar.show(std::nullopt);
}

QString DesktopIntegration::desktopFileId()
{
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? BuildSettings::bundleId() : name;
}

void DesktopIntegration::setQueueActive(bool active)
{
    m_active = active;
    m_power.setTransferActive(active);
    showProgress();
}

void DesktopIntegration::queueFinished(qsizetype fileCount, const QString &folder)
{
    m_notifier.queueFinished(fileCount, folder);
}

void DesktopIntegration::queueStoppedOnFailure(const QString &text)
{
    // When the window is already gone the notice is still sent.
    if (m_window && m_window->isActiveWindow())
        return;
    m_notifier.queueStoppedOnFailure(text);
}

void DesktopIntegration::setQueueProgress(double percent)
{
    // NaN and infinities become 0 first: clamp would let a NaN through, and showProgress() needs a
    // finite value to convert to int.
    m_percent = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    showProgress();
}

void DesktopIntegration::showProgress()
{
    m_taskbar.show(m_active ? std::optional<double>(m_percent / 100.0) : std::nullopt);
    // Rounded down, so 99.9 reads as 99% in the title while the bar gets 0.999; 100% appears only
    // at the full value.
    const std::optional<int> whole = m_active ? std::optional<int>(int(std::floor(m_percent))) : std::nullopt;
    // The title is set only when its whole percent changes: going from 41.2 to 41.8 moves the bar
    // alone.
    if (whole == m_titlePercent || !m_window)
        return;
    m_titlePercent = whole;
    m_window->setWindowTitle(whole ? u"%1% — "_s.arg(*whole) + m_plainTitle : m_plainTitle);
}

void DesktopIntegration::bringForward(QWidget &window, const QByteArray &activationToken)
{
    // Wayland's platform plugin takes the token from the environment when the window asks to
    // be activated; on X11 the request is _NET_ACTIVE_WINDOW, which needs none.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    // Clears just the minimized bit, so a window that was maximized before keeps that state.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void DesktopIntegration::openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
