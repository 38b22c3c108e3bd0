#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the GUI thread. Lock-free atomics are signal-safe.
std::atomic<int> writeEnd{-1};
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void onSignal(int signalNumber)
{
    if (requested.exchange(true)) {
        // The second: the user means it. The default action ends the process now.
        std::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = writeEnd.load();
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
        // A full pipe holds a request already.
    }
    errno = savedErrno;
}
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "torvane-downloader: no pipe for signals (%s); a signal ends the client at once\n",
                     std::strerror(errno));
        return;
    }
    m_readEnd.reset(ends[0]);
    writeEnd.store(ends[1]);
    requested.store(false);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the rest of the program need not expect EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (const int signalNumber : handledSignals)
        std::signal(signalNumber, SIG_DFL);
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void TerminationSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t got = 0;
    int last = 0;
    while ((got = ::read(m_readEnd.get(), bytes, sizeof(bytes))) > 0)
        last = bytes[got - 1];
    if (last != 0)
        emit quitRequested(last);
}
