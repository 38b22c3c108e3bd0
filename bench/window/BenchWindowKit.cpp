#include "BenchWindowKit.h"

#include "display/Alerts.h"

#include <QHostAddress>
#include <QTcpServer>

namespace BenchWindowKit {

SilentAlerts::SilentAlerts()
{
    Alerts::setPresenter(this);
}

SilentAlerts::~SilentAlerts()
{
    Alerts::setPresenter(nullptr);
}

void preferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void useClosedHosts()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    qputenv("TORVANE_API_HOST", "127.0.0.1:" + QByteArray::number(probe.serverPort()));
    probe.close();
    qputenv("TORVANE_WEB_HOST", "127.0.0.1:1");
}

QList<List::FileRef> records(int count)
{
    QList<List::FileRef> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<List::file>();
        record->vm_idx = QStringLiteral("1001");
        record->vv_idx = QStringLiteral("2002");
        record->vf_idx = QString::number(100000 + i);
        record->play_gubun = QStringLiteral("1");
        record->vv_title = QStringLiteral("벤치마크 자료");
        record->vf_title = QStringLiteral("파일 %1.bin").arg(i);
        record->vf_url = QStringLiteral("https://127.0.0.1:1/files/file-%1.bin").arg(i);
        record->vf_size = QString::number(1048576 + i);
        list.append(record);
    }
    return list;
}

} // namespace BenchWindowKit
