#pragma once
#include <QMap>
#include <QString>
#include <QVariantMap>

// The widget-free part of the application shell: launch values, the download-folder setting,
// the query parser and the names of the shell's notifications. GUI thread.
class AppShell
{
public:
    // Posted (no object) with the launch parameters of an accepted URL as user info; texts.
    static QString changeNotification();         // "ViewController.ChangeNotification"
    // Posted (no object, no user info) each time the last window was closed.
    static QString terminateViewNotification();  // "ViewController.TerminateViewNotification"

    // The user default "downloadPath" when it is a text (even an empty one), otherwise
    // defaultDownloadFolderPath(). Never stores anything.
    static QString downloadFolderPath();
    // The user's Downloads folder followed by "/torvanedownload/".
    static QString defaultDownloadFolderPath();

    // The short version string without its dots ("1.0.5" -> "105"), computed on first use and
    // kept for the process.
    static QString clientVersionNumber();
    static QString versionNumber(const QString &shortVersion);

    // The device identifier, read (or made) on first use and kept for the process.
    static QString deviceIdentifier();

    // Splits at every "&"; each piece splits once at "=" with empty parts omitted; pieces
    // with fewer than two parts are skipped; a later key replaces an earlier one.
    static QMap<QString, QString> parseQueryString(const QString &query);

    // The four parameters every request carries: "device_id", "version", "vrAgent",
    // "torvaneApp".
    static QVariantMap commonParameters(const QString &deviceIdentifier, const QString &version);

    // The launch steps: device identifier and version, the common request parameters
    // (replaced as a whole), and the default download folder stored when "downloadPath" holds
    // no text. Synchronous; waits on the credential store for at most its time limit.
    static void runLaunchSteps();
};
