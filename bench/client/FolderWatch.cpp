/*
 * Sleeps in poll on one inotify descriptor until an entry appears in a folder or in either of the
 * two levels above it. The constructor fixes the three paths and adds their watches; each wait
 * adds them again as it ends, so a level created meanwhile is covered by the next wait.
 */
#include "FolderWatch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>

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

void FolderWatch::wait(int timeoutMs, const QString &awaited)
{
    // With no inotify descriptor the wait is a plain sleep for the whole timeout.
    if (m_fd < 0) {
        ::usleep(useconds_t(timeoutMs) * 1000);
        return;
    }
    const QByteArray name = QFile::encodeName(awaited);
    QDeadlineTimer deadline(timeoutMs);
    bool seen = false;
    while (!seen && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            break;
        alignas(inotify_event) char events[4096];
        ssize_t n = 0;
        // The descriptor is non-blocking, so this reads until the queue is empty and leaves no old
        // events to wake the next wait.
        while ((n = ::read(m_fd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                seen = seen || name.isEmpty() || (event->mask & IN_ISDIR) || (event->len > 0 && name == event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    watchWhatExists();
}
