#pragma once
#include <QString>

// Shows one alert with a single "OK" button and returns when the user has dismissed it.
// Called on the GUI thread only.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    virtual void present(const QString &message, const QString &informative) = 0;
    // The alert being presented now gets a new informative text (a file joined it). A presenter
    // that cannot change an alert on screen leaves it as it is.
    virtual void update(const QString &informative) { (void)informative; }
};
