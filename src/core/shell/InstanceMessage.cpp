#include "InstanceMessage.h"

#include <QtEndian>

namespace {
constexpr char magic[] = "TVD1";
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

QByteArray InstanceMessage::encode(const QList<QByteArray> &urls)
{
    if (quint32(urls.size()) > maxUrls)
        return {};
    QByteArray bytes(magic, magicSize);
    appendNumber(bytes, quint32(urls.size()));
    for (const QByteArray &url : urls) {
        if (bytes.size() + 4 + url.size() > maxBytes)
            return {};
        appendNumber(bytes, quint32(url.size()));
        bytes.append(url);
    }
    return bytes;
}

InstanceMessage::Status InstanceMessage::Reader::append(const QByteArray &bytes)
{
    if (m_status != Status::Incomplete)
        return m_status;
    if (m_buffer.size() + bytes.size() > maxBytes)
        return m_status = Status::Invalid;
    m_buffer.append(bytes);
    return m_status = parse();
}

InstanceMessage::Status InstanceMessage::Reader::parse()
{
    // Picks up where the last piece ended, so many small pieces cost no more than one.
    if (m_count < 0) {
        const qsizetype prefix = qMin(m_buffer.size(), magicSize);
        if (m_buffer.left(prefix) != QByteArray(magic, prefix))
            return Status::Invalid;
        if (m_buffer.size() < magicSize + 4)
            return Status::Incomplete;
        const quint32 count = numberAt(m_buffer, magicSize);
        if (count > maxUrls)
            return Status::Invalid;
        m_count = qsizetype(count);
        m_offset = magicSize + 4;
    }
    while (m_urls.size() < m_count) {
        if (m_buffer.size() < m_offset + 4)
            return Status::Incomplete;
        const quint32 length = numberAt(m_buffer, m_offset);
        if (length > quint32(maxBytes) || m_offset + 4 + qsizetype(length) > maxBytes)
            return Status::Invalid;
        if (m_buffer.size() < m_offset + 4 + qsizetype(length))
            return Status::Incomplete;
        m_urls.append(m_buffer.mid(m_offset + 4, length));
        m_offset += 4 + qsizetype(length);
    }
    if (m_offset != m_buffer.size())
        return Status::Invalid;  // bytes after the message
    m_buffer.clear();
    return Status::Complete;
}
