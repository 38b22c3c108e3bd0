#pragma once
#include <QString>

// The user's state folder and the client's private folder in it (the instance lock, its socket
// record, the device identifier where no credential store exists). Any thread.
class StateFolder
{
public:
    // $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
    static QString path();
    // The private (0700) folder of the client in path(), named after the bundle identifier.
    static QString applicationFolder();

    // A real directory (not a link) of this user that nobody else may enter. With `tighten`, one
    // of ours that others may enter is closed to them.
    static bool isPrivateFolder(const QString &folder, bool tighten);
    // Makes `folder` (0700) unless it is there; false with the reason when it is not a private
    // folder of this user afterwards. `refused` tells a link or a folder of another owner (a
    // folder that must never be used) from one that could not be made (a read-only or full home).
    static bool makePrivateFolder(const QString &folder, QString *error, bool *refused = nullptr);
};
