// The update check: ask the service for the current client version at start and offer it.
#include "ViewController.h"

#include "alerts/MessageBoxLook.h"
#include "display/Alerts.h"
#include "platform/MainQueue.h"
#include "update/UpdatePolicy.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"
#include "display/Texts.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int firstButtonResponse = 1000;
constexpr int secondButtonResponse = 1001;

std::optional<QString> textField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Scripted runs of the real program (its end-to-end tests have no pointer to click with):
// with TORVANE_SHEET_STDIN=1 a line on standard input that holds a button's title presses
// that button of the open update sheet. Off unless asked for.
void answerFromStandardInput(QMessageBox *sheet)
{
    if (qEnvironmentVariable("TORVANE_SHEET_STDIN") != u"1")
        return;
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, sheet);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, sheet, [sheet, notifier, pending] {
        char chunk[512];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            notifier->setEnabled(false); // end of input: nothing more will come
            return;
        }
        pending->append(chunk, count);
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString title = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            const QList<QAbstractButton *> buttons = sheet->buttons();
            for (QAbstractButton *button : buttons) {
                if (button->text() == title) {
                    notifier->setEnabled(false);
                    button->click();
                    return;
                }
            }
        }
        if (pending->size() > 4096)
            pending->clear(); // no title is that long
    });
}

} // namespace

void ViewController::startUpdateCheck()
{
    QPointer<ViewController> self(this);
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::appver), std::nullopt, this,
                        [self](const std::optional<ZubNetworkResult> &result) {
                            if (self)
                                self->handleUpdateCheckResult(result);
                        });
}

void ViewController::handleUpdateCheckResult(const std::optional<ZubNetworkResult> &result)
{
    if (!result)
        return;
    if (!result->hasCode(u"000"_s)) {
        if (const std::optional<QString> message = result->message())
            Alerts::showAlertLater(*message, QString());
        return;
    }
    const QJsonValue data = result->resultData.value(QLatin1StringView("data"));
    if (!data.isObject())
        return;
    const QJsonObject fields = data.toObject();
    promptUpdate(textField(fields, QLatin1StringView("macdownload_ver")),
                 textField(fields, QLatin1StringView("macdownload_url")));
}

void ViewController::promptUpdate(const std::optional<QString> &version, const std::optional<QString> &address)
{
    if (!UpdatePolicy::shouldOfferUpdate(version, address, AppShell::clientVersionNumber()))
        return;

    auto *sheet = new QMessageBox(this);
    sheet->setObjectName(u"updateSheet"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Information);
    sheet->setWindowTitle(Texts::updateTitle());
    sheet->setText(Texts::updateTitle());
    sheet->setInformativeText(Texts::updateOffer());
    QPushButton *confirm = sheet->addButton(Texts::confirmButton(), QMessageBox::AcceptRole);
    QPushButton *cancel = sheet->addButton(Texts::cancelButton(), QMessageBox::RejectRole);
    sheet->setDefaultButton(confirm);
    sheet->setEscapeButton(cancel);
    MessageBoxLook::fit(sheet);

    QPointer<QPushButton> confirmButton(confirm);
    connect(sheet, &QMessageBox::finished, this, [this, sheet, confirmButton, target = *address](int) {
        const bool confirmed = confirmButton && sheet->clickedButton() == confirmButton;
        applyUpdate(confirmed ? firstButtonResponse : secondButtonResponse, target);
    });
    sheet->open();
    answerFromStandardInput(sheet);
}

void ViewController::applyUpdate(int response, const QString &address)
{
    if (response != firstButtonResponse)
        return;
    // The address comes from the network: only a web address is handed to the desktop.
    const std::optional<QUrl> url = UpdatePolicy::openableAddress(address);
    if (!url) {
        Alerts::showAlertLater(Texts::updateTitle(), Texts::updateAddressInvalid());
        return;
    }
    QDesktopServices::openUrl(*url);
    // Quit whether or not the desktop could open it; stopAndQuit runs on the GUI thread.
    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (self)
            self->m_queue->stopAndQuit();
    });
}
