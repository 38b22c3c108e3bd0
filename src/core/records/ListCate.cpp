/*
 * Builds a category record from a JSON object; a value that is not text becomes an empty string.
 */
#include "ListCate.h"

#include "JsonFields.h"

using namespace Qt::StringLiterals;

namespace List {

std::shared_ptr<cate> cate::decode(const QJsonObject &object)
{
    auto record = std::make_shared<cate>();
    record->code = JsonFields::text(object, "cate_code"_L1);
    record->name = JsonFields::text(object, "cate_name"_L1);
    return record;
}

}
