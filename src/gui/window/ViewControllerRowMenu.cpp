// A row's menu: try again, open its folder, delete.
#include "ViewController.h"
#include "ui_ViewController.h"

#include "display/Texts.h"
#include "queue/DownloadQueue.h"
#include "queue/QueueDriver.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

using namespace Qt::StringLiterals;

// Finds the entry under the position, or the current row's when nothing lies there, and opens a
// menu whose actions are enabled by the entry's state at that moment. Position is in viewport
// coordinates, as indexAt expects.
void ViewController::showRowMenu(const QPoint &position)
{
    QTableView *table = ui->tableView;
    if (!table || !table->selectionModel())
        return;
    QModelIndex index = table->indexAt(position);
    if (!index.isValid())
        index = table->currentIndex();
    // A row past the end gives a null entry, so the check below also covers a view that is ahead
    // of the queue.
    const List::FileRef entry = index.isValid() ? m_queue->datasources().value(index.row()) : List::FileRef();
    if (!entry)
        return;
    // The menu acts on the row it was opened on: a click beside the selection selects that row.
    if (!table->selectionModel()->isRowSelected(index.row(), {}))
        selectQueueRows({index.row()});

    auto *menu = new QMenu(this);
    menu->setObjectName(u"rowMenu"_s);
    // popup() returns at once, so the menu must outlive this method and frees itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool idle = !m_queue->isDownloading();
    const bool stopped = entry->status() == List::EntryStatus::Failed || entry->status() == List::EntryStatus::Paused;
    QAction *retry = menu->addAction(Texts::retryAction());
    retry->setEnabled(idle && stopped);
    QAction *folder = menu->addAction(Texts::openFolderAction());
    folder->setEnabled(entry->status() == List::EntryStatus::Complete);
    menu->addSeparator();
    QAction *remove = menu->addAction(Texts::deleteAction());
    remove->setEnabled(idle);

    // The entry, not the row: the queue may change while the menu is open.
    connect(retry, &QAction::triggered, this, [this, entry] {
        // Both tests are needed: the identifier finds where the entry is now, and the comparison
        // rejects another entry that has since taken the same file name.
        const qsizetype row = m_queue->rowForIdentifier(entry->file_name);
        if (row >= 0 && m_queue->datasources().value(row) == entry)
            m_queue->driver().retryEntry(row);
    });
    connect(folder, &QAction::triggered, this,
            [entry] { openFolder(QFileInfo(DownloadQueue::targetPath(*entry)).absolutePath()); });
    // Deletion goes by the selection, which is why the clicked row was selected above.
    connect(remove, &QAction::triggered, this, [this] { deleteSelectedRows(); });
    // A position that hits no row, as when the current row was used instead, would put the menu
    // away from its entry, so it opens at the centre of that row.
    const QRect rowRect = table->visualRect(index);
    const QPoint at = table->viewport()->rect().contains(position) && table->indexAt(position).isValid()
        ? position
        : rowRect.center();
    menu->popup(table->viewport()->mapToGlobal(at));
}
