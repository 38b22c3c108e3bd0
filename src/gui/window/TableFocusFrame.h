#pragma once
#include <QColor>
#include <QObject>

class QFrame;
class QWidget;

// The table's border, painted on the frame around it: 1 px grey (with a line of the table's
// white inside), and a 2 px ring in the focus colour while the table has keyboard focus. Both
// take the frame's 2 px margin, so the table never moves when focus comes or goes. Painted,
// not a style sheet: a style sheet would cut the table off from the window's palette.
class TableFocusFrame : public QObject
{
    Q_OBJECT

public:
    // Lives as long as `frame`; `table` lies inside it, 2 px in.
    TableFocusFrame(QFrame *frame, QWidget *table);

    static QColor borderColor() { return QColor(138, 138, 138); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint();

    QFrame *m_frame;
    QWidget *m_table;
};
