#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

// Owns one open descriptor and closes it when dropped. A close that must report its failure
// (the last step of writing a file) is done by hand on release().
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    // Opens a file to read, never through a link planted at its name; O_NONBLOCK only so that
    // a FIFO put there cannot hang the open. Not open on failure, with errno set.
    static FileDescriptor openForReading(const char *path)
    {
        return FileDescriptor(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Reads until `size` bytes are in, the end of the file or an error, going on after an
    // interrupting signal; how many bytes came.
    size_t readUpTo(char *data, size_t size) const
    {
        size_t filled = 0;
        while (filled < size) {
            const ssize_t got = ::read(m_fd, data + filled, size - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += size_t(got);
        }
        return filled;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0 && m_fd != fd) {
            const int savedErrno = errno; // callers read errno of the open that made fd
            ::close(m_fd);
            errno = savedErrno;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
