#pragma once
#include <QByteArray>
#include <QString>

// Whole files for tests: written in one go (truncated first), read back whole.
namespace TestFiles {
// False when the file cannot be opened or not every byte was written.
bool write(const QString &path, const QByteArray &bytes);
// Empty when the file cannot be read.
QByteArray read(const QString &path);
}
