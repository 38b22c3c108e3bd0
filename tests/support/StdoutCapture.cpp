/*
 * Points descriptor 1 at a temporary file and reads back from it, keeping a duplicate of the real
 * output. The C stream is flushed at each switch and before each read, since text still buffered
 * would land on the wrong side or be missed. clear() moves only the start offset, so the
 * destructor can still replay everything.
 */
#include "StdoutCapture.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    QByteArray name = QDir::tempPath().toLocal8Bit() + "/stdout-capture-XXXXXX";
    m_fileFd.reset(mkstemp(name.data()));
    if (!m_fileFd.isOpen())
        return;
    // The open descriptor keeps the file usable, and without a name nothing is left behind.
    unlink(name.constData());
    m_savedFd.reset(dup(STDOUT_FILENO));
    dup2(m_fileFd.get(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    if (m_savedFd.isOpen()) {
        dup2(m_savedFd.get(), STDOUT_FILENO);
        m_savedFd.reset();
        // Hand everything on, so a failure reported while capturing still reaches the log.
        m_offset = 0;
        const QByteArray all = bytes();
        std::fwrite(all.constData(), 1, size_t(all.size()), stdout);
        std::fflush(stdout);
    }
}

QByteArray StdoutCapture::bytes() const
{
    std::fflush(stdout);
    QByteArray result;
    if (!m_fileFd.isOpen())
        return result;
    char buffer[65536];
    off_t position = off_t(m_offset);
    for (;;) {
        // Descriptor 1 shares this file's position, and pread leaves it alone, so reading does not
        // move where the next output goes.
        const ssize_t n = pread(m_fileFd.get(), buffer, sizeof buffer, position);
        if (n <= 0)
            break;
        result.append(buffer, qsizetype(n));
        position += n;
    }
    return result;
}

QStringList StdoutCapture::lines() const
{
    QStringList result = text().split(u'\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

void StdoutCapture::clear()
{
    std::fflush(stdout);
    if (m_fileFd.isOpen())
        m_offset = lseek(m_fileFd.get(), 0, SEEK_END);
}
