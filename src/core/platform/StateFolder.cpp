#include "StateFolder.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString safeName(const QString &text)
{
    QString name;
    for (const QChar c : text)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'_');
    // "." and ".." would name the state folder itself or its parent.
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"torvane-downloader"_s;
    return name;
}
}

QString StateFolder::path()
{
    // Relative paths in XDG variables are to be ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(state))
        return QDir::cleanPath(state);
    return QDir::cleanPath(QDir::homePath() + u"/.local/state"_s);
}

QString StateFolder::applicationFolder()
{
    return QDir(path()).filePath(safeName(BuildSettings::bundleId()));
}

bool StateFolder::isPrivateFolder(const QString &folder, bool tighten)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status
    {
    };
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid())
        return false;
    if ((status.st_mode & 077) == 0)
        return true;
    return tighten && ::chmod(name.constData(), 0700) == 0;
}

bool StateFolder::makePrivateFolder(const QString &folder, QString *error, bool *refused)
{
    if (refused)
        *refused = false;
    // The parents are ordinary folders of the user (~/.local/state is usually 0755).
    QDir().mkpath(QFileInfo(folder).path());
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (isPrivateFolder(folder, true))
        return true;
    struct stat status
    {
    };
    const bool there = ::lstat(name.constData(), &status) == 0;
    if (refused)
        *refused = there && (!S_ISDIR(status.st_mode) || status.st_uid != getuid());
    // A folder of ours that cannot be closed to others (a read-only file system) is not refused.
    *error = there && S_ISDIR(status.st_mode) && status.st_uid == getuid()
        ? u"it cannot be made private: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)))
        : u"it is not a folder of this user's own"_s;
    return false;
}
