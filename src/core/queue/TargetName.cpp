#include "TargetName.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype maxExtensionChars = 16;

qsizetype utf8Size(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}
}

QString TargetName::extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.size() - dot > maxExtensionChars || dot == name.size() - 1)
        return {};
    return name.mid(dot);
}

QString TargetName::cutToBytes(QStringView text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[end], text[end + 1]) : text[end].unicode();
        if (used + utf8Size(code) > bytes)
            break;
        used += utf8Size(code);
        end += pair ? 2 : 1;
    }
    return text.left(end).toString();
}

QString TargetName::numbered(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const QString ext = extension(name);
    const QString suffix = u" ("_s + QString::number(n) + u')';
    const QStringView stem = QStringView(name).left(name.size() - ext.size());
    const qsizetype budget = maxNameBytes - suffix.toUtf8().size() - ext.toUtf8().size();
    return cutToBytes(stem, std::max<qsizetype>(budget, 0)) + suffix + ext;
}

QString TargetName::withName(const QString &path, const QString &name)
{
    if (name.isEmpty())
        return path;
    return path.left(path.lastIndexOf(u'/') + 1) + name;
}

QString TargetName::foldedKey(const QString &path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}
