// The window's own look and behaviour: colours, the banner, minimising, full screen and the
// stop-transfer confirmation.
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"
#include "ui_ViewController.h"

#include "TableFocusFrame.h"

#include "alerts/MessageBoxLook.h"
#include "controls/WindowPalette.h"
#include "controls/ZubWebview.h"
#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"
#include "display/Texts.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

const char *const borderGreen = "rgb(0, 126, 38)";

} // namespace

// Sets colours and style sheets on the form's widgets, each only if it exists. The focus colour is
// turned into text once, because style sheets take no QColor.
void ViewController::styleWindow()
{
    const QColor ring = WindowPalette::focusColor();
    const QString focusRing = u"rgb(%1, %2, %3)"_s.arg(ring.red()).arg(ring.green()).arg(ring.blue());
    if (ui->savePathLabel) {
        ui->savePathLabel->setStyleSheet(
            u"#savePathLabel { border: 1px solid %1; border-radius: 17px;"
            " padding: 0 14px; background: transparent; color: rgb(33, 33, 33); }"_s.arg(QLatin1String(borderGreen)));
    }
    if (ui->savePathButton) {
        // Focus makes the border one pixel wider and the padding one pixel narrower: 1 + 16 and 2
        // + 15 are both 17, so the label does not move. The two-argument arg() fills both uses of
        // %1.
        ui->savePathButton->setStyleSheet(u"#savePathButton { border: 1px solid %1; border-radius: 17px;"
                                          " background: white; color: %1; padding: 0 16px; }"
                                          " #savePathButton:pressed { background: rgb(230, 242, 233); }"
                                          " #savePathButton:focus { border: 2px solid %2; padding: 0 15px; }"_s.arg(
                                              QLatin1String(borderGreen), focusRing));
    }
    // The title bar's buttons: flat, with a ring while they have keyboard focus.
    for (QToolButton *button : {ui->minimizeButton, ui->fullscreenButton, ui->terminateButton}) {
        if (!button)
            continue;
        // The transparent border keeps its two pixels reserved, so focus changes only the colour
        // and not the button's layout.
        button->setStyleSheet(u"QToolButton { border: 2px solid transparent; border-radius: 4px;"
                              " padding: 2px; background: transparent; }"
                              " QToolButton:hover { background: rgb(232, 232, 232); }"
                              " QToolButton:pressed { background: rgb(214, 214, 214); }"
                              " QToolButton:focus { border-color: %1; }"_s.arg(focusRing));
    }
    // The search for an existing frame keeps a second call from stacking another one on the table.
    if (ui->scrollView && ui->tableView && !ui->scrollView->findChild<TableFocusFrame *>())
        new TableFocusFrame(ui->scrollView, ui->tableView);
    // Tooltips are windows of their own with one palette for the program: the window's too.
    QToolTip::setPalette(WindowPalette::palette());
    QPalette palette = WindowPalette::palette();
    // The fraction is 247/255, a very light grey. Only this window's palette gets it, as the
    // tooltips took theirs above.
    palette.setColor(QPalette::Window,
                     QColor::fromRgbF(0.9686274509803922f, 0.9686274509803922f, 0.9686274509803922f, 1.0f));
    setPalette(palette);
    setAutoFillBackground(true);
}

QUrl ViewController::bannerAddress()
{
    QUrl url(u"https://"_s + BuildSettings::webHost() + u"/clients/client_banner.html"_s, QUrl::StrictMode);
    url.setQuery(u"torvaneApp=macdownloader"_s);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

void ViewController::loadBanner(const QUrl &address)
{
    ZubWebview *banner = ui->bannerView;
    if (!banner)
        return;
    banner->loadPage(ZubWebview::makeRequest(address, 60));
}

void ViewController::onClickedMinimize()
{
    showMinimized();
}

void ViewController::onClickedFullscreen()
{
    toggleFullScreenMode();
}

// Leaves full screen if the window is in it, else enters it. The geometry is saved before entering
// and put back after showNormal(); if full screen was reached without this method, the saved
// rectangle may be invalid and is then not applied.
void ViewController::toggleFullScreenMode()
{
    if (windowState() & Qt::WindowFullScreen) {
        showNormal();
        if (m_lastWindowFrame.isValid())
            setGeometry(m_lastWindowFrame);
        return;
    }
    m_lastWindowFrame = geometry();
    showFullScreen();
}

// Ties the fitting to the screen the window is on now. The old connection goes first, otherwise
// changes on a screen the window has left would still resize it.
void ViewController::followScreen()
{
    disconnect(m_screenArea);
    if (QScreen *screen = this->screen())
        m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(false); });
    // Placed too only before the first show: later the user has put it where it is.
    fitToScreen(!m_appeared);
}

