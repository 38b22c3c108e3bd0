// Runs one download through ZubDownloader until it ends, or until the test kills the process.
// Usage: download_helper URL IDENTIFIER WORK_DIRECTORY
// Prints "PROGRESS <written>" for each report and "STATUS <status>" at the end.
#include "download/ZubDownloader.h"
#include "download/ResumeStore.h"
#include "platform/LineOutput.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
class PrintingDelegate final : public ZubDownloaderDelegate
{
public:
    void onDownloadProgress(const QString &, qint64, qint64 written, qint64) override
    {
        LineOutput::printLine(u"PROGRESS "_s + QString::number(written));
    }
    void onDownloadStatus(const QString &, const std::optional<QString> &, const QString &status,
                          const std::optional<TransferFailure> &) override
    {
        LineOutput::printLine(u"STATUS "_s + status);
        MainQueue::async([] { QCoreApplication::exit(0); });
    }
};
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        LineOutput::printLine(u"usage: download_helper URL IDENTIFIER WORK_DIRECTORY"_s);
        return 2;
    }
    QDir().mkpath(ResumeStore::folderPath());
    PrintingDelegate delegate;
    ZubDownloader::Options options;
    options.workDirectory = args[3];
    ZubDownloader downloader(&delegate, options);
    downloader.startDownload(QUrl(args[1]), args[2]);
    return app.exec();
}
