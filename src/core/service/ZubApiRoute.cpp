#include "ZubApiRoute.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

QString ZubApiRoutes::path(ZubApiRoute route)
{
    switch (route) {
    case ZubApiRoute::root:
        return QStringLiteral("/");
    case ZubApiRoute::join:
        return QStringLiteral("join.php");
    case ZubApiRoute::find:
        return QStringLiteral("find.php");
    case ZubApiRoute::login:
        return QStringLiteral("login.php");
    case ZubApiRoute::loginCheck:
        return QStringLiteral("login_check.php");
    case ZubApiRoute::appver:
        return QStringLiteral("appver.php");
    case ZubApiRoute::comm:
        return QStringLiteral("comm.php");
    case ZubApiRoute::notice:
        return QStringLiteral("notice.php");
    case ZubApiRoute::myinfo:
        return QStringLiteral("myinfo.php");
    case ZubApiRoute::category:
        return QStringLiteral("category.php");
    case ZubApiRoute::top100List:
        return QStringLiteral("top100_list.php");
    case ZubApiRoute::favoriteList:
        return QStringLiteral("favorite_list.php");
    case ZubApiRoute::buyList:
        return QStringLiteral("buy_list.php");
    case ZubApiRoute::buyFilelistMac:
        return QStringLiteral("buy_filelist_mac.php");
    case ZubApiRoute::buyActionMac:
        return QStringLiteral("buy_action_mac.php");
    case ZubApiRoute::buyDel:
        return QStringLiteral("buy_del.php");
    case ZubApiRoute::downloadAction:
        return QStringLiteral("download_action.php");
    case ZubApiRoute::charge:
        return QStringLiteral("charge.php");
    }
    return {};
}

QUrl ZubApiRoutes::baseUrl()
{
    const QString text = QStringLiteral("https://%1/%2").arg(BuildSettings::apiHost(), QStringLiteral("qelmo/native/"));
    QUrl url(text, QUrl::StrictMode);
    // The host is a setting; a bad one must be visible, but the route table has no failure
    // result: the invalid URL fails later, in the HTTP client, with its own error line.
    if (!url.isValid() || url.host().isEmpty())
        LineOutput::printLine(QStringLiteral("invalid API base URL: ") + text);
    return url;
}

QUrl ZubApiRoutes::url(ZubApiRoute route)
{
    QUrl base = baseUrl();
    QString component = path(route);
    // Appending "/" to a base that ends in "/" adds nothing: root is the base itself.
    while (component.startsWith(u'/'))
        component.remove(0, 1);
    if (component.isEmpty())
        return base;
    QUrl url = base;
    url.setPath(base.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(component)),
                QUrl::StrictMode);
    return url;
}
