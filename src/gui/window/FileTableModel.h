#pragma once
#include "display/FileStatsDisplay.h"
#include "records/ListFile.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

// The file table over the window's queue: one row per entry, no widget per row (the status
// column is painted by FilelistStatsDelegate). Columns are told apart by their identifiers
// ("filenamecell", "filestatscell", "fileremaincell", "filesizecell"), taken from the form.
//
// data() always answers the current state at once; only the repaint notifications (dataChanged)
// are collected (changed rows, or the whole table) and sent by one single-shot timer, at most
// once per repaintIntervalMs. GUI thread only.
class FileTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        FileRole = Qt::UserRole + 1, // List::FileRef of the row (FilelistStatsDelegate::FileRole)
        ProgressRole,                // FileStatsDisplay of a running transfer's last report
        IdentifierRole = Qt::UserRole + 20,
    };

    static QString nameColumn();
    static QString statsColumn();
    static QString remainColumn();
    static QString sizeColumn();
    static QString idleRemainingText();
    static constexpr int repaintIntervalMs = 40;

    // `entries` is the window's queue; it must outlive the model.
    explicit FileTableModel(const QList<List::FileRef> *entries, QObject *parent = nullptr);

    void setColumnIdentifiers(const QStringList &identifiers);
    QString columnIdentifier(int column) const;
    int columnOf(const QString &identifier) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Every row shows its entry again: progress shown in status cells is dropped, remaining
    // times go back to 00:00:00 except for paused entries, which keep what they showed.
    // reload() resets the model (for any change of the queue: the selection goes);
    // refreshAll() repaints the same rows (the queue's rows did not change; the selection stays);
    // rowsAppended() does the same after rows were appended at the end.
    void reload();
    void refreshAll();
    void rowsAppended(qsizetype previousCount);
    // The row's status cell shows its entry again.
    void refreshRow(qsizetype row);
    // A file was placed: as refreshAll() for the rows it changes (the placed entry's and those
    // that showed progress); the other rows do not repaint.
    void refreshPlaced(const List::FileRef &entry);
    // A progress report for a row: status cell and remaining-time cell.
    void setLiveStatus(qsizetype row, const QString &text, double barValue);
    void setRemainingText(qsizetype row, const QString &text);
    // Where the status cells read an entry's saved size (by its file_name; none when absent).
    // Called while painting: it must answer from memory.
    using SavedSizeLookup = std::function<std::optional<QString>(const QString &identifier)>;
    void setSavedSizeLookup(SavedSizeLookup lookup);
    // Why an entry's last attempt failed for good (empty: it did not); the status cell's tooltip.
    using FailureLookup = std::function<QString(const QString &identifier)>;
    void setFailureLookup(FailureLookup lookup);

    // What the cells show (tests).
    QString remainingText(qsizetype row) const;
    FileStatsDisplay statusDisplay(qsizetype row) const;

    // Sends the collected repaints now instead of when the repaint timer fires (for a view that
    // must show the rows at once, e.g. before it is grabbed).
    void flushRepaints();

private:
    struct Cells
    {
        List::FileRef entry;                  // keeps the key's object alive
        std::optional<FileStatsDisplay> live; // the status cell's last progress report
        std::optional<QString> remaining;     // the remaining-time cell, when not idle
    };

    const List::file *entryAt(qsizetype row) const;
    Cells &cellsFor(qsizetype row);
    void markDirty(qsizetype row);
    void dropShownProgress();

    std::optional<QString> savedSizeOf(const List::file &entry) const;

    const QList<List::FileRef> *m_entries;
    SavedSizeLookup m_savedSize;
    FailureLookup m_failure;
    QStringList m_columns;
    int m_statsColumn = -1;
    int m_remainColumn = -1;
    QHash<const List::file *, Cells> m_cells;
    QSet<qsizetype> m_dirtyRows;
    bool m_allDirty = false; // refreshAll() is waiting: every cell repaints
    QTimer m_repaintTimer;
};
