#pragma once
#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct TransferFailure;

// Every text the user reads, in one catalogue, each through tr() so that a translation can
// replace it. Lines on standard output are not user texts and stay where they are printed.
// The form's own texts go through the generated form's translate calls.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(Texts)

public:
    static QString applicationName();
    static QString sleepInhibitReason();

    // The table's column titles.
    static QString nameColumnTitle();
    static QString statusColumnTitle();
    static QString remainingColumnTitle();
    static QString sizeColumnTitle();

    // An entry's status cell.
    static QString statusComplete();
    static QString statusTransferring();
    static QString statusFailed();
    static QString statusWaiting();
    static QString retryPending(int secondsLeft);
    // The current row while the queue waits for the network to come back.
    static QString waitingForNetwork();
    // The time left when the rate cannot tell it.
    static QString remainingUnknown();
    // The time-left cell of a paused entry.
    static QString remainingPaused();

    // The start button, with its leading space.
    static QString startButtonDownload();
    static QString startButtonPause();
    static QString folderDialogTitle();
    // No file manager opens folders on this desktop.
    static QString folderOpenFailed();
    static QString noFileManager(const QString &folder);
    static QString emptyQueueHint();

    static QString confirmButton();
    static QString cancelButton();
    static QString confirmQuitMessage();
    static QString confirmQuitInformative();
    static QString updateTitle();
    static QString updateOffer();
    static QString updateAddressInvalid();

    // Alerts of the queue.
    static QString errorTitle();
    static QString downloadFailed();
    static QString checkNetwork();
    // The check before a start: the folder lacks the room the entry needs.
    static QString diskSpaceBeforeStart(const QString &folder, const QString &needed, const QString &free);
    // A write that failed because the disk filled up during the transfer.
    static QString diskFullWhileWriting();
    // A body of unknown length stopped before the download folder's disk ran low.
    static QString diskLowWhileWriting(const QString &fileTitle, const QString &folder);
    // The download folder went away during the transfer and could not be made again (or went twice).
    static QString downloadFolderLost(const QString &fileTitle, const QString &folder);
    static QString invalidDownloadAddress();
    static QString placingFailed(const QString &reason, const QString &target, const QString &stagedPath);
    // Why one file's transfer failed, in a few words, from the manager's reason.
    static QString failureReason(const TransferFailure &failure);
    static QString addressRequestFailedReason();
    static QString unknownFailureReason();
    static QString diskSpaceReason();
    static QString placingFailedReason();
    // The line an alert, a notification and a row's tooltip give a failed file.
    static QString fileFailureLine(const QString &title, const QString &reason);
    // The lines of failed files as an alert or notification lists them: the first few, then how
    // many more.
    static QString failedFileLines(const QStringList &lines);

    // Desktop notifications.
    static QString queueFinishedSummary();
    static QString queueFinishedBody(const QString &fileCount, const QString &folder);
    static QString queueStoppedSummary();
    static QString queueStoppedFallback();
    static QString openFolderAction();
    // A row's menu.
    static QString retryAction();
    static QString deleteAction();
};
