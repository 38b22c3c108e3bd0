/*
 * Encodes and decodes a message that carries a list of URLs and, optionally, an activation token.
 * The layout is a four-byte magic, a URL count, each URL behind its length, and last the token
 * behind its length; numbers are 32-bit big-endian. The reader accepts the bytes in pieces of any
 * size and keeps its position between them, and both sides apply the same limits, so what encode
 * produces the reader accepts.
 */
#include "InstanceMessage.h"

#include <QtEndian>

#include <algorithm>

namespace {
constexpr char magic[] = "TVD1";
constexpr char magicWithToken[] = "TVD2";
constexpr qsizetype magicSize = 4;

void appendNumber(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

quint32 numberAt(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}
}

QByteArray InstanceMessage::encode(const QList<QByteArray> &urls, const QByteArray &activationToken)
{
    if (quint32(urls.size()) > maxUrls)
        return {};
    if (!activationToken.isEmpty() && !isUsableToken(activationToken))
        return {};
    // The magic tells the reader whether a token follows the URLs. A single URL "a:b" without a
    // token takes 4 + 4 + 4 + 3 = 15 bytes.
    QByteArray bytes(activationToken.isEmpty() ? magic : magicWithToken, magicSize);
    appendNumber(bytes, quint32(urls.size()));
    for (const QByteArray &url : urls) {
        // maxBytes covers the header and the URLs; the token comes on top, with its own limit.
        if (bytes.size() + 4 + url.size() > maxBytes)
            return {};
        appendNumber(bytes, quint32(url.size()));
        bytes.append(url);
    }
    if (!activationToken.isEmpty()) {
        appendNumber(bytes, quint32(activationToken.size()));
        bytes.append(activationToken);
    }
    return bytes;
}

bool InstanceMessage::isUsableToken(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > maxTokenBytes)
        return false;
    // Accepts visible ASCII only, without spaces. Bytes from 0x80 up fail whether char is signed
    // (negative) or unsigned (above 0x7f).
    return std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 0x7f; });
}

InstanceMessage::Status InstanceMessage::Reader::append(const QByteArray &bytes)
{
    // Complete and Invalid are final: bytes that come later are ignored and do not change the
    // status.
    if (m_status != Status::Incomplete)
        return m_status;
    // The largest valid message is maxBytes plus the token's length field and the token, so
    // anything longer is refused before it is buffered.
    if (m_buffer.size() + bytes.size() > maxBytes + 4 + maxTokenBytes)
        return m_status = Status::Invalid;
    m_buffer.append(bytes);
    return m_status = parse();
}

InstanceMessage::Status InstanceMessage::Reader::parse()
{
    // Picks up where the last piece ended, so many small pieces cost no more than one.
    if (m_count < 0) {
        // Compares only the bytes present, so a wrong start is refused at its first wrong byte,
        // while an empty buffer still counts as incomplete.
        const qsizetype prefix = qMin(m_buffer.size(), magicSize);
        if (m_buffer.left(prefix) != QByteArray(magic, prefix)
            && m_buffer.left(prefix) != QByteArray(magicWithToken, prefix))
            return Status::Invalid;
        if (m_buffer.size() < magicSize + 4)
            return Status::Incomplete;
        m_hasToken = m_buffer.startsWith(magicWithToken);
        const quint32 count = numberAt(m_buffer, magicSize);
        if (count > maxUrls)
            return Status::Invalid;
        m_count = qsizetype(count);
        m_offset = magicSize + 4;
    }
    // m_urls and m_offset move on only after a whole URL, so an incomplete one is looked at again
    // from its length field.
    while (m_urls.size() < m_count) {
        if (m_buffer.size() < m_offset + 4)
            return Status::Incomplete;
        const quint32 length = numberAt(m_buffer, m_offset);
        // Checked before waiting for the bytes, so an oversized length is refused at once. The
        // unsigned comparison comes first because the conversion to qsizetype could turn negative
        // where that type has 32 bits.
        if (length > quint32(maxBytes) || m_offset + 4 + qsizetype(length) > maxBytes)
            return Status::Invalid;
        if (m_buffer.size() < m_offset + 4 + qsizetype(length))
            return Status::Incomplete;
        m_urls.append(m_buffer.mid(m_offset + 4, length));
        m_offset += 4 + qsizetype(length);
    }
    // An empty m_token means not read yet, which works because a token of length 0 is refused
    // below.
    if (m_hasToken && m_token.isEmpty()) {
        if (m_buffer.size() < m_offset + 4)
            return Status::Incomplete;
        const quint32 length = numberAt(m_buffer, m_offset);
        if (length == 0 || length > quint32(maxTokenBytes))
            return Status::Invalid;
        if (m_buffer.size() < m_offset + 4 + qsizetype(length))
            return Status::Incomplete;
        const QByteArray token = m_buffer.mid(m_offset + 4, length);
        if (!isUsableToken(token))
            return Status::Invalid;
        m_token = token;
        m_offset += 4 + qsizetype(length);
    }
    if (m_offset != m_buffer.size())
        return Status::Invalid; // bytes after the message
    m_buffer.clear();
    return Status::Complete;
}
