#pragma once
#include <sys/resource.h>

// Stands in for a full disk: while alive, no file this process writes grows past `bytes`, and a
// write past the limit fails with EFBIG instead of raising SIGXFSZ. The limit is the whole
// process's, so the transfer thread meets it too. The old limit and signal handling come back
// on lift() or when dropped, also when a failed check leaves the test function early.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // False when the limit could not be set; the test should stop there.
    bool isSet() const { return m_set; }
    void lift();

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};
