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
    m_fileFd = mkstemp(name.data());
    if (m_fileFd < 0)
        return;
    unlink(name.constData());
    m_savedFd = dup(STDOUT_FILENO);
    dup2(m_fileFd, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    if (m_savedFd >= 0) {
        dup2(m_savedFd, STDOUT_FILENO);
        close(m_savedFd);
        // Hand everything on, so a failure reported while capturing still reaches the log.
        m_offset = 0;
        const QByteArray all = bytes();
        std::fwrite(all.constData(), 1, size_t(all.size()), stdout);
        std::fflush(stdout);
    }
    if (m_fileFd >= 0)
        close(m_fileFd);
}

QByteArray StdoutCapture::bytes() const
{
    std::fflush(stdout);
    QByteArray result;
    if (m_fileFd < 0)
        return result;
    char buffer[65536];
    off_t position = off_t(m_offset);
    for (;;) {
        const ssize_t n = pread(m_fileFd, buffer, sizeof buffer, position);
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
    if (m_fileFd >= 0)
        m_offset = lseek(m_fileFd, 0, SEEK_END);
}
