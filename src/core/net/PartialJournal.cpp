#include "PartialJournal.h"

#include "JournalRecord.h"

#include "platform/WholeFileWriter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeAt(int fd, const QByteArray &bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
}

bool PartialJournal::write(int folder, const QString &name, const QByteArray &payload)
{
    if (payload.size() > JournalRecord::maxPayload())
        return false;
    // Kept open for one journal of one folder: the job closes it whenever either changes.
    if (!m_fd.isOpen() || m_name != name) {
        bool written = false;
        if (!open(folder, name, payload, &written))
            return false;
        if (written)
            return true;
    }
    const QByteArray slot = JournalRecord::encode(payload, m_sequence + 1);
    if (!writeAt(m_fd.get(), slot, off_t(JournalRecord::slotFor(m_sequence + 1) * JournalRecord::SlotSize)))
        return false;
    ++m_sequence;
    return true;
}

bool PartialJournal::open(int folder, const QString &name, const QByteArray &payload, bool *written)
{
    close();
    const QByteArray native = QFile::encodeName(name);
    // Never through a link planted at the journal's name; O_NONBLOCK only against a FIFO there.
    FileDescriptor fd(::openat(folder, native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st
    {
    };
    if (fd.isOpen() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == JournalRecord::FileSize) {
        QByteArray contents(JournalRecord::FileSize, '\0');
        if (::pread(fd.get(), contents.data(), size_t(contents.size()), 0) == contents.size()) {
            const auto last = JournalRecord::latest(contents);
            m_sequence = last ? last->sequence : 0;
            ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            m_fd = std::move(fd);
            m_name = name;
            return true;
        }
    }
    fd.reset();
    // Missing, of the old form, or not ours: a whole new journal, its first record in place and
    // the second slot's space held (zeros, not a hole), in one step that leaves the old one
    // until it is done.
    QByteArray contents(JournalRecord::FileSize, '\0');
    contents.replace(JournalRecord::slotFor(1) * JournalRecord::SlotSize, JournalRecord::SlotSize,
                     JournalRecord::encode(payload, 1));
    if (!WholeFileWriter::writeAt(folder, name, contents))
        return false;
    *written = true;
    // Kept open for the next record; when it cannot be opened again, the next write tries anew.
    m_fd.reset(::openat(folder, native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (m_fd.isOpen()) {
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK);
        m_sequence = 1;
        m_name = name;
    }
    return true;
}

void PartialJournal::close()
{
    m_fd.reset();
    m_name.clear();
    m_sequence = 0;
}
