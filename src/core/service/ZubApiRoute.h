#pragma once
#include <QString>
#include <QUrl>

// The service's endpoints, numbered 0..17. Only appver, buyFilelistMac and buyActionMac are
// requested by this client; the others are addressable but unused.
enum class ZubApiRoute {
    root,
    join,
    find,
    login,
    loginCheck,
    appver,
    comm,
    notice,
    myinfo,
    category,
    top100List,
    favoriteList,
    buyList,
    buyFilelistMac,
    buyActionMac,
    buyDel,
    downloadAction,
    charge,
};

class ZubApiRoutes
{
public:
    static constexpr int count = 18;

    // The server script's file name ("buy_filelist_mac.php"); "/" for root.
    static QString path(ZubApiRoute route);
    // "https://" + API host + "/qelmo/native/"; always ends in "/".
    static QUrl baseUrl();
    // The base URL with the path appended as a final, non-directory component.
    static QUrl url(ZubApiRoute route);
};
