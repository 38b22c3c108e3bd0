#include "WholeFileWriter.h"

#include <QSaveFile>

bool WholeFileWriter::write(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when flushed (a full disk) would still be
    // committed, and the short file would replace the good one.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
    }
    return written;
}
