/*
 * Builds a filesystem inside an image file by running mkfs.ext4 and mount, then fills, freezes and
 * thaws it for a test. The constructor stops at the first step that fails and leaves the reason in
 * m_problem. m_mounted and m_frozen record what the destructor has to undo.
 */
#include "ScratchFilesystem.h"

#include "posix/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ScratchFilesystem::ScratchFilesystem(qint64 bytes)
    : m_dir(std::make_unique<QTemporaryDir>())
{
    if (::geteuid() != 0) {
        m_problem = u"needs root to mount a filesystem"_s;
        return;
    }
    const QString image = m_dir->filePath(u"image"_s);
    QDir().mkpath(path());
    if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, bytes)) {
        m_problem = u"cannot make the image file"_s;
        return;
    }
    // No journal and no blocks kept for root: every free block is one a file can have.
    if (!run(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, u"-m"_s, u"0"_s, u"-O"_s, u"^has_journal"_s, image}))
        return;
    if (!run(u"mount"_s, {u"-o"_s, u"loop"_s, image, path()}))
        return;
    m_mounted = true;
}

ScratchFilesystem::~ScratchFilesystem()
{
    // A frozen filesystem is thawed before the unmount. The temporary folder goes last, as m_dir
    // is destroyed only after this body.
    if (m_frozen)
        thaw();
    if (m_mounted)
        run(u"umount"_s, {path()});
}

QString ScratchFilesystem::path() const
{
    return m_dir->filePath(u"mount"_s);
}

qint64 ScratchFilesystem::freeBytes() const
{
    struct statvfs st
    {
    };
    if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool ScratchFilesystem::fillUpTo(qint64 leave)
{
    // With 10 MiB free and 1 MiB to leave, the filler takes 9 MiB. If freeBytes() fails with -1,
    // the result is negative for any leave from 0 up, and the call returns false.
    const qint64 take = freeBytes() - leave;
    if (take <= 0)
        return take == 0;
    const FileDescriptor fd(
        ::open(QFile::encodeName(path() + u"/filler"_s).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // posix_fallocate reserves real blocks, which a merely extended, sparse file would not, and
    // returns the error number itself, so 0 is success.
    return fd.isOpen() && ::posix_fallocate(fd.get(), 0, take) == 0;
}

void ScratchFilesystem::releaseFiller()
{
    QFile::remove(path() + u"/filler"_s);
}

bool ScratchFilesystem::freeze()
{
    m_frozen = run(u"fsfreeze"_s, {u"-f"_s, path()});
    return m_frozen;
}

bool ScratchFilesystem::thaw()
{
    const bool ok = run(u"fsfreeze"_s, {u"-u"_s, path()});
    // After a failed thaw the flag stays set, so the destructor tries once more.
    if (ok)
        m_frozen = false;
    return ok;
}

bool ScratchFilesystem::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so a missing tool ends
    // up in m_problem too.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        m_problem = program + u": "_s + QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
    return ok;
}
