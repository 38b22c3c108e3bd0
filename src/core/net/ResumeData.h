#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What a transfer needs to continue later: the engine's own versioned blob. The same content
// is kept as the journal beside a running transfer's partial file.
struct ResumeData
{
    QUrl url;
    QString partialName;     // file name inside the session's work folder
    qint64 bytesOnDisk = 0;
    qint64 totalLength = -1; // -1: the server announced no length
    QByteArray etag;         // strong entity tag, empty when there is none
    QByteArray lastModified;

    // The If-Range value: the strong ETag, else Last-Modified; empty when neither is known.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }

    QByteArray encode() const;
    // Nothing for blobs of another format or version, or with unusable fields.
    static std::optional<ResumeData> decode(const QByteArray &blob);
};
