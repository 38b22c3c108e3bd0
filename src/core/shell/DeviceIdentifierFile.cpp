/*
 * Keeps one identifier as a line of text in a private file, replaced by writing a temporary file
 * and renaming it. Reading checks the opened file before its content, and any doubt gives no
 * identifier rather than an error.
 */
#include "DeviceIdentifierFile.h"

#include "platform/StateFolder.h"
#include "posix/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString DeviceIdentifierFile::path()
{
    return QDir(StateFolder::applicationFolder()).filePath(u"device-id"_s);
}

std::optional<QString> DeviceIdentifierFile::read()
{
    const FileDescriptor fd = FileDescriptor::openForReading(QFile::encodeName(path()).constData());
    struct stat status
    {
    };
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read next.
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != getuid())
        return std::nullopt;
    char bytes[128];
    const size_t size = fd.readUpTo(bytes, sizeof(bytes));
    const QString text = QString::fromLatin1(bytes, qsizetype(size)).trimmed();
    // Unparsable text and the all-zero UUID both come out as null here.
    if (QUuid::fromString(text).isNull())
        return std::nullopt;
    return text;
}

bool DeviceIdentifierFile::write(const QString &identifier)
{
    QString error;
    if (!StateFolder::makePrivateFolder(StateFolder::applicationFolder(), &error))
        return false;
    // Written beside the file and renamed over it: a crash never leaves half an identifier.
    // The mode is the new file's own from its creation, whatever the umask.
    const QByteArray target = QFile::encodeName(path());
    // A leftover from an interrupted write must go first, or O_EXCL would make the open fail.
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    FileDescriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return false;
    const QByteArray bytes = identifier.toLatin1() + '\n';
    // The data is flushed before the rename, so the final name never points at unwritten content.
    // release() hands the descriptor over, so it is not closed twice.
    const bool written = ::write(fd.get(), bytes.constData(), size_t(bytes.size())) == bytes.size()
        && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0
        && ::rename(temporary.constData(), target.constData()) == 0;
    if (!written)
        ::unlink(temporary.constData());
    return written;
}

void DeviceIdentifierFile::remove()
{
    ::unlink(QFile::encodeName(path()).constData());
}
