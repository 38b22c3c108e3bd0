#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The banner's navigation rules, as a pure function of the address a page asks to open.
//
// "jscall" links come back into the banner as plain http addresses; "toapp://goEvent:" opens an
// address in the user's browser and returns the banner to its page; other "toapp" forms are
// dropped; every other link goes ahead, but for file:. The banner shows a remote page, so nothing
// it asks for ever opens a local file: only http and https leave for the browser from
// "toapp://goEvent:", and only web addresses are loaded from a rewritten link.
class BannerLinkRule
{
public:
    enum class Action {
        Cancel,        // nothing is loaded
        Allow,         // the navigation goes ahead in the asking view
        LoadInBanner,  // cancelled; `target` is loaded in the banner instead
        OpenInBrowser, // cancelled; `target` opens in the user's browser
    };

    struct Decision
    {
        Action action = Action::Cancel;
        bool closesPopup = false;   // the asking view goes away first, when it is a pop-up
        bool returnsToPage = false; // afterwards the banner reloads its page
        QUrl target;
        QString refusal; // why an address was refused, for the diagnostic output; usually empty
    };

    static Decision decide(const QUrl &url);

    // The address as the page wrote it, percent-encoded. The engine hands over addresses as
    // QUrl, which cannot hold "toapp://goEvent:http://..." (its authority is no host): such a
    // QUrl is invalid and keeps its source text only in errorString(), where it is taken from.
    // Empty when there is none.
    static QByteArray addressText(const QUrl &url);

    // The text with its percent-encoding removed; none when that does not give UTF-8 text.
    static std::optional<QString> percentDecoded(const QByteArray &encoded);
    // Every character outside the URL-query-allowed set (letters, digits and
    // !$&'()*+,-./:;=?@_~) percent-encoded as UTF-8, the "%" itself included.
    static QByteArray queryAllowedEncoded(const QString &text);
    // The URL of a re-encoded text; invalid when it does not form one.
    static QUrl urlFromEncoded(const QByteArray &encoded);
    // http or https with a host.
    static bool isWebAddress(const QUrl &url);
};
