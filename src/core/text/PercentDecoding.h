#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// Strict percent-decoding: every "%" must start two hexadecimal digits and the decoded bytes
// must be valid UTF-8; otherwise there is no text. A "+" stays a "+".
class PercentDecoding
{
public:
    static std::optional<QString> decodeUtf8(const QByteArray &encoded);
};
