#include "BannerLinkRule.h"

#include "text/PercentDecoding.h"

using namespace Qt::StringLiterals;

namespace {

const QString jscallPrefix = u"jscall://"_s;
const QString goEventMarker = u"toapp://goEvent"_s;
const QString goEventPrefix = u"toapp://goEvent:"_s;

bool isQueryAllowed(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    static const QByteArray extra = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");
    return extra.contains(c);
}

}

std::optional<QString> BannerLinkRule::percentDecoded(const QByteArray &encoded)
{
    return PercentDecoding::decodeUtf8(encoded);
}

QByteArray BannerLinkRule::queryAllowedEncoded(const QString &text)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (isQueryAllowed(c)) {
            out.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(digits[byte >> 4]);
            out.append(digits[byte & 0x0f]);
        }
    }
    return out;
}

QUrl BannerLinkRule::urlFromEncoded(const QByteArray &encoded)
{
    if (encoded.isEmpty())
        return {};
    QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

bool BannerLinkRule::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QByteArray BannerLinkRule::addressText(const QUrl &url)
{
    if (url.isValid())
        return url.toEncoded();
    // Qt 6 writes: <message>; source was "<source>"; scheme = "<scheme>", ...
    const QString error = url.errorString();
    const QString opening = u"source was \""_s;
    const qsizetype start = error.indexOf(opening);
    if (start < 0)
        return {};
    const qsizetype from = start + opening.size();
    const QString closing = u"\";"_s;
    const QString closingWithScheme = closing + u" scheme = \""_s + url.scheme() + u'"';
    qsizetype end = url.scheme().isEmpty() ? -1 : error.indexOf(closingWithScheme, from);
    if (end < 0)
        end = error.lastIndexOf(closing);
    if (end < from)
        return {};
    // The source is the encoded text the engine gave; its escapes stay, and only what an
    // encoded address cannot hold (blanks, controls, non-ASCII) is encoded again.
    static const char digits[] = "0123456789ABCDEF";
    QByteArray address;
    for (const char c : error.mid(from, end - from).toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '"') {
            address.append('%');
            address.append(digits[byte >> 4]);
            address.append(digits[byte & 0x0f]);
        } else {
            address.append(c);
        }
    }
    return address;
}

BannerLinkRule::Decision BannerLinkRule::decide(const QUrl &url)
{
    Decision decision;
    if (url.isEmpty())
        return decision;

    const QString scheme = url.scheme().toLower();
    const QString decoded = percentDecoded(addressText(url)).value_or(QString());

    if (scheme == u"jscall") {
        decision.closesPopup = true;
        QString rewritten = decoded;
        rewritten.replace(jscallPrefix, u"http://"_s);
        const QUrl target = urlFromEncoded(queryAllowedEncoded(rewritten));
        if (!target.isValid())
            return decision; // dropped without a word
        // Anything but a web address here would be a "jscall" again (a loop) or a local file.
        if (!isWebAddress(target)) {
            decision.refusal = u"Banner: not loading "_s + QString::fromUtf8(target.toEncoded());
            return decision;
        }
        decision.action = Action::LoadInBanner;
        decision.target = target;
        return decision;
    }

    if (scheme == u"toapp") {
        decision.closesPopup = true;
        // A valid QUrl has lower-cased its host, so "goevent" stands for the page's "goEvent".
        const bool goEvent = decoded.startsWith(goEventMarker) || (url.isValid() && url.host() == u"goevent");
        if (!goEvent)
            return decision;
        QString rest = decoded;
        rest.remove(goEventPrefix);
        const QUrl target = urlFromEncoded(queryAllowedEncoded(rest));
        if (!target.isValid())
            return decision;
        decision.returnsToPage = true;
        if (isWebAddress(target)) {
            decision.action = Action::OpenInBrowser;
            decision.target = target;
        } else {
            decision.refusal = u"Banner: not opening "_s + QString::fromUtf8(target.toEncoded());
        }
        return decision;
    }

    // A remote page must not open the user's files. Every other scheme goes ahead; one the engine
    // cannot show it hands to the desktop only on a click of the user's (ZubWebPage's policy).
    if (scheme == u"file") {
        decision.refusal = u"Banner: refused "_s + QString::fromUtf8(url.toEncoded());
        return decision;
    }
    decision.action = Action::Allow;
    return decision;
}
