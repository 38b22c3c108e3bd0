#pragma once
#include <QString>

class AlertPresenter;

// The one kind of alert the client shows: a message, an informative text and one "OK" button.
// Without a presenter (the core links no widgets) an alert is printed as a line.
class Alerts
{
public:
    // Shows the alert now and returns when it is dismissed. GUI thread; called from another
    // thread it falls back to showAlertLater.
    static void showAlert(const QString &message, const QString &informative);
    // Shows the alert at a later turn of the GUI loop; returns at once. Any thread. Alerts
    // queued this way appear one after the other, never stacked inside each other.
    static void showAlertLater(const QString &message, const QString &informative);
    // An alert about one file's transfer, shown later like showAlertLater: the informative text
    // with `fileLine` (the file and why) below it. While such an alert is shown or waiting, a
    // later one joins it, one line per file, instead of stacking another alert.
    static void showFileAlertLater(const QString &message, const QString &informative, const QString &fileLine);

    // Not owned. The presenter must outlive every queued alert: reset it to nullptr before
    // destroying it. GUI thread only.
    static void setPresenter(AlertPresenter *presenter);
    static AlertPresenter *presenter();
};
