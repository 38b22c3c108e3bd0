#include "PartialStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <mutex>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {
struct Claims
{
    std::mutex mutex;
    std::set<QString> paths;
};

Claims &claims()
{
    static Claims c;
    return c;
}

const QString PartialSuffix = u".part"_s;

QString stem(const QString &partialName)
{
    return partialName.left(partialName.size() - PartialSuffix.size());
}
}

PartialStore::PartialStore(QString directory)
    : directory_(QDir::cleanPath(QDir(directory).absolutePath()))
{
}

bool PartialStore::ensureDirectory(QString *error) const
{
    if (QDir().mkpath(directory_))
        return true;
    if (error)
        *error = u"Cannot create the folder '%1'"_s.arg(directory_);
    return false;
}

QString PartialStore::partialNameFor(const QString &description)
{
    const QByteArray digest = QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex()) + PartialSuffix;
}

QString PartialStore::uniquePartialNameFor(const QString &description)
{
    const QString base = stem(partialNameFor(description));
    return base + u'-' + QString::number(QRandomGenerator::global()->generate64(), 16) + PartialSuffix;
}

bool PartialStore::isValidPartialName(const QString &name)
{
    static const QRegularExpression pattern(u"\\A[0-9a-f]{40}(-[0-9a-f]{1,16})?\\.part\\z"_s);
    return pattern.match(name).hasMatch();
}

QString PartialStore::partialPath(const QString &partialName) const
{
    return directory_ + u'/' + partialName;
}

QString PartialStore::journalPath(const QString &partialName) const
{
    return directory_ + u'/' + stem(partialName) + u".journal"_s;
}

QString PartialStore::finishedPath(const QString &partialName) const
{
    return directory_ + u'/' + stem(partialName) + u".done"_s;
}

std::optional<ResumeData> PartialStore::readJournal(const QString &partialName) const
{
    QFile file(journalPath(partialName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto data = ResumeData::decode(file.read(64 * 1024));
    if (!data || data->partialName != partialName)
        return std::nullopt;
    return data;
}

bool PartialStore::writeJournal(const ResumeData &data) const
{
    QSaveFile file(journalPath(data.partialName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data.encode());
    return file.commit();
}

void PartialStore::removeJournal(const QString &partialName) const
{
    QFile::remove(journalPath(partialName));
}

void PartialStore::removeAll(const QString &partialName) const
{
    QFile::remove(partialPath(partialName));
    QFile::remove(journalPath(partialName));
}

void PartialStore::discard(const QString &description) const
{
    const QString base = stem(partialNameFor(description));
    const QDir dir(directory_);
    const QStringList names = dir.entryList({base + u"*.part"_s}, QDir::Files);
    for (const QString &name : names) {
        if (isValidPartialName(name) && !isClaimed(name))
            removeAll(name);
    }
    // Journals whose partial file is already gone, and bodies a crash left during hand-over.
    for (const QString &suffix : {u".journal"_s, u".done"_s}) {
        const QStringList leftovers = dir.entryList({base + u'*' + suffix}, QDir::Files);
        for (const QString &file : leftovers) {
            const QString name = file.left(file.size() - suffix.size()) + PartialSuffix;
            if (isValidPartialName(name) && !isClaimed(name))
                QFile::remove(dir.filePath(file));
        }
    }
}

bool PartialStore::claim(const QString &partialName) const
{
    Claims &c = claims();
    std::lock_guard lock(c.mutex);
    return c.paths.insert(partialPath(partialName)).second;
}

void PartialStore::release(const QString &partialName) const
{
    Claims &c = claims();
    std::lock_guard lock(c.mutex);
    c.paths.erase(partialPath(partialName));
}

bool PartialStore::isClaimed(const QString &partialName) const
{
    Claims &c = claims();
    std::lock_guard lock(c.mutex);
    return c.paths.count(partialPath(partialName)) > 0;
}
