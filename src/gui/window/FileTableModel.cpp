/*
 * Answers the view straight from the window's queue, read through a pointer, and from a side table
 * of cells holding each entry's last progress report and remaining time. The setters change those
 * cells and mark rows dirty; data() sees the change at once, while a timer later runs
 * flushRepaints() to tell the view. Cells are keyed by entry and not by row, so they stay with
 * their file when the queue is reordered. Nothing here watches the queue: whoever changes it must
 * call reload() or rowsAppended() afterwards.
 */
#include "FileTableModel.h"

#include "controls/FilelistStatsDelegate.h"

#include "display/DisplayFormats.h"
#include "display/Texts.h"

using namespace Qt::StringLiterals;

// The delegate reads the model's data under its own role numbers: they must agree.
static_assert(int(FileTableModel::FileRole) == int(FilelistStatsDelegate::FileRole));
static_assert(int(FileTableModel::ProgressRole) == int(FilelistStatsDelegate::ProgressRole));

QString FileTableModel::nameColumn()
{
    return u"filenamecell"_s;
}

QString FileTableModel::statsColumn()
{
    return u"filestatscell"_s;
}

QString FileTableModel::remainColumn()
{
    return u"fileremaincell"_s;
}

QString FileTableModel::sizeColumn()
{
    return u"filesizecell"_s;
}

QString FileTableModel::idleRemainingText()
{
    return u"00:00:00"_s;
}

FileTableModel::FileTableModel(const QList<List::FileRef> *entries, QObject *parent)
    : QAbstractTableModel(parent)
    , m_entries(entries)
{
    setColumnIdentifiers({nameColumn(), statsColumn(), remainColumn(), sizeColumn()});
    m_repaintTimer.setSingleShot(true);
    // One repaint per interval at most: a purchase changes rows several times per file.
    m_repaintTimer.setInterval(repaintIntervalMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &FileTableModel::flushRepaints);
}

void FileTableModel::setColumnIdentifiers(const QStringList &identifiers)
{
    // A reset, because the number of columns may change. The two positions are cached for
    // flushRepaints() and remainingText(); an identifier missing from the list gives -1, which
    // both of them allow for.
    beginResetModel();
    m_columns = identifiers;
    m_statsColumn = int(m_columns.indexOf(statsColumn()));
    m_remainColumn = int(m_columns.indexOf(remainColumn()));
    endResetModel();
}

QString FileTableModel::columnIdentifier(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : QString();
}

int FileTableModel::columnOf(const QString &identifier) const
{
    return int(m_columns.indexOf(identifier));
}

int FileTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_entries ? 0 : int(m_entries->size());
}

int FileTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Null for a missing queue or a row outside it. The setters rely on this to ignore a report for a
// row that does not exist.
const List::file *FileTableModel::entryAt(qsizetype row) const
{
    if (!m_entries || row < 0 || row >= m_entries->size())
        return nullptr;
    return (*m_entries)[row].get();
}

QVariant FileTableModel::data(const QModelIndex &index, int role) const
{
    const List::file *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return {};
    if (role == IdentifierRole)
        return entry->file_name;
    const QString column = columnIdentifier(index.column());
    const auto cells = m_cells.constFind(entry);

    if (column == nameColumn()) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return entry->vf_title;
    } else if (column == statsColumn()) {
        switch (role) {
        case FileRole:
            return QVariant::fromValue((*m_entries)[index.row()]);
        case ProgressRole:
            // Always given, so the delegate never reads the saved sizes from the settings.
            return QVariant::fromValue(statusDisplay(index.row()));
        case Qt::DisplayRole:
            return statusDisplay(index.row()).text;
        case Qt::ToolTipRole:
            // A failed or stopped row says why.
            if (m_failure && entry->status() != List::EntryStatus::Complete
                && entry->status() != List::EntryStatus::Transferring) {
                if (const QString reason = m_failure(entry->file_name); !reason.isEmpty())
                    return reason;
            }
            break;
        default:
            break;
        }
    } else if (column == remainColumn()) {
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        if (role != Qt::DisplayRole)
            return {};
        // A remaining time can be kept without a live report. A paused entry holding 00:01:10
        // shows the paused text, and the 00:01:10 appears again once setLiveStatus() gives the row
        // a report.
        const bool shown = cells != m_cells.constEnd();
        // A paused row says so, unless a report or a retry's countdown shows it live.
        if (entry->status() == List::EntryStatus::Paused && !(shown && cells->live))
            return Texts::remainingPaused();
        return shown && cells->remaining ? *cells->remaining : idleRemainingText();
    } else if (column == sizeColumn()) {
        if (role == Qt::DisplayRole)
            return DisplayFormats::sizeText(float(entry->size));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString column = columnIdentifier(section);
    if (column == nameColumn())
        return Texts::nameColumnTitle();
    if (column == statsColumn())
        return Texts::statusColumnTitle();
    if (column == remainColumn())
        return Texts::remainingColumnTitle();
    if (column == sizeColumn())
        return Texts::sizeColumnTitle();
    return {};
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void FileTableModel::reload()
{
    beginResetModel();
    // Done inside the reset, so the view asks again only after the old progress is gone.
    dropShownProgress();
    // The reset repaints every row itself.
    m_allDirty = false;
    m_repaintTimer.stop();
    endResetModel();
}

void FileTableModel::refreshAll()
{
    dropShownProgress();
    m_allDirty = true;
    if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

// Collects the entries whose cells are about to change, drops the progress, then finds their rows
// in one walk over the queue. With two such entries at rows 0 and 4, the walk ends after row 4 and
// only those two rows are marked.
void FileTableModel::refreshPlaced(const List::FileRef &entry)
{
    // A repaint of the whole table is already waiting, so picking out rows would gain nothing.
    if (m_allDirty)
        return refreshAll();
    // What dropShownProgress() changes: cells of entries still in the queue.
    QSet<const List::file *> changed;
    if (entry)
        changed.insert(entry.get());
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (it->entry && it->entry.use_count() > 1)
            changed.insert(it.key());
    }
    // dropShownProgress() clears the dirty rows, but rows marked earlier, for instance by
    // refreshRow(), are still owed their repaint. They are set aside here and put back after it.
    const QSet<qsizetype> waiting = m_dirtyRows;
    dropShownProgress();
    m_dirtyRows = waiting;
    for (qsizetype row = 0; row < rowCount() && !changed.isEmpty(); ++row) {
        if (changed.remove((*m_entries)[row].get()))
            markDirty(row);
    }
}

void FileTableModel::rowsAppended(qsizetype previousCount)
{
    // The queue already holds the new rows at this point, so the range comes from the old count:
    // growing from 3 to 5 entries announces rows 3 to 4. If nothing was added, the existing rows
    // are still refreshed.
    const qsizetype count = m_entries ? m_entries->size() : 0;
    if (count > previousCount) {
        beginInsertRows({}, int(previousCount), int(count - 1));
        endInsertRows();
    }
    refreshAll();
}

void FileTableModel::dropShownProgress()
{
    // Only paused rows keep a remaining time; states of entries that left the queue go
    // (nobody else holds them any more).
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        Cells &cells = it.value();
        cells.live.reset();
        if (cells.entry && cells.entry->status() != List::EntryStatus::Paused)
            cells.remaining.reset();
        // With the live report gone, a cell without a remaining time has nothing left to show. A
        // transferring entry with 00:00:12 loses its time and its cell; a paused one keeps both,
        // as long as something besides this cell holds the entry.
        if (!cells.remaining || !cells.entry || cells.entry.use_count() <= 1)
            it = m_cells.erase(it);
        else
            ++it;
    }
    // The callers either repaint everything or put the waiting rows back themselves.
    m_dirtyRows.clear();
}

