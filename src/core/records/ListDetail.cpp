/*
 * Builds a purchased item from one JSON object, reading each key independently so that a bad value
 * costs only its own field. Texts go through JsonFields::text, the two flags through
 * BoolTransform.
 */
#include "ListDetail.h"

#include "BoolTransform.h"
#include "JsonFields.h"

using namespace Qt::StringLiterals;

namespace List {

std::shared_ptr<detail> detail::decode(const QJsonObject &object)
{
    auto r = std::make_shared<detail>();
    r->vv_idx = JsonFields::text(object, "vv_idx"_L1);
    r->vv_title = JsonFields::text(object, "vv_title"_L1);
    r->vf_idx = JsonFields::text(object, "vf_idx"_L1);
    r->vm_idx = JsonFields::text(object, "vm_idx"_L1);
    r->vv_thumb = JsonFields::text(object, "vv_thumb"_L1);
    r->cate_name = JsonFields::text(object, "cate_name"_L1);
    r->cate_code = JsonFields::text(object, "cate_code"_L1);
    r->vv_size = JsonFields::text(object, "vv_size"_L1);
    r->cl_endday = JsonFields::text(object, "cl_endday"_L1);
    r->cl_type = JsonFields::text(object, "cl_type"_L1);
    // A text such as "Y" gives true; a value the transform refuses, such as 1.5, keeps the false
    // set by the member initializer.
    JsonFields::read<BoolTransform>(object, "cpcon_yn"_L1, r->cpcon_yn);
    r->cl_regdate = JsonFields::text(object, "cl_regdate"_L1);
    r->vf_cnt = JsonFields::text(object, "vf_cnt"_L1);
    JsonFields::read<BoolTransform>(object, "drm_yn"_L1, r->drm_yn);
    r->mode = 1;
    r->bSelected = false;
    return r;
}

}
