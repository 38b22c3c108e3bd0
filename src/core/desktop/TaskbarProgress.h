#pragma once
#include "DesktopServiceNotice.h"

#include <QString>

#include <optional>

// The queue's progress on the application's task-bar or dock entry: the launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update) on the session bus, which docks and task managers
// listen for. A signal, never a call: it cannot wait on anyone. GUI thread.
class TaskbarProgress
{
public:
    // `desktopFileId` without ".desktop"; the entry is "application://<id>.desktop".
    explicit TaskbarProgress(const QString &desktopFileId);

    // A fraction of 0..1 shows the bar, none hides it. Signals only when what is shown changes
    // (in steps of a thousandth), so a stream of progress reports costs nothing.
    void show(std::optional<double> fraction);

    // The object path the signal comes from.
    static QString objectPath();

private:
    QString m_applicationUri;
    DesktopServiceNotice m_notice;
    std::optional<int> m_shownPerMille; // what was last sent; none: hidden
    bool m_sent = false;                // nothing was sent yet
};
