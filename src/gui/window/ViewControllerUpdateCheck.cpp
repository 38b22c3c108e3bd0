// The update check: ask the service for the current client version at start and offer it.
#include <QLabel>
#include <QWebEngineView>

#include "ViewController.h"

#include "display/Alerts.h"
#include "platform/MainQueue.h"
#include "queue/UpdatePolicy.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "shell/AppShell.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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
    if (!result->hasCode(QStringLiteral("000"))) {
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
    sheet->setObjectName(QStringLiteral("updateSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Information);
    sheet->setWindowTitle(QStringLiteral("업데이트"));
    sheet->setText(QStringLiteral("업데이트"));
    sheet->setInformativeText(QStringLiteral("최신 업데이트가 있습니다.\n업데이트 하시겠습니까?"));
    QPushButton *confirm = sheet->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    QPushButton *cancel = sheet->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    sheet->setDefaultButton(confirm);
    sheet->setEscapeButton(cancel);

    const QString target = *address;
    QPointer<QPushButton> confirmButton(confirm);
    connect(sheet, &QMessageBox::finished, this, [this, sheet, confirmButton, target](int) {
        const bool confirmed = confirmButton && sheet->clickedButton() == confirmButton;
        applyUpdate(confirmed ? firstButtonResponse : secondButtonResponse, target);
    });
    sheet->open();
}

void ViewController::applyUpdate(int response, const QString &address)
{
    if (response != firstButtonResponse)
        return;
    // The address comes from the network: only a web address is handed to the desktop.
    const std::optional<QUrl> url = UpdatePolicy::openableAddress(address);
    if (!url) {
        Alerts::showAlertLater(QStringLiteral("업데이트"),
                               QStringLiteral("업데이트 주소가 올바르지 않아 열 수 없습니다."));
        return;
    }
    QDesktopServices::openUrl(*url);
    // Quit whether or not the desktop could open it; stopAndQuit runs on the GUI thread.
    QPointer<ViewController> self(this);
    MainQueue::async([self] {
        if (self)
            self->stopAndQuit();
    });
}
