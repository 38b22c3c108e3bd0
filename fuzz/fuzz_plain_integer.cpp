// Integers and sizes from the service, the settings and the update check. Every wrapper must
// give the one rule's answer, read the same way everywhere.
#include "FuzzSupport.h"

#include "download/ResumeStore.h"
#include "update/UpdatePolicy.h"
#include "records/NumericConvertible.h"
#include "text/PlainInteger.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

// Sends one input down two paths, first as text and then as a JSON value. A broken check aborts
// inside FUZZ_CHECK, so reaching the end means every rule held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzBytes(data, size);
    const QString text = QString::fromUtf8(raw);

    // The reference answer: each integer wrapper below is compared with it.
    const std::optional<qint64> plain = PlainInteger::parse(text);
    FUZZ_CHECK(NumericConvertible<qint64>::fromText(text) == plain);
    FUZZ_CHECK(UpdatePolicy::parsePlainInteger(text) == plain);
    // parseSize has no separate failure result, so refused text and a plain "0" both give 0.
    FUZZ_CHECK(ResumeStore::parseSize(text) == plain.value_or(0));
    if (plain) {
        // Only ASCII signs and digits may pass; digits of other scripts must be refused.
        for (const QChar c : text)
            FUZZ_CHECK(c == u'+' || c == u'-' || (c >= u'0' && c <= u'9'));
        // Compares values rather than spelling, since printing drops a plus sign or leading zeros.
        FUZZ_CHECK(PlainInteger::parse(QString::number(*plain)) == plain);
    }

    const std::optional<quint16> small = NumericConvertible<quint16>::fromText(text);
    // 65535 must be accepted, while 65536, -1 and text that is no integer must give nothing.
    if (plain && *plain >= 0 && *plain <= std::numeric_limits<quint16>::max())
        FUZZ_CHECK(small && qint64(*small) == *plain);
    else
        FUZZ_CHECK(!small);

    // Sizes and rates: finite or nothing.
    if (const std::optional<double> number = NumericConvertible<double>::fromText(text))
        FUZZ_CHECK(std::isfinite(*number));
    if (const std::optional<float> number = NumericConvertible<float>::fromText(text))
        FUZZ_CHECK(std::isfinite(*number));

    // The same bytes as a JSON number.
    const QJsonDocument document = QJsonDocument::fromJson('[' + raw + ']');
    // Input such as "1,2" makes two elements and empty input none; both are skipped.
    if (document.isArray() && document.array().size() == 1) {
        const QJsonValue value = document.array().first();
        // The element may still be a string, object or nested array, which must not yield an
        // integer.
        if (const std::optional<qint64> whole = NumericConvertible<qint64>::fromJsonNumber(value))
            FUZZ_CHECK(value.isDouble());
        if (const std::optional<double> number = NumericConvertible<double>::fromJsonNumber(value))
            FUZZ_CHECK(std::isfinite(*number));
        (void)NumericConvertible<quint16>::fromJsonNumber(value);
        (void)NumericConvertible<float>::fromJsonNumber(value);
    }
    return 0;
}
