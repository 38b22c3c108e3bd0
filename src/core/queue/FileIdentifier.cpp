#include "FileIdentifier.h"

#include "TargetName.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace {

// A number from the service as it is when it is plain; otherwise (or empty) a short digest, so
// the name holds nothing a file system could read as a path.
QString tag(const QString &value)
{
    const bool plain = !value.isEmpty() && value.size() <= 32 && std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
            || c == u'-';
    });
    if (plain)
        return value;
    return u"h"_s
        + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

}

QString FileIdentifier::derived(const QString &fileName, const FileOwner &owner)
{
    QString name = fileName;
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    // Without a file number the address path tells the file apart.
    const QString mark = u" ["_s + tag(owner.vvIdx) + u'-'
        + (owner.vfIdx.isEmpty() ? tag(u"path:"_s + owner.addressPath) : tag(owner.vfIdx)) + u']';
    const QString ext = TargetName::extension(name);
    const QStringView stem = QStringView(name).left(name.size() - ext.size());
    const qsizetype budget = TargetName::maxNameBytes - mark.toUtf8().size() - ext.toUtf8().size();
    return TargetName::cutToBytes(stem, std::max<qsizetype>(budget, 0)) + mark + ext;
}
