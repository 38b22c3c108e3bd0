#pragma once
#include "display/AlertPresenter.h"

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

private:
    QPointer<QWidget> m_parent;
};
