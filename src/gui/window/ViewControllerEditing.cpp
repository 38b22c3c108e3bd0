// The queue's editing commands: move, select all, delete selected, delete completed.
#include "FileTableModel.h"
#include "ViewController.h"
#include "ui_ViewController.h"

#include "queue/QueueEditing.h"

#include <QItemSelection>
#include <QItemSelectionModel>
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
    if (m_queue->isDownloading())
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
    return QueueEditing::usableSelection(selectedRowsOf(ui->tableView), m_queue->datasources().size());
}

void ViewController::moveSelectedRows(int tag)
{
    // The buttons are disabled while downloading; the keyboard shortcuts obey the same rule.
    const qsizetype count = m_queue->datasources().size();
    if (m_queue->isDownloading() || count == 0)
        return;
    const QList<qsizetype> raw = selectedRowsOf(ui->tableView);
    if (raw.isEmpty())
        return;
    const QList<qsizetype> selection = QueueEditing::usableSelection(raw, count);
    const QueueEditing::MovePlan plan = QueueEditing::planMove(tag, count, selection);

    if (plan.changed()) {
        m_queue->reorder(plan.order);
        selectQueueRows(QueueEditing::newRowsOf(plan.order, selection));
    }
    m_queue->refresh(false);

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

void ViewController::deleteSelectedRows()
{
    if (m_queue->isDownloading())
        return;
    const QList<qsizetype> selection = selectedQueueRows();
    m_queue->removeEntries(selection);
    m_queue->refresh(false);
    // The row now at the first deleted row's place (else the last) is selected and current, so
    // the next key or Delete acts where the user was, never on row 0 by surprise.
    const qsizetype count = m_queue->datasources().size();
    if (!selection.isEmpty() && count > 0) {
        const qsizetype next = std::min(selection.front(), count - 1);
        selectQueueRows({next});
        if (QTableView *table = ui->tableView)
            table->scrollTo(table->model()->index(int(next), 0));
    }
}

void ViewController::deleteCompletedRows()
{
    if (m_queue->isDownloading() || m_queue->datasources().isEmpty())
        return;
    if (m_queue->removeCompleted())
        m_queue->refresh(false);
}
