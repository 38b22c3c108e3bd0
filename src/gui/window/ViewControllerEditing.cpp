// The queue's editing commands: move, select all, delete selected, delete completed.
#include "FileTableModel.h"
#include "ViewController.h"
#include "ui_ViewController.h"

#include "download/ZubDownloader.h"
#include "queue/QueueDriver.h"
#include "queue/QueueEditing.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

namespace {

// The rows that hold at least one selected cell, in no particular order. Read from the
// selection's ranges: asking the model row by row is quadratic with a scattered selection.
QList<qsizetype> selectedRowsOf(const QTableView *table)
{
    QList<qsizetype> rows;
    if (!table || !table->selectionModel())
        return rows;
    const QItemSelection selection = table->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    return rows;
}

} // namespace

void ViewController::onClickedChangeListPosButton(int tag)
{
    moveSelectedRows(tag);
}

void ViewController::onClickedAllSelectButton()
{
    if (isDownloading())
        return;
    if (QTableView *table = ui->tableView)
        table->selectAll();
}

void ViewController::onClickedDeleteButton()
{
    deleteSelectedRows();
}

void ViewController::onClickedDeleteForCompleteButton()
{
    deleteCompletedRows();
}

QList<qsizetype> ViewController::selectedQueueRows() const
{
    return QueueEditing::usableSelection(selectedRowsOf(ui->tableView), datasources.size());
}

void ViewController::moveSelectedRows(int tag)
{
    // The buttons are disabled while downloading; the keyboard shortcuts obey the same rule.
    if (isDownloading() || datasources.isEmpty())
        return;
    const QList<qsizetype> raw = selectedRowsOf(ui->tableView);
    if (raw.isEmpty())
        return;
    const QList<qsizetype> selection = QueueEditing::usableSelection(raw, datasources.size());
    const QueueEditing::MovePlan plan = QueueEditing::planMove(tag, datasources.size(), selection);

    if (plan.changed()) {
        QueueEditing::applyOrder(datasources, plan.order);
        reloadTable();
        selectQueueRows(QueueEditing::newRowsOf(plan.order, selection));
    }
    refreshStatus(false);

    if (QTableView *table = ui->tableView) {
        if (plan.scrollTarget >= 0 && plan.scrollTarget < table->model()->rowCount())
            table->scrollTo(table->model()->index(int(plan.scrollTarget), 0));
    }
}

void ViewController::selectQueueRows(QList<qsizetype> rows)
{
    QTableView *table = ui->tableView;
    if (!table || !table->selectionModel())
        return;
    std::sort(rows.begin(), rows.end());
    // One range per run of neighbouring rows: the moved entries stay selected, as they do
    // when a table moves its rows itself.
    QItemSelection selection;
    const int lastColumn = table->model()->columnCount() - 1;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        if (rows[i] >= 0)
            selection.select(table->model()->index(int(rows[i]), 0), table->model()->index(int(rows[end]), lastColumn));
        i = end + 1;
    }
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty() && rows.front() >= 0)
        table->selectionModel()->setCurrentIndex(table->model()->index(int(rows.front()), 0),
                                                 QItemSelectionModel::NoUpdate);
}

void ViewController::removeResumeState(qsizetype row, const QVariantMap *savedSizes)
{
    const QString identifier = datasources[row]->file_name;
    // The session's own partial, journal and staged file: without this a file queued again
    // later would continue from them instead of starting over. Before the resume data goes:
    // it names the folder they are in.
    if (downloader)
        downloader->discardPartial(identifier, ZubDownloader::partialFolderPath(downloadFolder()));
    // Removes the file when there is one; a failure is printed and the command goes on.
    ZubDownloader::saveResumeData(identifier, std::nullopt);
    // Each removal is a settings write; most deleted entries never had a size entry.
    const bool hasSize = savedSizes ? savedSizes->contains(identifier)
                                    : ZubDownloader::savedResumeFileSize(identifier).has_value();
    if (hasSize)
        ZubDownloader::setSavedResumeFileSize(identifier, std::nullopt);
    // What the driver kept of the entry (a staged file that could not be placed) goes too.
    m_driver->entryRemoved(identifier);

    // A transfer that was paused but has not reported yet still writes its resume data on the
    // transfer thread. Remove it once the report is handled (the data is written by then).
    if (m_driver->transferIdentifier() == identifier) {
        QPointer<ViewController> self(this);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(this, &ViewController::downloadStatusHandled, this,
                              [self, identifier, connection](const QString &reported, const QString &) {
                                  if (!self || reported != identifier)
                                      return;
                                  QObject::disconnect(*connection);
                                  if (self->downloader)
                                      self->downloader->discardPartial(
                                          identifier, ZubDownloader::partialFolderPath(downloadFolder()));
                                  ZubDownloader::saveResumeData(identifier, std::nullopt);
                                  ZubDownloader::setSavedResumeFileSize(identifier, std::nullopt);
                              });
    }
}

void ViewController::deleteSelectedRows()
{
    if (isDownloading())
        return;
    const QList<qsizetype> selection = selectedQueueRows();
    // One read of the size map for the whole command, not one per entry.
    const QVariantMap savedSizes = savedSizeMap();
    for (qsizetype row : selection)
        removeResumeState(row, &savedSizes);
    QueueEditing::removeRows(datasources, selection);
    reloadTable();
    refreshStatus(false);
    // The row now at the first deleted row's place (else the last) is selected and current, so
    // the next key or Delete acts where the user was, never on row 0 by surprise.
    if (!selection.isEmpty() && !datasources.isEmpty()) {
        const qsizetype next = std::min(selection.front(), datasources.size() - 1);
        selectQueueRows({next});
        if (QTableView *table = ui->tableView)
            table->scrollTo(table->model()->index(int(next), 0));
    }
}

void ViewController::deleteCompletedRows()
{
    if (isDownloading() || datasources.isEmpty())
        return;
    const QList<qsizetype> completed = QueueEditing::rowsWhere(
        datasources, [](const List::FileRef &entry) { return entry && entry->stats == QueueDriver::statsComplete(); });
    if (completed.isEmpty())
        return;
    // Completed entries have no resume state, and their placed files stay where they are.
    QueueEditing::removeRows(datasources, completed);
    reloadTable();
    refreshStatus(false);
}
