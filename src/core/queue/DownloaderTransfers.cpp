#include "DownloaderTransfers.h"

#include "download/ZubDownloader.h"

DownloaderTransfers::DownloaderTransfers(std::function<ZubDownloader *()> downloader)
    : m_downloader(std::move(downloader))
{
}

void DownloaderTransfers::startDownload(const QUrl &address, const QString &identifier)
{
    if (ZubDownloader *downloader = m_downloader())
        downloader->startDownload(address, identifier);
}

void DownloaderTransfers::pauseDownload(const QString &identifier)
{
    if (ZubDownloader *downloader = m_downloader())
        downloader->pauseDownload(identifier);
}
