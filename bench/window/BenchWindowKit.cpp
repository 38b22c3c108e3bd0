/*
 * Keeps benchmarks free of a display, a network and modal alerts, and builds the file-list records
 * they feed to the window.
 */
#include "BenchWindowKit.h"

#include "display/Alerts.h"

#include <QHostAddress>
#include <QTcpServer>

using namespace Qt::StringLiterals;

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
    // With no port given, the system picks a free one. Its number must be read before close(),
    // after which serverPort() returns 0; closing then leaves the port without a listener.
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
        record->vm_idx = u"1001"_s;
        record->vv_idx = u"2002"_s;
        // The index keeps identifiers, titles, addresses and sizes distinct: record 3 gets 100003
        // and 1048579 bytes.
        record->vf_idx = QString::number(100000 + i);
        record->play_gubun = u"1"_s;
        record->vv_title = u"벤치마크 자료"_s;
        record->vf_title = u"파일 %1.bin"_s.arg(i);
        record->vf_url = u"https://127.0.0.1:1/files/file-%1.bin"_s.arg(i);
        record->vf_size = QString::number(1048576 + i);
        list.append(record);
    }
    return list;
}

} // namespace BenchWindowKit
