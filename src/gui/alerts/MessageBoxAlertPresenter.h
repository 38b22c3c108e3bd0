#pragma once
#include "display/AlertPresenter.h"

// Alerts as application-modal message boxes with one "OK" button, run with exec().
class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    void present(const QString &message, const QString &informative) override;
};
