/*
 * Lays a grey, centred label over the table's viewport and shows it while there are no rows. The
 * constructor connects the model's reset, insert, remove and layout signals to follow(), which
 * counts the rows afresh each time, and an event filter on the viewport refits the label when the
 * viewport is resized.
 */
#include "EmptyQueueHint.h"
#include "display/Texts.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>

using namespace Qt::StringLiterals;

EmptyQueueHint::EmptyQueueHint(QAbstractItemView *table)
    : QLabel(table->viewport())
    , m_table(table)
{
    setObjectName(u"emptyQueueHint"_s);
    setText(hintText());
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(110, 110, 110));
    setPalette(colours);
    setGeometry(table->viewport()->rect().adjusted(16, 8, -16, -8));
    table->viewport()->installEventFilter(this);
    // Connected once, to the model the table has at this moment; a model set later sends nothing
    // here.
    if (QAbstractItemModel *model = table->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &EmptyQueueHint::follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, &EmptyQueueHint::follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EmptyQueueHint::follow);
        connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyQueueHint::follow);
    }
    follow();
}

QString EmptyQueueHint::hintText()
{
    return Texts::emptyQueueHint();
}

void EmptyQueueHint::follow()
{
    const QAbstractItemModel *model = m_table->model();
    // A table without a model counts as empty.
    setVisible(!model || model->rowCount() == 0);
}

bool EmptyQueueHint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        setGeometry(m_table->viewport()->rect().adjusted(16, 8, -16, -8));
    // The resize is only observed: false lets the viewport handle it as well.
    return false;
}
