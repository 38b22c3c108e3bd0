#pragma once
#include <QLabel>

class QAbstractItemView;

// What an empty queue shows in the table's place: what the window is for, that a purchase on
// the web site opens here and where the files go. It lies over the table's rows, lets clicks
// through, and shows only while the table has no rows.
class EmptyQueueHint : public QLabel
{
    Q_OBJECT

public:
    // Shown over `table`'s rows, following its model (set it first).
    explicit EmptyQueueHint(QAbstractItemView *table);

    static QString hintText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QAbstractItemView *m_table;
};
