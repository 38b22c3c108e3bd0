#pragma once
#include <QByteArray>
#include <QList>

// The message a second launch sends to the running instance over the local socket:
// "TVD1", a 32-bit big-endian count, then each URL as a 32-bit big-endian length and its bytes.
// The whole message is bounded by maxBytes; the reader rejects anything malformed or larger.
class InstanceMessage
{
public:
    static constexpr qsizetype maxBytes = 1024 * 1024;
    static constexpr quint32 maxUrls = 1024;

    // Empty when the URLs do not fit in maxBytes.
    static QByteArray encode(const QList<QByteArray> &urls);

    enum class Status { Incomplete, Complete, Invalid };
    // Reads a message arriving in pieces.
    class Reader
    {
    public:
        Status append(const QByteArray &bytes);
        Status status() const { return m_status; }
        // The URLs, once Complete (until then, those read so far).
        QList<QByteArray> urls() const { return m_urls; }

    private:
        Status parse();

        QByteArray m_buffer;
        qsizetype m_count = -1;  // URLs announced, once the header is in
        qsizetype m_offset = 0;  // where the next URL's length starts
        QList<QByteArray> m_urls;
        Status m_status = Status::Incomplete;
    };
};
