#include "FolderFilePlacer.h"

#include "download/FileMover.h"
#include "platform/LineOutput.h"
#include "platform/NewFileMode.h"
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

bool FolderFilePlacer::place(const QString &stagedPath, const QString &targetPath, QString *error)
{
    const QString folder = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = u"could not create the folder '"_s + folder + u'\'';
        return false;
    }
    if (QFileInfo(targetPath).isDir()) {
        *error = u"a folder is in the way at '"_s + targetPath + u'\'';
        return false;
    }
    giveNewFileMode(stagedPath);
    return FileMover::move(stagedPath, targetPath, FileMover::Existing::Replace, error);
}
