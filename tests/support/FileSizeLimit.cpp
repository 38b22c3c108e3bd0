/*
 * Lowers the process's soft RLIMIT_FSIZE and ignores SIGXFSZ, undoing both together, and only if
 * the limit was really applied.
 */
#include "FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        return;
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (m_oldHandler == SIG_ERR)
        return;
    rlimit limited = m_old;
    // Only the soft limit drops, so lift() can raise it again without privileges.
    limited.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    if (!m_set)
        std::signal(SIGXFSZ, m_oldHandler);
}

void FileSizeLimit::lift()
{
    if (!m_set)
        return;
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
    m_set = false;
}
