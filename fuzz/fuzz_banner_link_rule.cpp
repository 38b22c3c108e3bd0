// Addresses the banner's remote page asks to open, as the web engine hands them over.
#include "FuzzSupport.h"

#include "banner/BannerLinkRule.h"

using namespace Qt::StringLiterals;

namespace {

void checkDecision(const QUrl &url)
{
    const BannerLinkRule::Decision decision = BannerLinkRule::decide(url);
    switch (decision.action) {
    case BannerLinkRule::Action::LoadInBanner:
    case BannerLinkRule::Action::OpenInBrowser:
        // Only web addresses ever leave the rule, never a file or another program's scheme.
        FUZZ_CHECK(BannerLinkRule::isWebAddress(decision.target));
        break;
    case BannerLinkRule::Action::Allow:
        // A remote page never opens the user's files, and the client's own schemes always have a row.
        FUZZ_CHECK(url.scheme().toLower() != u"file"_s);
        FUZZ_CHECK(url.scheme().toLower() != u"jscall"_s && url.scheme().toLower() != u"toapp"_s);
        break;
    case BannerLinkRule::Action::Cancel:
        break;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzBytes(data, size);
    checkDecision(QUrl::fromEncoded(raw));
    checkDecision(QUrl::fromEncoded(raw, QUrl::StrictMode));
    checkDecision(QUrl(QString::fromUtf8(raw)));

    // Encoding for the query keeps every character: decoding gives the text back.
    if (const std::optional<QString> decoded = BannerLinkRule::percentDecoded(raw)) {
        const QByteArray encoded = BannerLinkRule::queryAllowedEncoded(*decoded);
        FUZZ_CHECK(BannerLinkRule::percentDecoded(encoded) == decoded);
        (void)BannerLinkRule::urlFromEncoded(encoded);
    }
    return 0;
}
