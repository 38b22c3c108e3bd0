#pragma once
#include "QueueTransfers.h"

#include <functional>

class ZubDownloader;

// The queue driver's transfers on the window's download manager, which may not exist yet (it
// is made when the view loads) or any more.
class DownloaderTransfers : public QueueTransfers
{
public:
    explicit DownloaderTransfers(std::function<ZubDownloader *()> downloader);
    void startDownload(const QUrl &address, const QString &identifier) override;
    void pauseDownload(const QString &identifier) override;

private:
    std::function<ZubDownloader *()> m_downloader;
};
