#include "ResumeData.h"

#include "PartialStore.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
const QByteArray Magic = QByteArrayLiteral("TORVANE-RESUME\n");
// 2 added the partial's folder; a blob of version 1 names a partial in the session's folder.
constexpr int Version = 2;

qint64 toCount(const QJsonValue &value, bool *ok)
{
    return value.toString().toLongLong(ok);
}
}

QByteArray ResumeData::encode() const
{
    QJsonObject object;
    object.insert(u"version"_s, Version);
    object.insert(u"url"_s, QString::fromUtf8(url.toEncoded()));
    object.insert(u"folder"_s, folder);
    object.insert(u"partial"_s, partialName);
    object.insert(u"bytes"_s, QString::number(bytesOnDisk));
    object.insert(u"total"_s, QString::number(totalLength));
    object.insert(u"etag"_s, QString::fromLatin1(etag));
    object.insert(u"lastModified"_s, QString::fromLatin1(lastModified));
    return Magic + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ResumeData> ResumeData::decode(const QByteArray &blob)
{
    if (!blob.startsWith(Magic))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(blob.mid(Magic.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const int version = object.value(u"version"_s).toInt();
    if (version != 1 && version != Version)
        return std::nullopt;
    ResumeData data;
    if (version >= 2)
        data.folder = object.value(u"folder"_s).toString();
    data.url = QUrl::fromEncoded(object.value(u"url"_s).toString().toUtf8(), QUrl::StrictMode);
    data.partialName = object.value(u"partial"_s).toString();
    bool bytesOk = false;
    bool totalOk = false;
    data.bytesOnDisk = toCount(object.value(u"bytes"_s), &bytesOk);
    data.totalLength = toCount(object.value(u"total"_s), &totalOk);
    data.etag = object.value(u"etag"_s).toString().toLatin1();
    data.lastModified = object.value(u"lastModified"_s).toString().toLatin1();
    // The partial name comes from a file others can edit: only a name of our own pattern is
    // accepted, so it can never point outside the work folder.
    // The folder too: only a partial folder of our own name, never an arbitrary place.
    if (!data.folder.isEmpty() && !PartialStore::isPartialFolderPath(data.folder))
        return std::nullopt;
    if (!data.url.isValid() || !PartialStore::isValidPartialName(data.partialName) || !bytesOk || !totalOk
        || data.bytesOnDisk < 0 || data.totalLength < -1
        || (data.totalLength >= 0 && data.bytesOnDisk > data.totalLength))
        return std::nullopt;
    return data;
}
