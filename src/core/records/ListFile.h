#pragma once
#include "EntryStatus.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace List {

class file;
// The queue, the table and the row cell share one object: a change made by one is seen by all.
using FileRef = std::shared_ptr<file>;

// One downloadable file of a purchased item, and the queue entry. Field names are the
// server's keys; the window sets file_name, size and stats.
class file
{
public:
    QString vv_idx;
    QString vv_title;
    QString vf_title;
    QString vm_idx;
    QString vf_idx;
    QString vf_url;
    QString vf_thumb;
    QString vf_size;
    QString vf_size_ori;
    QString cate_name;
    QString cate_code;
    QString vf_ext;
    bool drm_yn = false;
    QString btn_sd_play;
    QString btn_sd_down;
    QString vf_sd_url;
    QString btn_hd_play;
    QString btn_hd_down;
    QString vf_hd_url;
    QString vf_sd_size;
    QString vf_hd_size;
    QString play_gubun;
    QString file_name; // transfer identifier
    QString date;
    double size = 0;        // total bytes
    int mode = 1;           // not read from JSON
    bool bSelected = false; // not read from JSON
    QString stats;          // queue status: "", "I", "P", "C", "F" (status() inside the program)
    // Not read from JSON: the placed file's own name, set at intake when the titles' name is
    // another file's (" (2)"); empty: the name the titles give.
    QString target_name;

    EntryStatus status() const { return entryStatusOf(stats); }
    void setStatus(EntryStatus value) { stats = codeOf(value); }

    // Field by field: two readers of one answer must give equal records.
    bool operator==(const file &) const = default;

    // A key whose value is read as a text (anything but a JSON text gives the empty text).
    struct TextField
    {
        QLatin1StringView key;
        QString file::*member;
    };
    // Every text key, each with its member.
    static std::span<const TextField> textFields();
    // The keys read through a transform: a value the transform refuses leaves the default.
    static constexpr QLatin1StringView drmKey{"drm_yn"};
    static constexpr QLatin1StringView sizeKey{"size"};
    void readDrm(const QJsonValue &value);
    void readSize(const QJsonValue &value);

    // Never fails: missing or mistyped keys leave the defaults.
    static FileRef decode(const QJsonObject &object);
    // One record per element, in order. Elements that are not objects decode as empty objects;
    // callers that must refuse them use decodeArray.
    static QList<FileRef> decodeList(const QJsonArray &array);
    // The records when `value` is an array whose elements are all objects (an empty array
    // included); none otherwise.
    static std::optional<QList<FileRef>> decodeArray(const QJsonValue &value);
};

}
