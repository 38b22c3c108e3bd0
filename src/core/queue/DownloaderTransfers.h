#pragma once
#include "QueueTransfers.h"

#include <functional>

class ZubDownloader;

// The queue driver's transfers on the window's download manager, which may not exist yet (it
// is made when the view loads) or any more. Partials go to the hidden folder of the download
// folder that `downloadFolder` answers at each start.
class DownloaderTransfers : public QueueTransfers
{
public:
    DownloaderTransfers(std::function<ZubDownloader *()> downloader, std::function<QString()> downloadFolder);
    void startDownload(const QUrl &address, const QString &identifier, qint64 announcedSize) override;
    void pauseDownload(const QString &identifier) override;

private:
    std::function<ZubDownloader *()> m_downloader;
    std::function<QString()> m_downloadFolder;
};
