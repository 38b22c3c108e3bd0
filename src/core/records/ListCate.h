#pragma once
#include <QJsonObject>
#include <QString>

#include <memory>

namespace List {

// A catalogue category, from "cate_code" and "cate_name".
class cate
{
public:
    QString code;
    QString name;

    // Never fails: missing or mistyped keys leave the defaults.
    static std::shared_ptr<cate> decode(const QJsonObject &object);
};

using CateRef = std::shared_ptr<cate>;

}
