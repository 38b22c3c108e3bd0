#include "RelativeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FileDescriptor failed(int code, int *errorNumber)
{
    if (errorNumber)
        *errorNumber = code;
    return {};
}
}

FileDescriptor RelativeFolder::openLevel(int parent, const QString &name, std::optional<mode_t> createMode,
                                         int *errorNumber)
{
    if (name.isEmpty() || name == u'.' || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return failed(EINVAL, errorNumber);
    const QByteArray native = QFile::encodeName(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor fd(::openat(parent, native.constData(), FolderFlags | O_NOFOLLOW));
        if (fd.isOpen())
            return fd;
        const int code = errno;
        if (code == ENOENT && createMode) {
            // Made here or by someone else meanwhile: either way it is opened again.
            if (::mkdirat(parent, native.constData(), *createMode) != 0 && errno != EEXIST)
                return failed(errno, errorNumber);
            continue;
        }
        if (code != ELOOP && code != ENOTDIR)
            return failed(code, errorNumber);
        struct stat link
        {
        };
        if (::fstatat(parent, native.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno, errorNumber);
        if (!S_ISLNK(link.st_mode))
            return failed(ENOTDIR, errorNumber);
        if (link.st_uid != ::geteuid())
            return failed(EPERM, errorNumber);
        // The user's own link: followed, and what it leads to must be a folder.
        FileDescriptor followed(::openat(parent, native.constData(), FolderFlags));
        if (!followed.isOpen())
            return failed(errno == ENOENT && createMode ? ENOTDIR : errno, errorNumber);
        return followed;
    }
    return failed(EAGAIN, errorNumber);
}

FileDescriptor RelativeFolder::open(const QString &base, const QStringList &levels, std::optional<mode_t> createMode,
                                    int *errorNumber, QString *failedAt)
{
    QString path = QDir::cleanPath(base);
    if (createMode)
        (void)QDir().mkpath(path); // a failure shows in the open just below
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), FolderFlags));
    if (!fd.isOpen()) {
        if (failedAt)
            *failedAt = path;
        return failed(errno, errorNumber);
    }
    for (const QString &level : levels) {
        path += u'/' + level;
        fd = openLevel(fd.get(), level, createMode, errorNumber);
        if (!fd.isOpen()) {
            if (failedAt)
                *failedAt = path;
            return fd;
        }
    }
    return fd;
}
