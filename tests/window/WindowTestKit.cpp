/*
 * Builds the surroundings for window tests: recorded alerts, queue entries made by hand, a quiet
 * window and a clean state on disk. A test calls cleanState() first, then creates the alert
 * recorder and the window, and reads the result through label(), bar() or the queue. Preferences
 * and folders are shared by the whole process, so anything left there reaches the next window.
 */
#include "WindowTestKit.h"

#include "TestFiles.h"
#include "download/ResumeStore.h"

#include "controls/ZubLevelIndicator.h"
#include "display/Alerts.h"
#include "download/ZubDownloader.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "shell/AppShell.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

// Being constructed is enough to receive the alerts, so it has to exist before the code that
// raises them runs.
RecordingAlertPresenter::RecordingAlertPresenter()
{
    Alerts::setPresenter(this);
}

RecordingAlertPresenter::~RecordingAlertPresenter()
{
    // Withdraws only itself; a presenter set later stays in place.
    if (Alerts::presenter() == this)
        Alerts::setPresenter(nullptr);
}

void RecordingAlertPresenter::present(const QString &message, const QString &informative)
{
    alerts.append({message, informative});
}

QString WindowTestKit::defaultItemTitle()
{
    return u"item"_s;
}

List::FileRef WindowTestKit::entry(const QString &fileName, double size, const QString &stats, const QString &fileTitle,
                                   const QString &itemTitle)
{
    auto file = std::make_shared<List::file>();
    file->file_name = fileName;
    file->vf_url = u"https://127.0.0.1:1/files/"_s + fileName;
    file->size = size;
    // The text form drops any fraction: 12.7 becomes "12".
    file->vf_size = QString::number(qint64(size));
    file->stats = stats;
    file->vf_title = fileTitle.isEmpty() ? fileName : fileTitle;
    file->vv_title = itemTitle;
    file->vm_idx = u"1001"_s;
    file->vv_idx = u"2002"_s;
    file->vf_idx = u"3001"_s;
    file->play_gubun = u"1"_s;
    return file;
}

std::unique_ptr<ViewController> WindowTestKit::window(int *terminateCount, int idleTimeoutSeconds)
{
    ViewController::Options options;
    options.loadBanner = false;
    options.downloader.idleTimeoutSeconds = idleTimeoutSeconds;
    // Retries after milliseconds, not seconds.
    options.driver.retryWaitsMs = {20, 80, 300};
    auto window = std::make_unique<ViewController>(options);
    // Keeps the bare pointer, so the counter must outlive the window. Null is allowed and counts
    // nothing.
    window->setTerminateHandler([terminateCount] {
        if (terminateCount)
            ++*terminateCount;
    });
    window->show();
    // Let the scheduled styling run.
    QCoreApplication::processEvents();
    return window;
}

void WindowTestKit::setQueue(ViewController &window, const QList<List::FileRef> &entries)
{
    window.queue().replaceEntries(entries);
    window.queue().refresh(false);
}

// Only the default download folder is emptied. With downloadPath forgotten, later windows fall
// back to it; a folder chosen by a test stays as it is.
void WindowTestKit::cleanState()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(u"savedResumeFileSizes"_s);
    defaults.remove(u"downloadPath"_s);
    defaults.sync();
    QDir(AppShell::defaultDownloadFolderPath()).removeRecursively();
    QDir(ResumeStore::folderPath()).removeRecursively();
    QDir(SearchPaths::cachesDirectory()).removeRecursively();
}

bool WindowTestKit::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return TestFiles::write(path, bytes);
}

QByteArray WindowTestKit::readFile(const QString &path)
{
    return TestFiles::read(path);
}

QString WindowTestKit::label(const ViewController &window, const char *objectName)
{
    const auto *widget = window.findChild<QLabel *>(QString::fromLatin1(objectName));
    return widget ? widget->text() : u"<missing>"_s;
}

// -1.0 stands for a bar that was not found.
double WindowTestKit::bar(const ViewController &window, const char *objectName)
{
    const auto *widget = window.findChild<ZubLevelIndicator *>(QString::fromLatin1(objectName));
    return widget ? widget->doubleValue() : -1.0;
}

// The condition is tested before the deadline, so it is tried at least once even with a time-out
// of 0, and one that already holds returns without a wait.
bool WindowTestKit::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
