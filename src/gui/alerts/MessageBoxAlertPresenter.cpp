#include "MessageBoxAlertPresenter.h"

#include "MessageBoxLook.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

void MessageBoxAlertPresenter::present(const QString &message, const QString &informative)
{
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("alert"));
    box.setWindowModality(Qt::ApplicationModal);
    // Alerts tell of a problem: the desktop theme's warning icon.
    box.setIcon(QMessageBox::Warning);
    // Texts from the service are shown as they are, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informative);
    // The informative label is created on demand and does not follow setTextFormat.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    MessageBoxLook::fit(&box);
    box.exec();
}
