/*
 * Builds, compares and serialises the record that ties kept state to a purchased file. A list
 * record gives the numbers, the decoded path and the size; encode() writes them as compact JSON,
 * and decode() checks version, field types and values before it returns an owner, so damaged
 * settings give none instead of a wrong one. Comparing with isSameFile() leaves size and validator
 * out, unlike operator==.
 */
#include "FileOwner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
constexpr int Version = 1;
// A record of ours is a few hundred bytes; settings others can edit may hold anything.
constexpr qsizetype maxTextSize = 16 * 1024;
}

FileOwner FileOwner::of(const List::file &record)
{
    FileOwner owner;
    owner.vvIdx = record.vv_idx;
    owner.vfIdx = record.vf_idx;
    owner.addressPath = addressPathOf(record.vf_url);
    // A value past the range of qint64 (about 9.22e18) could not be converted, so sizes from
    // 9.0e18 up become 0, as do negative ones.
    owner.size = record.size > 0 && record.size < 9.0e18 ? qint64(record.size) : 0;
    return owner;
}

QString FileOwner::addressPathOf(const QString &address)
{
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid())
        return {};
    return url.path(QUrl::FullyDecoded);
}

QString FileOwner::lastComponentOf(const QString &addressPath)
{
    QStringView path(addressPath);
    // "/a/b.zip//" gives "b.zip". A lone "/" is not chopped and gives an empty name.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return (slash < 0 ? path : path.mid(slash + 1)).toString();
}

bool FileOwner::isSameFile(const FileOwner &other) const
{
    // When either side lacks a file number the paths alone decide, even if the item numbers
    // differ.
    if (!vfIdx.isEmpty() && !other.vfIdx.isEmpty())
        return vvIdx == other.vvIdx && vfIdx == other.vfIdx;
    return addressPath == other.addressPath;
}

QString FileOwner::encode() const
{
    QJsonObject object;
    object.insert(u"version"_s, Version);
    object.insert(u"vv_idx"_s, vvIdx);
    object.insert(u"vf_idx"_s, vfIdx);
    object.insert(u"path"_s, addressPath);
    // Written as text because a JSON number is commonly read as a double, which is not exact above
    // 2^53.
    object.insert(u"size"_s, QString::number(size));
    object.insert(u"validator"_s, QString::fromLatin1(validator));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<FileOwner> FileOwner::decode(const QString &text)
{
    if (text.size() > maxTextSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-numeric version reads as 0 and is refused as well.
    if (object.value(u"version"_s).toInt() != Version)
        return std::nullopt;
    const QJsonValue vv = object.value(u"vv_idx"_s);
    const QJsonValue vf = object.value(u"vf_idx"_s);
    const QJsonValue path = object.value(u"path"_s);
    const QJsonValue size = object.value(u"size"_s);
    const QJsonValue validator = object.value(u"validator"_s);
    if (!vv.isString() || !vf.isString() || !path.isString() || !size.isString() || !validator.isString())
        return std::nullopt;
    FileOwner owner;
    owner.vvIdx = vv.toString();
    owner.vfIdx = vf.toString();
    owner.addressPath = path.toString();
    bool ok = false;
    owner.size = size.toString().toLongLong(&ok);
    // Only what encode() writes: Latin-1 validators, plain non-negative sizes.
    const QString validatorText = validator.toString();
    bool latin1 = true;
    for (QChar c : validatorText)
        latin1 = latin1 && c.unicode() < 0x100;
    const bool wellFormed = owner.vvIdx.isValidUtf16() && owner.vfIdx.isValidUtf16()
        && owner.addressPath.isValidUtf16();
    // Writing the size out again catches forms that parse but were not written by encode(): "007"
    // parses as 7 and does not match.
    if (!ok || owner.size < 0 || !latin1 || !wellFormed || QString::number(owner.size) != size.toString())
        return std::nullopt;
    owner.validator = validatorText.toLatin1();
    return owner;
}
