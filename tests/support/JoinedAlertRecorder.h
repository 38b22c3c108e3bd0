#pragma once
#include "display/AlertPresenter.h"

#include <QStringList>

// Records each alert as "message | informative", for tests that compare whole alert texts.
class JoinedAlertRecorder : public AlertPresenter
{
public:
    void present(const QString &message, const QString &informative) override;
    QStringList alerts;
};
