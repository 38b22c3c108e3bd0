#include "ResumeStore.h"

#include "net/PartialStore.h"
#include "text/PlainInteger.h"

#include "platform/LineOutput.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFileWriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Longest file name most Linux filesystems accept, in bytes.
constexpr qsizetype maxFileNameBytes = 255;
// A blob of ours is a few hundred bytes; anything larger is not ours to read.
constexpr qint64 maxBlobBytes = 64 * 1024;
}

QString ResumeStore::sizeMapKey()
{
    return u"savedResumeFileSizes"_s;
}

QString ResumeStore::folderPath()
{
    const QString documents = SearchPaths::documentsDirectory();
    if (documents.isEmpty())
        return {};
    return documents + u"/resumedata/"_s;
}

QString ResumeStore::safeFileName(const QString &identifier)
{
    const QByteArray utf8 = identifier.toUtf8();
    const bool usable = !identifier.isEmpty() && identifier != u"." && identifier != u".." && !identifier.contains(u'/')
        && !identifier.contains(QChar(0)) && utf8.size() <= maxFileNameBytes;
    if (usable)
        return identifier;
    // Leading dot: cannot be produced by an ordinary file name from the service by accident,
    // and stays out of sight in the folder.
    return u".unsafe-id-"_s + QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex());
}

QString ResumeStore::filePath(const QString &identifier)
{
    const QString folder = folderPath();
    if (folder.isEmpty())
        return {};
    return folder + safeFileName(identifier);
}

void ResumeStore::save(const QString &identifier, const std::optional<QByteArray> &data)
{
    const QString path = filePath(identifier);
    if (path.isEmpty()) {
        LineOutput::printLine(u"Error: no documents folder for the resume data of '"_s + identifier + u"'.");
        return;
    }
    QFile existing(path);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!existing.remove()) {
            LineOutput::printLine(u"Error: could not remove the resume data at '"_s + path + u"': "_s
                                  + existing.errorString());
            return;
        }
    }
    if (!data)
        return;
    QString error;
    if (!WholeFileWriter::write(path, *data, &error))
        LineOutput::printLine(u"Error: could not write the resume data at '"_s + path + u"': "_s + error);
}

std::optional<QByteArray> ResumeStore::peek(const QString &identifier)
{
    const QString path = filePath(identifier);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return PartialStore::readCapped(path, maxBlobBytes);
}

std::optional<QByteArray> ResumeStore::take(const QString &identifier)
{
    const QString path = filePath(identifier);
    if (path.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return std::nullopt;
    // Never through a link, never more than a blob of ours can be.
    std::optional<QByteArray> bytes = PartialStore::readCapped(path, maxBlobBytes);
    if (!bytes) {
        LineOutput::printLine(u"Error: could not read the resume data at '"_s + path
                              + u"': not a regular file of at most 64 KiB"_s);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.remove()) {
        LineOutput::printLine(u"Error: could not remove the resume data at '"_s + path + u"': "_s + file.errorString());
        return std::nullopt;
    }
    return bytes;
}

void ResumeStore::setSavedSize(const QString &identifier, const std::optional<QString> &size)
{
    // Missing, or of another type: a new map is started.
    UserDefaults::standard().setTextMapEntry(sizeMapKey(), identifier, size);
}

std::optional<QString> ResumeStore::savedSize(const QString &identifier)
{
    // A value counts as the size map only when it is a map whose values are all texts.
    return UserDefaults::standard().textMapEntry(sizeMapKey(), identifier);
}

QVariantMap ResumeStore::savedSizes()
{
    return UserDefaults::standard().textMap(sizeMapKey());
}

qint64 ResumeStore::parseSize(const QString &text)
{
    return PlainInteger::parse(text).value_or(0);
}
