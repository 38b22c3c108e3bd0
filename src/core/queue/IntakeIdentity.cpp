/*
 * Decides, for a record about to join the queue, whether its file is queued already, which
 * transfer identifier it gets and which path it will be placed at. The constructor reads the kept
 * state (settings maps and folder listings) once and indexes the queue; the queries then answer
 * mostly from those sets and touch the disk only for sizes, journals and possible targets. Indexes
 * that are seldom needed are filled on first use, even from const methods. Each entry that joins
 * the queue has to be reported through appended(), or a later record could be given the same
 * identifier or target.
 */
#include "IntakeIdentity.h"

#include "FileIdentifier.h"
#include "FolderDisk.h"
#include "KeptOwners.h"
#include "TargetName.h"
#include "download/FileUtility.h"
#include "download/ResumeStore.h"
#include "net/PartialStore.h"
#include "net/ResumeData.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Past this many taken numbers the name is left to the identifier (never a loop without end).
constexpr int maxNumber = 10000;

// Uses lstat, so a symbolic link gives no size, whatever it points to.
std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// True for a dangling link too, because lstat looks at the link itself.
bool exists(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// One listing up front replaces a file system look for each identifier asked about later.
QSet<QString> fileNamesIn(const QString &folder)
{
    QSet<QString> names;
    if (folder.isEmpty())
        return names;
    const QStringList listed = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : listed)
        names.insert(name);
    return names;
}

// The journal beside the identifier's own partial: a run that ended without a word left it.
QString journalName(const QString &identifier)
{
    return PartialStore::journalName(PartialStore::partialNameFor(identifier));
}

// Keeps the trailing slash, so folder plus name is a path again. Without a slash lastIndexOf gives
// -1 and the result is empty.
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}
}

IntakeIdentity::IntakeIdentity(const QList<List::FileRef> &queue, const QList<List::FileRef> &records,
                               const QString &partialFolder, TitleTarget titleTarget)
    : m_partialFolder(partialFolder)
    , m_titleTarget(std::move(titleTarget))
    , m_queue(queue)
    , m_records(records)
    , m_placed(KeptOwners::placedOwners())
    , m_savedSizes(ResumeStore::savedSizes())
    , m_unplaced(UserDefaults::standard().mapValue(FolderDisk::unplacedKey()))
    , m_owners(KeptOwners::ownerMap())
    , m_partialFolderNames(fileNamesIn(partialFolder))
    , m_resumeNames(fileNamesIn(ResumeStore::folderPath()))
{
    // Without any kept state no name needs a look for it (nor the derived name to be made first).
    m_anyKeptState = !m_savedSizes.isEmpty() || !m_unplaced.isEmpty() || !m_partialFolderNames.isEmpty()
        || !m_resumeNames.isEmpty();
    // Lets hasKeptState() skip making a staged name when nothing in the folder could match it.
    m_anyStagedName = std::any_of(m_partialFolderNames.cbegin(), m_partialFolderNames.cend(),
                                  &FileUtility::mayBeStagedFileName);
    const qsizetype entries = queue.size() + records.size();
    m_identifiers.reserve(entries);
    m_fileKeys.reserve(entries);
    m_names.reserve(entries);
    for (const List::FileRef &entry : queue) {
        if (!entry)
            continue;
        m_identifiers.insert(entry->file_name);
        if (!entry->vf_idx.isEmpty()) {
            m_fileKeys.insert({entry->vv_idx, entry->vf_idx});
        } else {
            // An entry without a file number is matched by its path against every record, so the
            // path goes into both sets. Paths of numbered entries reach m_pathsAll only through
            // knowAllPaths().
            const QString path = FileOwner::addressPathOf(entry->vf_url);
            m_pathsNoFile.insert(path);
            m_pathsAll.insert(path);
        }
        const QString title = m_titleTarget(*entry);
        const QString titleKey = m_keys.keyOf(title);
        const qsizetype cut = title.lastIndexOf(u'/') + 1;
        // Placed under its title's own name (the usual), its target is its title.
        if (entry->target_name.isEmpty() || QStringView(title).mid(cut) == entry->target_name) {
            // The two uses of a name are bits under one folded key: Title for the name a record
            // would have by itself, Target for the name an entry is placed at.
            m_names[titleKey] |= Title | Target;
        } else {
            m_names[titleKey] |= Title;
            // The target name replaces only the last part; the folder stays that of the title.
            m_names[m_keys.keyOf(title.left(cut) + entry->target_name)] |= Target;
        }
    }
}

