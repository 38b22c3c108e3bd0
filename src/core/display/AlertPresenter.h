#pragma once
#include <QString>

// Shows one alert with a single "OK" button and returns when the user has dismissed it.
// Called on the GUI thread only.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    virtual void present(const QString &message, const QString &informative) = 0;
};
