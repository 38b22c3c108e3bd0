#pragma once
#include <QJsonObject>
#include <QString>

#include <memory>

namespace List {

// A purchased item of the catalogue. Field names are the server's keys.
class detail
{
public:
    QString vv_idx;
    QString vv_title;
    QString vf_idx;
    QString vm_idx;
    QString vv_thumb;
    QString cate_name;
    QString cate_code;
    QString vv_size;
    QString cl_endday;
    QString cl_type;
    bool cpcon_yn = false;
    QString cl_regdate;
    QString vf_cnt;
    bool drm_yn = false;
    int mode = 1;           // not read from JSON
    bool bSelected = false; // not read from JSON

    // Never fails: missing or mistyped keys leave the defaults.
    static std::shared_ptr<detail> decode(const QJsonObject &object);
};

using DetailRef = std::shared_ptr<detail>;

}
