#pragma once
#include "display/AlertPresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// Alerts as application-modal message boxes with one "OK" button, run with exec(), over the
// window they belong to.
class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    // The window the boxes are parented to and centred on; the active window while none is set
    // (or after it has gone).
    void setParentWindow(QWidget *window) { m_parent = window; }

    void present(const QString &message, const QString &informative) override;
    void update(const QString &informative) override;

private:
    QPointer<QWidget> m_parent;
    // The box being shown (it lives in present()'s frame).
    QPointer<QMessageBox> m_open;
};
