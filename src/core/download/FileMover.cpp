#include "FileMover.h"

#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The final step of both paths, from `from` (a path, or a name in `fromFolder`) to `to` inside
// the open folder `folder`: with Keep, refuses atomically when the target exists.
int placeFile(int fromFolder, const QByteArray &from, int folder, const QByteArray &to, FileMover::Existing existing)
{
    if (existing == FileMover::Existing::Replace)
        return ::renameat(fromFolder, from.constData(), folder, to.constData()) == 0 ? 0 : errno;
    if (::renameat2(fromFolder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    // The filesystem has no RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (::linkat(fromFolder, from.constData(), folder, to.constData(), 0) == 0) {
        ::unlinkat(fromFolder, from.constData(), 0);
        return 0;
    }
    const int linkError = errno;
    if (linkError == EEXIST || linkError == EXDEV)
        return linkError;
    struct stat st;
    if (::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from.constData(), folder, to.constData()) == 0 ? 0 : errno;
}

// Returns 0 or an errno. Both loops use and advance the descriptors' own offsets, so when the
// first one breaks off midway the second carries on at the same byte.
int copyContents(int in, int out)
{
    // copy_file_range lets the kernel move the bytes; plain read/write where it cannot.
    for (;;) {
        // Asks for up to 1 GiB at a time. A shorter count is normal and just leads to another
        // round; 0 means the end of the source.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        return errno;
    }
    static constexpr size_t bufferSize = 1 << 20;
    QByteArray buffer(qsizetype(bufferSize), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), bufferSize);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // write may take less than it was given: if 400000 of 1048576 bytes go out, the next round
        // starts at byte 400000 with 648576 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

// Copies `source` to a new temporary file beside `target` in the open folder `folder`; returns
// its name there, or empty.
QByteArray copyBeside(const QByteArray &source, int folder, const QByteArray &target, QString *error)
{
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen()) {
        *error = errnoText(errno);
        return {};
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        *error = errnoText(errno);
        return {};
    }
    QByteArray temporary;
    FileDescriptor out;
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        temporary = '.' + target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".part";
        out.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           st.st_mode & 07777));
        if (!out.isOpen() && errno != EEXIST) {
            *error = errnoText(errno);
            return {};
        }
    }
    if (!out.isOpen()) {
        *error = errnoText(EEXIST);
        return {};
    }
    int result = copyContents(in.get(), out.get());
    if (result == 0 && ::fsync(out.get()) != 0)
        result = errno;
    if (result == 0 && ::close(out.release()) != 0)
        result = errno;
    if (result != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        *error = errnoText(result);
        return {};
    }
    return temporary;
}
}

bool FileMover::move(const QString &source, const QString &target, Existing existing, QString *error)
{
    const QFileInfo info(target);
    const FileDescriptor folder(
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    return moveInto(source, folder.get(), info.fileName(), existing, error);
}

bool FileMover::moveInto(const QString &source, int folder, const QString &name, Existing existing, QString *error)
{
    QString ignored;
    QString &reason = error ? *error : ignored;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(name);

    const int result = placeFile(AT_FDCWD, from, folder, to, existing);
    if (result == 0)
        return true;
    if (result != EXDEV) {
        reason = errnoText(result);
        return false;
    }

    const QByteArray temporary = copyBeside(from, folder, to, &reason);
    if (temporary.isEmpty())
        return false;
    // The temporary file is in the target's folder: the last step is a rename within it.
    const int placed = placeFile(folder, temporary, folder, to, existing);
    if (placed != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        reason = errnoText(placed);
        return false;
    }
    // The new file is in place; a source that cannot be removed only costs space.
    ::unlink(from.constData());
    return true;
}
