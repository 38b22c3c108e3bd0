#include "DesktopServiceNotice.h"

#include "platform/BuildSettings.h"

#include <QLoggingCategory>

namespace {
const QLoggingCategory &desktopLogger()
{
    // QLoggingCategory keeps the pointer to its name: the bytes live as long as the category.
    static const QByteArray name = BuildSettings::bundleId().toUtf8() + ".desktop";
    static const QLoggingCategory category(name.constData());
    return category;
}
}

void DesktopServiceNotice::unavailable(const QString &reason)
{
    if (m_told)
        return;
    m_told = true;
    qCInfo(desktopLogger).noquote() << m_service << "unavailable:" << reason;
}
