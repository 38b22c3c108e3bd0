#include "ZubApiRoute.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

using namespace Qt::StringLiterals;

QString ZubApiRoutes::path(ZubApiRoute route)
{
    switch (route) {
    case ZubApiRoute::root:
        return u"/"_s;
    case ZubApiRoute::join:
        return u"join.php"_s;
    case ZubApiRoute::find:
        return u"find.php"_s;
    case ZubApiRoute::login:
        return u"login.php"_s;
    case ZubApiRoute::loginCheck:
        return u"login_check.php"_s;
    case ZubApiRoute::appver:
        return u"appver.php"_s;
    case ZubApiRoute::comm:
        return u"comm.php"_s;
    case ZubApiRoute::notice:
        return u"notice.php"_s;
    case ZubApiRoute::myinfo:
        return u"myinfo.php"_s;
    case ZubApiRoute::category:
        return u"category.php"_s;
    case ZubApiRoute::top100List:
        return u"top100_list.php"_s;
    case ZubApiRoute::favoriteList:
        return u"favorite_list.php"_s;
    case ZubApiRoute::buyList:
        return u"buy_list.php"_s;
    case ZubApiRoute::buyFilelistMac:
        return u"buy_filelist_mac.php"_s;
    case ZubApiRoute::buyActionMac:
        return u"buy_action_mac.php"_s;
    case ZubApiRoute::buyDel:
        return u"buy_del.php"_s;
    case ZubApiRoute::downloadAction:
        return u"download_action.php"_s;
    case ZubApiRoute::charge:
        return u"charge.php"_s;
    }
    return {};
}

QUrl ZubApiRoutes::baseUrl()
{
    const QString text = u"https://%1/%2"_s.arg(BuildSettings::apiHost(), u"qelmo/native/"_s);
    QUrl url(text, QUrl::StrictMode);
    // The host is a setting; a bad one must be visible, but the route table has no failure
    // result: the invalid URL fails later, in the HTTP client, with its own error line.
    if (!url.isValid() || url.host().isEmpty())
        LineOutput::printLine(u"invalid API base URL: "_s + text);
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