// The row must exist; callers check entryAt() first. The cell holds a reference to its entry, so
// the address used as key cannot pass to a new object while the cell is there. Use the result at
// once: the next insertion into m_cells may move it.
FileTableModel::Cells &FileTableModel::cellsFor(qsizetype row)
{
    const List::FileRef &entry = (*m_entries)[row];
    Cells &cells = m_cells[entry.get()];
    if (!cells.entry)
        cells.entry = entry;
    return cells;
}

void FileTableModel::refreshRow(qsizetype row)
{
    if (!entryAt(row))
        return;
    // find() and not cellsFor(), so that a row without cells does not gain an empty one. The
    // remaining time stays as it was.
    const auto it = m_cells.find((*m_entries)[row].get());
    if (it != m_cells.end())
        it->live.reset();
    markDirty(row);
}

void FileTableModel::setLiveStatus(qsizetype row, const QString &text, double barValue)
{
    if (!entryAt(row))
        return;
    FileStatsDisplay display;
    display.text = text;
    display.barValue = barValue;
    cellsFor(row).live = display;
    markDirty(row);
}

void FileTableModel::setRemainingText(qsizetype row, const QString &text)
{
    if (!entryAt(row))
        return;
    cellsFor(row).remaining = text;
    markDirty(row);
}

QString FileTableModel::remainingText(qsizetype row) const
{
    // Goes through data() so that the paused and idle texts come out just as the cell shows them.
    // Without a remaining-time column the index is invalid and the text is empty.
    return data(index(int(row), m_remainColumn)).toString();
}

FileStatsDisplay FileTableModel::statusDisplay(qsizetype row) const
{
    const List::file *entry = entryAt(row);
    if (!entry)
        return {};
    const auto cells = m_cells.constFind(entry);
    // A live report wins over the entry's own status and saved size until refreshRow() or a wider
    // refresh drops it.
    if (cells != m_cells.constEnd() && cells->live)
        return *cells->live;
    return FileStatsDisplay::forFile(*entry, savedSizeOf(*entry));
}

void FileTableModel::setSavedSizeLookup(SavedSizeLookup lookup)
{
    m_savedSize = std::move(lookup);
}

void FileTableModel::setFailureLookup(FailureLookup lookup)
{
    m_failure = std::move(lookup);
}

std::optional<QString> FileTableModel::savedSizeOf(const List::file &entry) const
{
    return m_savedSize ? m_savedSize(entry.file_name) : std::nullopt;
}

void FileTableModel::markDirty(qsizetype row)
{
    if (!m_allDirty)
        m_dirtyRows.insert(row);
    // A running timer is left alone, since restarting it would let a steady stream of reports put
    // the repaint off without end. Changes at 0, 10 and 30 ms share the one due at 40 ms.
    if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

void FileTableModel::flushRepaints()
{
    // The timer is stopped and both marks are taken before a signal goes out. A row marked by a
    // slot during the loop then starts a new interval instead of being lost.
    m_repaintTimer.stop();
    const QSet<qsizetype> rows = std::exchange(m_dirtyRows, {});
    if (std::exchange(m_allDirty, false)) {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    // One span covers both changing columns: status at 1 and remaining time at 2 repaint columns 1
    // to 2. With status missing (-1) the span widens to 0 to 2; with both missing, last is -1 and
    // nothing is sent.
    const int first = std::min(m_statsColumn < 0 ? 0 : m_statsColumn, m_remainColumn < 0 ? 0 : m_remainColumn);
    const int last = std::max(m_statsColumn, m_remainColumn);
    for (qsizetype row : rows) {
        // The queue may have become shorter since the row was marked.
        if (row < rowCount() && last >= 0)
            emit dataChanged(index(int(row), first), index(int(row), last));
    }
}
