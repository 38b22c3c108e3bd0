#include "FolderWatch.h"

#include <QDir>
#include <QFile>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

FolderWatch::FolderWatch(const QString &folder)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    QString level = QDir::cleanPath(folder);
    for (int i = 0; i < 3; ++i) {
        m_levels.append(level);
        level = QDir::cleanPath(level + u"/.."_qs);
    }
    watchWhatExists();
}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderWatch::watchWhatExists()
{
    // Watching a folder twice gives the same watch back: every level is simply asked again.
    for (const QString &level : std::as_const(m_levels))
        ::inotify_add_watch(m_fd, QFile::encodeName(level).constData(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
}

void FolderWatch::wait(int timeoutMs)
{
    if (m_fd < 0) {
        ::usleep(useconds_t(timeoutMs) * 1000);
        return;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) > 0) {
        char events[4096];
        while (::read(m_fd, events, sizeof events) > 0) {
        }
    }
    watchWhatExists();
}
