#include "WholeFileWriter.h"

#include "posix/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool failWith(int code, QString *errorText)
{
    if (errorText)
        *errorText = qt_error_string(code);
    return false;
}

int writeEverything(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        left -= size_t(written);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}
}

bool WholeFileWriter::write(const QString &path, const QByteArray &bytes, QString *errorText)
{
    const QFileInfo info(path);
    const FileDescriptor folder(
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return failWith(errno, errorText);
    return writeAt(folder.get(), info.fileName(), bytes, errorText);
}

bool WholeFileWriter::writeAt(int folder, const QString &name, const QByteArray &bytes, QString *errorText)
{
    if (name.isEmpty() || name.contains(u'/') || name == u'.' || name == u"..")
        return failWith(EINVAL, errorText);
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    FileDescriptor out;
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        temporary = '.' + target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        out.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isOpen() && errno != EEXIST)
            return failWith(errno, errorText);
    }
    if (!out.isOpen())
        return failWith(EEXIST, errorText);
    int result = writeEverything(out.get(), bytes);
    if (result == 0 && ::close(out.release()) != 0)
        result = errno;
    // A rename replaces a link planted at the name itself; it never writes through it.
    if (result == 0 && ::renameat(folder, temporary.constData(), folder, target.constData()) != 0)
        result = errno;
    if (result != 0) {
        out.reset();
        ::unlinkat(folder, temporary.constData(), 0);
        return failWith(result, errorText);
    }
    return true;
}