// Parsing the address of every numbered entry is put off until a record without a file number
// asks. Paths appended before then wait in m_appendedPaths and are merged here; later ones go
// straight into the set.
void IntakeIdentity::knowAllPaths() const
{
    if (m_allPathsKnown)
        return;
    m_allPathsKnown = true;
    for (const List::FileRef &entry : std::as_const(m_queue)) {
        if (entry && !entry->vf_idx.isEmpty())
            m_pathsAll.insert(FileOwner::addressPathOf(entry->vf_url));
    }
    for (const QString &path : std::as_const(m_appendedPaths))
        m_pathsAll.insert(path);
    m_appendedPaths.clear();
}

// The titles of the whole list matter only once a numbered name is tried, which must not take the
// title of another record.
void IntakeIdentity::knowListTitles() const
{
    if (m_listTitlesKnown)
        return;
    m_listTitlesKnown = true;
    for (const List::FileRef &record : m_records) {
        if (record)
            m_names[m_keys.keyOf(m_titleTarget(*record))] |= Title;
    }
}

IntakeIdentity::Candidate IntakeIdentity::candidate(const List::file &record) const
{
    Candidate made{FileOwner::of(record), m_titleTarget(record), {}};
    made.titleKey = m_keys.keyOf(made.title);
    return made;
}

std::pair<QString, QString> IntakeIdentity::fileKey(const FileOwner &owner)
{
    return {owner.vvIdx, owner.vfIdx};
}

bool IntakeIdentity::isQueued(const List::file &record) const
{
    return isQueued(candidate(record).owner);
}

// Gives the answer FileOwner::isSameFile() would give against each queued entry, by set look-ups.
// Without a file number the path is compared with all queued paths; with one, only with paths of
// entries that have none, so two numbered files sharing a path stay distinct.
bool IntakeIdentity::isQueued(const FileOwner &owner) const
{
    if (owner.vfIdx.isEmpty()) {
        knowAllPaths();
        return m_pathsAll.contains(owner.addressPath);
    }
    return m_fileKeys.contains(fileKey(owner)) || m_pathsNoFile.contains(owner.addressPath);
}

// The settings maps are asked first because they need no name made from the identifier.
bool IntakeIdentity::hasKeptState(const QString &identifier) const
{
    // The file names are made only where there are names to find them among.
    if (m_savedSizes.contains(identifier) || m_unplaced.contains(identifier))
        return true;
    if (m_anyStagedName && m_partialFolderNames.contains(FileUtility::stagedFileName(identifier)))
        return true;
    if (!m_partialFolderNames.isEmpty() && m_partialFolderNames.contains(journalName(identifier)))
        return true;
    return !m_resumeNames.isEmpty() && m_resumeNames.contains(ResumeStore::safeFileName(identifier));
}

bool IntakeIdentity::keptStateBelongs(const QString &identifier, const List::file &record) const
{
    return keptStateBelongs(identifier, candidate(record).owner);
}

bool IntakeIdentity::keptStateBelongs(const QString &identifier, const FileOwner &owner) const
{
    if (const auto it = m_owners.constFind(identifier); it != m_owners.constEnd()) {
        // A text that does not decode counts as no owner and leaves the decision to the sizes
        // below.
        if (const std::optional<FileOwner> kept = FileOwner::decode(it->toString()))
            return kept->isSameFile(owner);
    }
    // Kept by a version that wrote no owner: it serves the file whose identifier it carries,
    // unless what it knows of the size says it is another file.
    if (owner.size <= 0)
        return true;
    // A staged file is a whole one, so its size has to equal the announced size exactly.
    if (m_partialFolderNames.contains(FileUtility::stagedFileName(identifier))) {
        const std::optional<qint64> staged = regularFileSize(
            QDir(m_partialFolder).filePath(FileUtility::stagedFileName(identifier)));
        if (staged && *staged != owner.size)
            return false;
    }
    if (m_resumeNames.contains(ResumeStore::safeFileName(identifier))) {
        const std::optional<QByteArray> blob = ResumeStore::peek(identifier);
        const std::optional<ResumeData> data = blob ? ResumeData::decode(*blob) : std::nullopt;
        // A negative total tells nothing about the file and is passed over; the journal below is
        // treated the same way.
        if (data && data->totalLength >= 0 && data->totalLength != owner.size)
            return false;
    }
    if (m_partialFolderNames.contains(journalName(identifier))) {
        const std::optional<ResumeData> journal =
            PartialStore(m_partialFolder).readJournal(PartialStore::partialNameFor(identifier));
        if (journal && journal->totalLength >= 0 && journal->totalLength != owner.size)
            return false;
    }
    if (const auto it = m_savedSizes.constFind(identifier); it != m_savedSizes.constEnd()) {
        // Only a larger saved size speaks against the file: with 100 bytes announced, 40 is
        // accepted and 101 is not.
        if (ResumeStore::parseSize(it->toString()) > owner.size)
            return false;
    }
    return true;
}

QString IntakeIdentity::identifierFor(const List::file &record) const
{
    return identifierFor(record, candidate(record).owner);
}

