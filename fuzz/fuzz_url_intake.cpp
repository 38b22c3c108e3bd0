// A URL handed over by the browser or a second launch: percent decoding, the printed line, the
// prefix check and the query parser behind it.
#include "FuzzSupport.h"

#include "shell/AppShell.h"
#include "shell/UrlIntake.h"
#include "text/PercentDecoding.h"

namespace {

void checkParameters(const QMap<QString, QString> &parameters)
{
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty());
        FUZZ_CHECK(!it.key().startsWith(u'='));
        FUZZ_CHECK(!it.key().contains(u'&'));
        FUZZ_CHECK(!it.value().isEmpty());
        FUZZ_CHECK(!it.value().contains(u'&'));
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzBytes(data, size);
    const std::optional<QString> decoded = UrlIntake::percentDecode(raw);
    FUZZ_CHECK(decoded.has_value() == PercentDecoding::decodeUtf8(raw).has_value());
    if (decoded) {
        // Decoded text is whole UTF-8 text: it encodes back without loss.
        FUZZ_CHECK(QString::fromUtf8(decoded->toUtf8()) == *decoded);
        if (!raw.contains('%'))
            FUZZ_CHECK(decoded->toUtf8() == raw);

        // The printed line is one line of the same text.
        const QString line = UrlIntake::printableLine(*decoded);
        for (const QChar c : line)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
        FUZZ_CHECK(line.size() >= decoded->size());

        if (const auto parameters = UrlIntake::launchParameters(*decoded)) {
            FUZZ_CHECK(decoded->startsWith(UrlIntake::schemePrefix()));
            checkParameters(*parameters);
        }
    }
    // The query parser on any text, not only on what follows the prefix.
    checkParameters(AppShell::parseQueryString(QString::fromUtf8(raw)));
    return 0;
}