// Shrinks the window to the screen's available area and never enlarges it: 1000x800 on an area of
// 1280x720 becomes 1000x720. The minimum size is lowered first, since it would otherwise hold the
// window above the wanted size. A full-screen or maximized window gets only the new minimum.
void ViewController::fitToScreen(bool firstShow)
{
    const QRect area = fitMinimumToScreen();
    if (area.isEmpty() || (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)))
        return;
    QRect frame = geometry();
    frame.setSize(frame.size().boundedTo(area.size()));
    if (firstShow && !area.contains(frame))
        frame.moveCenter(area.center());
    // Unchanged geometry is not set again, so an area change that does not matter causes no
    // resize.
    if (frame != geometry())
        setGeometry(frame);
}

// Lowers the minimum sizes to what the screen allows and returns its available area, which is
// empty when there is no screen. It starts from the form's stored sizes each time, so a later,
// larger screen gives the full minimum back.
QRect ViewController::fitMinimumToScreen()
{
    QScreen *screen = this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        return area;

    // The banner gives up what the rest of the form needs to fit the area's height.
    if (ZubWebview *banner = ui->bannerView; banner && layout()) {
        // The banner's present minimum is swapped for its stored one, so repeated calls do not add
        // up. With a layout minimum of 700, a present banner of 60 and a stored one of 100, the
        // form needs 740; an area 720 high is 20 short and the banner gets 80.
        const int formHeight = layout()->minimumSize().height() - banner->minimumHeight() + m_formBannerHeight;
        const int over = std::max(0, formHeight - area.height());
        banner->setMinimumHeight(std::max(0, m_formBannerHeight - over));
    }
    setMinimumSize(m_formMinimum.boundedTo(area.size()));
    return area;
}

void ViewController::onClickedTerminateButton()
{
    confirmQuit();
}

// Asks before stopping and quitting, and does nothing once quitting has begun. The sheet is opened
// without blocking, so the answer arrives in the finished handler.
void ViewController::confirmQuit()
{
    if (m_queue->isQuitting())
        return;
    // One sheet at a time: a second close or Ctrl+Q while it shows raises the same one.
    if (QMessageBox *open = findChild<QMessageBox *>(u"confirmQuitSheet"_s)) {
        open->raise();
        return;
    }
    auto *sheet = new QMessageBox(this);
    sheet->setObjectName(u"confirmQuitSheet"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setText(Texts::confirmQuitMessage());
    sheet->setInformativeText(Texts::confirmQuitInformative());
    QPushButton *confirm = sheet->addButton(Texts::confirmButton(), QMessageBox::AcceptRole);
    sheet->addButton(Texts::cancelButton(), QMessageBox::RejectRole);
    sheet->setDefaultButton(confirm);
    sheet->setWindowModality(Qt::WindowModal);
    MessageBoxLook::fit(sheet);
    QPointer<QPushButton> confirmButton(confirm);
    connect(sheet, &QMessageBox::finished, this, [this, sheet, confirmButton](int) {
        const bool confirmed = confirmButton && sheet->clickedButton() == confirmButton;
        // Deletion on close is deferred, so the sheet can still be a child of the window for a
        // while and findChild would return it under its old name.
        sheet->setObjectName(QString()); // closing: the next confirmation is a new sheet
        if (confirmed) {
            // After the sheet has gone: stopAndQuit waits in a local event loop.
            QPointer<ViewController> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->m_queue->stopAndQuit();
            });
        }
    });
    sheet->open();
}

void ViewController::takeScreenshotIfAsked()
{
    // The demo's picture of the window: TORVANE_SCREENSHOT=<png path>, after
    // TORVANE_SCREENSHOT_DELAY_MS (default 8000) milliseconds.
    const QString path = qEnvironmentVariable("TORVANE_SCREENSHOT");
    if (path.isEmpty())
        return;
    bool ok = false;
    // An unset or unreadable value leaves ok false; that and a negative delay both fall back to
    // the default.
    int delay = qEnvironmentVariableIntValue("TORVANE_SCREENSHOT_DELAY_MS", &ok);
    if (!ok || delay < 0)
        delay = 8000;
    QPointer<ViewController> self(this);
    QTimer::singleShot(delay, this, [self, path] {
        if (!self)
            return;
        QPixmap picture;
        // From the display server where there is one: it has the web view's pixels too.
        if (QScreen *screen = self->screen(); screen && QGuiApplication::platformName() == u"xcb")
            picture = screen->grabWindow(self->winId());
        // Reached on other platforms and when the screen gave no picture: the window then paints
        // itself into the pixmap.
        if (picture.isNull())
            picture = self->grab();
        const bool saved = picture.save(path, "PNG");
        LineOutput::printLine((saved ? u"screenshot saved: "_s : u"screenshot failed: "_s) + path);
    });
}
