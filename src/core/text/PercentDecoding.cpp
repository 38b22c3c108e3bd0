/*
 * Undoes percent-escapes in a single pass over the bytes, then checks the result as UTF-8 in one
 * piece.
 */
#include "PercentDecoding.h"

#include <QStringDecoder>

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

std::optional<QString> PercentDecoding::decodeUtf8(const QByteArray &encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must exist: "%4" has size 2 and fails at i = 0, "%41" has size 3 and passes.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexValue(encoded.at(i + 1));
        const int low = hexValue(encoded.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Decoded only once all bytes are collected, since a character may span escapes: "%C3%A9" is
    // one "é". Stateless turns a cut-off sequence into an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
