#pragma once
#include <QString>

// Makes the installed program this user's handler of torvanedwformac: links, once per user and
// only where nobody chose another. The install never does it: run as root it would choose for
// root alone, and a package is installed for every user of the machine.
class DefaultSchemeHandler
{
public:
    enum class Outcome {
        NotInstalled, // no installed .desktop file: nothing to point at (try again next run)
        NoTool,       // no xdg-mime (try again next run)
        AlreadyTried, // an earlier run decided; never asked again
        OtherHandler, // the user's desktop has another handler: left alone
        Chosen,       // recorded as the user's own choice
        Failed,       // xdg-mime failed or took too long; not tried again
    };

    static QString desktopFileName();    // the bundle identifier + ".desktop"
    static QString oldDesktopFileName(); // "torvane-downloader.desktop", the entry's earlier name
    static QString scheme();             // "x-scheme-handler/torvanedwformac"

    // Blocks on xdg-mime (each call bounded by a time limit): never on the GUI thread.
    // `markerPath` records that a run decided, so later runs ask nothing.
    static Outcome ensure(const QString &markerPath);
    // A user's default handler set for the entry's earlier name is set for its name now; once
    // (`markerPath`), and only where the entry is installed. True when it was carried over.
    static bool carryOverOldName(const QString &markerPath);

    // carryOverOldName() and ensure() on a pool thread with the marker in the user's data folder, unless the
    // environment has TORVANE_NO_DEFAULT_HANDLER set (the tests and the demo set it). The
    // application waits for the pool when it ends, so at most for the time limits.
    static void ensureInBackground();
};
