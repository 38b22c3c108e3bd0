#pragma once
#include <QString>
#include <QStringList>

// Wakes its caller when an entry appears in a folder, or in one of its parents while the folder
// is not there yet: the benchmark's wait for placed files then takes no processor from the
// client it measures, as the wait for curl (a process that ends) takes none.
class FolderWatch
{
public:
    explicit FolderWatch(const QString &folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Returns once something may have changed in the folder, or after `timeoutMs`. With `awaited`,
    // only an entry of that name (or a folder of the path appearing) ends the wait early: the
    // files placed before it wake this thread for a moment only.
    void wait(int timeoutMs, const QString &awaited = QString());

private:
    void watchWhatExists();

    int m_fd = -1;
    QStringList m_levels; // the folder, its parent and grandparent
};
