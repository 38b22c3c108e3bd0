#include "FolderFilePlacer.h"

#include "download/FileMover.h"
#include "platform/LineOutput.h"
#include "platform/NewFileMode.h"
#include "platform/RelativeFolder.h"
#include "posix/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// The partial was written 0600 in its private folder; in its place it is read like any file the
// user makes. Done on the staged file, so the rename (or the copy, which keeps the mode) carries
// it. A mode that cannot be set leaves the file private and is no reason to keep it back.
void giveNewFileMode(const QString &stagedPath)
{
    const std::optional<mode_t> mode = NewFileMode::current();
    if (!mode) {
        LineOutput::printLine(
            u"The file mask cannot be read: '%1' stays readable by its owner only."_s.arg(stagedPath));
        return;
    }
    const FileDescriptor fd = FileDescriptor::openForReading(QFile::encodeName(stagedPath).constData());
    if (!fd.isOpen())
        return; // the move below says what is wrong with it
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) == *mode)
        return;
    if (::fchmod(fd.get(), *mode) != 0)
        LineOutput::printLine(u"The mode of '%1' cannot be set: %2"_s.arg(stagedPath, qt_error_string(errno)));
}
}

bool FolderFilePlacer::place(const QString &stagedPath, const QString &downloadFolder, const QString &targetPath,
                             QString *error)
{
    const QString base = QDir::cleanPath(downloadFolder);
    const QString target = QDir::cleanPath(targetPath);
    if (!target.startsWith(base + u'/')) {
        *error = u"'%1' is not inside the download folder '%2'"_s.arg(target, base);
        return false;
    }
    QStringList levels = target.mid(base.size() + 1).split(u'/');
    const QString name = levels.takeLast();
    int code = 0;
    QString failedAt;
    const FileDescriptor folder = RelativeFolder::open(base, levels, 0777, &code, &failedAt);
    if (!folder.isOpen()) {
        *error = code == EPERM ? u"the folder '%1' is a link of another user"_s.arg(failedAt)
                               : u"could not create the folder '%1': %2"_s.arg(failedAt, qt_error_string(code));
        return false;
    }
    struct stat st
    {
    };
    if (::fstatat(folder.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode)) {
        *error = u"a folder is in the way at '"_s + targetPath + u'\'';
        return false;
    }
    giveNewFileMode(stagedPath);
    return FileMover::moveInto(stagedPath, folder.get(), name, FileMover::Existing::Replace, error);
}
