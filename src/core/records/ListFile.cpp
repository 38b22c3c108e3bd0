#include "ListFile.h"

#include "BaseTransform.h"
#include "BoolTransform.h"
#include "JsonFields.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace List {

FileRef file::decode(const QJsonObject &object)
{
    auto r = std::make_shared<file>();
    r->vv_idx = JsonFields::text(object, "vv_idx"_L1);
    r->vv_title = JsonFields::text(object, "vv_title"_L1);
    r->vf_title = JsonFields::text(object, "vf_title"_L1);
    r->vm_idx = JsonFields::text(object, "vm_idx"_L1);
    r->vf_idx = JsonFields::text(object, "vf_idx"_L1);
    r->vf_url = JsonFields::text(object, "vf_url"_L1);
    r->vf_thumb = JsonFields::text(object, "vf_thumb"_L1);
    r->vf_size = JsonFields::text(object, "vf_size"_L1);
    r->vf_size_ori = JsonFields::text(object, "vf_size_ori"_L1);
    r->cate_name = JsonFields::text(object, "cate_name"_L1);
    r->cate_code = JsonFields::text(object, "cate_code"_L1);
    r->vf_ext = JsonFields::text(object, "vf_ext"_L1);
    JsonFields::read<BoolTransform>(object, "drm_yn"_L1, r->drm_yn);
    r->btn_sd_play = JsonFields::text(object, "btn_sd_play"_L1);
    r->btn_sd_down = JsonFields::text(object, "btn_sd_down"_L1);
    r->vf_sd_url = JsonFields::text(object, "vf_sd_url"_L1);
    r->btn_hd_play = JsonFields::text(object, "btn_hd_play"_L1);
    r->btn_hd_down = JsonFields::text(object, "btn_hd_down"_L1);
    r->vf_hd_url = JsonFields::text(object, "vf_hd_url"_L1);
    r->vf_sd_size = JsonFields::text(object, "vf_sd_size"_L1);
    r->vf_hd_size = JsonFields::text(object, "vf_hd_size"_L1);
    r->play_gubun = JsonFields::text(object, "play_gubun"_L1);
    r->file_name = JsonFields::text(object, "file_name"_L1);
    r->date = JsonFields::text(object, "date"_L1);
    JsonFields::read<DoubleTransform>(object, "size"_L1, r->size);
    r->mode = 1;
    r->bSelected = false;
    r->stats = JsonFields::text(object, "stats"_L1);
    return r;
}

namespace {

// The same text in the same field of the record before (an item's identifiers and title, its
// category: the same in every record of a list) becomes one shared string, so a long list
// holds each of them once instead of once per record.
void shareRepeatedTexts(file &record, const file &previous)
{
    const auto share = [](QString &text, const QString &earlier) {
        if (!text.isEmpty() && !text.isSharedWith(earlier) && text == earlier)
            text = earlier;
    };
    share(record.vv_idx, previous.vv_idx);
    share(record.vv_title, previous.vv_title);
    share(record.vf_title, previous.vf_title);
    share(record.vm_idx, previous.vm_idx);
    share(record.vf_idx, previous.vf_idx);
    share(record.vf_url, previous.vf_url);
    share(record.vf_thumb, previous.vf_thumb);
    share(record.vf_size, previous.vf_size);
    share(record.vf_size_ori, previous.vf_size_ori);
    share(record.cate_name, previous.cate_name);
    share(record.cate_code, previous.cate_code);
    share(record.vf_ext, previous.vf_ext);
    share(record.btn_sd_play, previous.btn_sd_play);
    share(record.btn_sd_down, previous.btn_sd_down);
    share(record.vf_sd_url, previous.vf_sd_url);
    share(record.btn_hd_play, previous.btn_hd_play);
    share(record.btn_hd_down, previous.btn_hd_down);
    share(record.vf_hd_url, previous.vf_hd_url);
    share(record.vf_sd_size, previous.vf_sd_size);
    share(record.vf_hd_size, previous.vf_hd_size);
    share(record.play_gubun, previous.play_gubun);
    share(record.file_name, previous.file_name);
    share(record.date, previous.date);
    share(record.stats, previous.stats);
}

} // namespace

QList<FileRef> file::decodeList(const QJsonArray &array)
{
    QList<FileRef> records;
    records.reserve(array.size());
    for (const auto &element : array) {
        FileRef record = decode(element.toObject());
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
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return std::nullopt;
    return decodeList(array);
}

}