// Tries the derived name if this file's kept state lies under it, then the record's own name, then
// numbered forms of the derived name. A name is refused when a queued entry has it or when its
// kept state belongs to another file.
QString IntakeIdentity::identifierFor(const List::file &record, const FileOwner &owner) const
{
    const QString own = record.file_name;
    // Made at most once and only when needed: with no kept state and the own name free, it is
    // never built.
    std::optional<QString> madeDerived;
    const auto derivedName = [&]() -> const QString & {
        if (!madeDerived)
            madeDerived = FileIdentifier::derived(own, owner);
        return *madeDerived;
    };
    // Kept state under the derived name is looked for first: an identifier once derived stays.
    if (m_anyKeptState && !m_identifiers.contains(derivedName()) && hasKeptState(derivedName())
        && keptStateBelongs(derivedName(), owner))
        return derivedName();
    if (!m_identifiers.contains(own) && (!hasKeptState(own) || keptStateBelongs(own, owner)))
        return own;
    const QString &derived = derivedName();
    for (int n = 1; n <= maxNumber; ++n) {
        const QString candidate = TargetName::numbered(derived, n);
        if (!m_identifiers.contains(candidate) && (!hasKeptState(candidate) || keptStateBelongs(candidate, owner)))
            return candidate;
    }
    return derived;
}

QString IntakeIdentity::targetFor(const List::file &record) const
{
    return targetFor(candidate(record));
}

// Takes the title itself or the first numbered form, from 2 up, that is not in use and not
// recorded for another file. The result is not reserved until appended() is called with it.
QString IntakeIdentity::targetFor(const Candidate &known) const
{
    const QString &title = known.title;
    const FileOwner &owner = known.owner;
    QString folder;
    QString name;
    for (int n = 1; n <= maxNumber; ++n) {
        if (n == 2) {
            folder = folderOf(title);
            name = title.mid(folder.size());
        }
        const QString candidate = n == 1 ? title : folder + TargetName::numbered(name, n);
        const QString key = n == 1 ? known.titleKey : m_keys.keyOf(candidate);
        // Has to come before the look-up below, which from the second try on also heeds the Title
        // bits it adds.
        if (n == 2)
            knowListTitles();
        const int use = m_names.value(key);
        // For the title itself a Title bit is no obstacle, since it may come from this very record
        // in the list; only a Target bit is. A numbered name is refused for either.
        if ((use & Target) || (n > 1 && (use & Title)))
            continue;
        if (const auto placed = m_placed.constFind(key); placed != m_placed.constEnd()) {
            if (placed->isSameFile(owner)) {
                // Remembered with its key so that appended(), given this same path, need not fold
                // it again.
                m_lastTarget = candidate;
                m_lastTargetKey = key;
                return candidate; // its own file: downloaded again, it replaces it
            }
            continue;
        }
        // A file without a record (the settings of a run that ended at once may not have
        // reached the disk) is what it always was under the title itself: complete when of the
        // size, else replaced. Under a number of ours only one of the file's size is taken.
        if (n > 1 && exists(candidate) && regularFileSize(candidate) != owner.size)
            continue;
        m_lastTarget = candidate;
        m_lastTargetKey = key;
        return candidate;
    }
    // Reached once every numbered name up to the limit was refused; the item and file marks in the
    // derived name set it apart instead.
    folder = folderOf(title);
    return folder + FileIdentifier::derived(title.mid(folder.size()), owner);
}

void IntakeIdentity::appended(const List::file &entry, const QString &targetPath)
{
    appended(entry, candidate(entry).owner, targetPath);
}

// Keeps the indexes in step with the queue, so the next record finds this entry's identifier, file
// and target taken.
void IntakeIdentity::appended(const List::file &entry, const FileOwner &owner, const QString &targetPath)
{
    m_identifiers.insert(entry.file_name);
    if (!owner.vfIdx.isEmpty())
        m_fileKeys.insert(fileKey(owner));
    else
        m_pathsNoFile.insert(owner.addressPath);
    // Until knowAllPaths() has run the path is only noted, as the full set may never be asked for.
    if (m_allPathsKnown)
        m_pathsAll.insert(owner.addressPath);
    else
        m_appendedPaths.append(owner.addressPath);
    m_names[targetPath == m_lastTarget ? m_lastTargetKey : m_keys.keyOf(targetPath)] |= Target;
}

// Removes the owner records that neither a queued entry nor any kept state uses. It belongs after
// the appended() calls: an identifier not yet reported and without kept state would lose its
// record.
void IntakeIdentity::pruneOwners() const
{
    for (auto it = m_owners.cbegin(); it != m_owners.cend(); ++it) {
        if (!m_identifiers.contains(it.key()) && !hasKeptState(it.key()))
            KeptOwners::removeOwner(it.key());
    }
}
