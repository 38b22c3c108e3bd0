#pragma once
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small ext4 filesystem of its own for a test (an image file mounted through a loop device):
// a disk that really fills up (ENOSPC, also for a reservation) and that can be frozen, so that
// every write into it waits until it is thawed. Needs root and loop devices; isMounted() says
// whether it is there (the test skips otherwise). Thawed and unmounted when dropped.
class ScratchFilesystem
{
public:
    explicit ScratchFilesystem(qint64 bytes);
    ~ScratchFilesystem();
    ScratchFilesystem(const ScratchFilesystem &) = delete;
    ScratchFilesystem &operator=(const ScratchFilesystem &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it is not mounted.
    QString problem() const { return m_problem; }
    QString path() const;
    // Bytes still free on it.
    qint64 freeBytes() const;
    // Takes all but `leave` of the free bytes with a file of its own; false when it cannot.
    bool fillUpTo(qint64 leave);
    void releaseFiller();
    bool freeze();
    bool thaw();

private:
    bool run(const QString &program, const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_mounted = false;
    bool m_frozen = false;
    QString m_problem;
};
