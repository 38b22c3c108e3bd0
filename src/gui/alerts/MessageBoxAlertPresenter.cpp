#include "MessageBoxAlertPresenter.h"

#include "MessageBoxLook.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

void setInformative(QMessageBox &box, const QString &informative)
{
    box.setInformativeText(informative);
    // The informative label is created on demand and does not follow setTextFormat.
    if (auto *label = box.findChild<QLabel *>(u"qt_msgbox_informativelabel"_s))
        label->setTextFormat(Qt::PlainText);
}

} // namespace

void MessageBoxAlertPresenter::present(const QString &message, const QString &informative)
{
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    QMessageBox box(parent);
    box.setObjectName(u"alert"_s);
    box.setWindowModality(Qt::ApplicationModal);
    // Alerts tell of a problem: the desktop theme's warning icon.
    box.setIcon(QMessageBox::Warning);
    // Texts from the service are shown as they are, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    setInformative(box, informative);
    QPushButton *ok = box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    MessageBoxLook::fit(&box);
    const QPointer<QMessageBox> outer = m_open;
    m_open = &box;
    box.exec();
    m_open = outer;
}

void MessageBoxAlertPresenter::update(const QString &informative)
{
    if (!m_open)
        return;
    setInformative(*m_open, informative);
    MessageBoxLook::fit(m_open);
    m_open->adjustSize();
}
