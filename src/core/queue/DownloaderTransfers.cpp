/*
 * Forwards the queue's start and pause requests to whatever manager the getter returns at that
 * moment, so no pointer to it is kept between calls.
 */
#include "DownloaderTransfers.h"

#include "download/ZubDownloader.h"

DownloaderTransfers::DownloaderTransfers(std::function<ZubDownloader *()> downloader,
                                         std::function<QString()> downloadFolder)
    : m_downloader(std::move(downloader))
    , m_downloadFolder(std::move(downloadFolder))
{
}

void DownloaderTransfers::startDownload(const QUrl &address, const QString &identifier, qint64 announcedSize)
{
    // With no manager the request is dropped without a report, and the folder getter is not
    // called.
    if (ZubDownloader *downloader = m_downloader())
        downloader->startDownload(address, identifier, ZubDownloader::partialFolderPath(m_downloadFolder()),
                                  announcedSize);
}

void DownloaderTransfers::pauseDownload(const QString &identifier)
{
    if (ZubDownloader *downloader = m_downloader())
        downloader->pauseDownload(identifier);
}
