/*
 * Decodes file records from JSON, driven by one table that pairs each text key with its member.
 * The same table serves decode, which fills the fields, and shareRepeatedTexts, which lets
 * neighbouring records share equal strings. decodeArray checks the array's shape and then hands
 * over to decodeList, which accepts any elements.
 */
#include "ListFile.h"

#include "BaseTransform.h"
#include "BoolTransform.h"
#include "JsonFields.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace List {

namespace {

// A text member without a row here stays empty after decoding and is skipped when strings are
// shared. The table has static storage, so the span from textFields stays valid for the whole run.
constexpr file::TextField textFieldTable[] = {
    {"vv_idx"_L1, &file::vv_idx},
    {"vv_title"_L1, &file::vv_title},
    {"vf_title"_L1, &file::vf_title},
    {"vm_idx"_L1, &file::vm_idx},
    {"vf_idx"_L1, &file::vf_idx},
    {"vf_url"_L1, &file::vf_url},
    {"vf_thumb"_L1, &file::vf_thumb},
    {"vf_size"_L1, &file::vf_size},
    {"vf_size_ori"_L1, &file::vf_size_ori},
    {"cate_name"_L1, &file::cate_name},
    {"cate_code"_L1, &file::cate_code},
    {"vf_ext"_L1, &file::vf_ext},
    {"btn_sd_play"_L1, &file::btn_sd_play},
    {"btn_sd_down"_L1, &file::btn_sd_down},
    {"vf_sd_url"_L1, &file::vf_sd_url},
    {"btn_hd_play"_L1, &file::btn_hd_play},
    {"btn_hd_down"_L1, &file::btn_hd_down},
    {"vf_hd_url"_L1, &file::vf_hd_url},
    {"vf_sd_size"_L1, &file::vf_sd_size},
    {"vf_hd_size"_L1, &file::vf_hd_size},
    {"play_gubun"_L1, &file::play_gubun},
    {"file_name"_L1, &file::file_name},
    {"date"_L1, &file::date},
    {"stats"_L1, &file::stats},
};

} // namespace

std::span<const file::TextField> file::textFields()
{
    return textFieldTable;
}

void file::readDrm(const QJsonValue &value)
{
    if (const auto drm = BoolTransform::fromJson(value))
        drm_yn = *drm;
}

void file::readSize(const QJsonValue &value)
{
    // Both the number 1024 and the text "1024" give 1024; "12a" or a missing key leaves size as it
    // was.
    if (const auto bytes = DoubleTransform::fromJson(value))
        size = *bytes;
}

FileRef file::decode(const QJsonObject &object)
{
    auto r = std::make_shared<file>();
    for (const TextField &field : textFields())
        (*r).*field.member = JsonFields::text(object, field.key);
    r->readDrm(object.value(drmKey));
    r->readSize(object.value(sizeKey));
    return r;
}

namespace {

// The same text in the same field of the record before (an item's identifiers and title, its
// category: the same in every record of a list) becomes one shared string, so a long list
// holds each of them once instead of once per record.
void shareRepeatedTexts(file &record, const file &previous)
{
    for (const file::TextField &field : file::textFields()) {
        QString &text = record.*field.member;
        const QString &earlier = previous.*field.member;
        // The isSharedWith test spares comparing characters of strings that already share their
        // data. Sharing is safe for later edits, since QString copies its data on the first write.
        if (!text.isEmpty() && !text.isSharedWith(earlier) && text == earlier)
            text = earlier;
    }
}

} // namespace

QList<FileRef> file::decodeList(const QJsonArray &array)
{
    QList<FileRef> records;
    records.reserve(array.size());
    for (const auto &element : array) {
        FileRef record = decode(element.toObject());
        // Only the direct predecessor is compared, which keeps the work linear: titles A, A, A end
        // up as one string, while in A, B, A the third keeps its own.
        if (!records.isEmpty())
            shareRepeatedTexts(*record, *records.constLast());
        records.append(std::move(record));
    }
    return records;
}

std::optional<QList<FileRef>> file::decodeArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // Checked before decoding, because toObject in decodeList would silently turn a number or null
    // into an empty record. An empty array passes and gives an empty list, which callers can tell
    // from no value.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return std::nullopt;
    return decodeList(array);
}

}
