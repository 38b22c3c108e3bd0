#pragma once
#include <QByteArray>
#include <QList>

// The message a second launch sends to the running instance over the local socket:
// "TVD1", a 32-bit big-endian count, then each URL as a 32-bit big-endian length and its bytes.
// With the launch's window-activation token, "TVD2" and the same, then the token as a 32-bit
// big-endian length and its bytes. The URLs are bounded by maxBytes, the token by
// maxTokenBytes; the reader rejects anything malformed or larger.
class InstanceMessage
{
public:
    static constexpr qsizetype maxBytes = 1024 * 1024;
    static constexpr quint32 maxUrls = 1024;
    static constexpr qsizetype maxTokenBytes = 1024;

    // Empty when the URLs do not fit in maxBytes or the token is not usable.
    static QByteArray encode(const QList<QByteArray> &urls, const QByteArray &activationToken = {});
    // A token goes into the running instance's environment: printable ASCII without spaces,
    // at most maxTokenBytes.
    static bool isUsableToken(const QByteArray &token);

    enum class Status {
        Incomplete,
        Complete,
        Invalid
    };
    // Reads a message arriving in pieces.
    class Reader
    {
    public:
        Status append(const QByteArray &bytes);
        Status status() const { return m_status; }
        // The URLs, once Complete (until then, those read so far).
        QList<QByteArray> urls() const { return m_urls; }
        // The launch's activation token, once Complete; empty when it sent none.
        QByteArray activationToken() const { return m_token; }

    private:
        Status parse();

        QByteArray m_buffer;
        qsizetype m_count = -1; // URLs announced, once the header is in
        qsizetype m_offset = 0; // where the next URL's length starts
        QList<QByteArray> m_urls;
        bool m_hasToken = false; // "TVD2": a token follows the URLs
        QByteArray m_token;
        Status m_status = Status::Incomplete;
    };
};
