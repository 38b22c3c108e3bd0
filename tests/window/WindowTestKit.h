#pragma once
#include "display/AlertPresenter.h"
#include "records/ListFile.h"
#include "window/ViewController.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// Records alerts instead of showing them, so a test sees each one and never blocks on it.
class RecordingAlertPresenter : public AlertPresenter
{
public:
    RecordingAlertPresenter();
    ~RecordingAlertPresenter() override;
    void present(const QString &message, const QString &informative) override;

    QList<QPair<QString, QString>> alerts;
};

// Shared steps of the window tests.
class WindowTestKit
{
public:
    // A queue entry as intake would leave it.
    static List::FileRef entry(const QString &fileName, double size, const QString &stats = {},
                               const QString &fileTitle = {}, const QString &itemTitle = defaultItemTitle());
    static QString defaultItemTitle();
    // A window without the web banner, shown offscreen. Its terminate handler only counts.
    static std::unique_ptr<ViewController> window(int *terminateCount = nullptr, int idleTimeoutSeconds = 10);
    // Puts entries in the queue the way the editing commands do (reload, then refresh).
    static void setQueue(ViewController &window, const QList<List::FileRef> &entries);
    // Forgets the download folder, the resume folder, staged files and the preferences.
    static void cleanState();
    // A file of `bytes` at `path` (folders created).
    static bool writeFile(const QString &path, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);
    // The text of a label outlet of the window.
    static QString label(const ViewController &window, const char *objectName);
    static double bar(const ViewController &window, const char *objectName);
    // Waits (processing events) until `done` holds; false after `timeoutMs`.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);
};
