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
    // The folder the partial lies in: a hidden partial folder, or empty for the session's own
    // work folder (also what blobs of the first version mean).
    QString folder;
    QString partialName; // file name inside that folder
    qint64 bytesOnDisk = 0;
    qint64 totalLength = -1; // -1: the server announced no length
    QByteArray etag;         // strong entity tag, empty when there is none
    QByteArray lastModified;

    // The If-Range value: the strong ETag, else Last-Modified; empty when neither is known.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }

    QByteArray encode() const;
    // Nothing for blobs of another format or a later version, or with unusable fields.
    static std::optional<ResumeData> decode(const QByteArray &blob);
};
