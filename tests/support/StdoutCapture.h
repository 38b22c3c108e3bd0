#pragma once
#include "posix/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Captures the process's standard output (file descriptor 1) into a temporary file while
// alive, so a test can read the diagnostic lines written through LineOutput. Not nestable.
// On destruction the captured bytes are written to the real output, failures included.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written since construction (or the last clear()).
    QByteArray bytes() const;
    QString text() const { return QString::fromUtf8(bytes()); }
    QStringList lines() const;
    void clear();

private:
    FileDescriptor m_savedFd;
    FileDescriptor m_fileFd;
    qint64 m_offset = 0;
};
