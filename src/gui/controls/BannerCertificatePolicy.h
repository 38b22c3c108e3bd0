#pragma once
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QWebEngineCertificateError>

// Which TLS certificate errors the banner accepts: only an unknown authority, for a chain that
// the certificates of TORVANE_CA_FILE vouch for (it verifies up to one of them, for the host,
// within its dates). Every other error is refused. GUI thread only.
class BannerCertificatePolicy
{
public:
    // Accepts or rejects `error` by the rule above.
    static void handle(QWebEngineCertificateError error);

    static bool accepts(const QWebEngineCertificateError &error);
    static bool accepts(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &chain, const QString &host,
                        QWebEngineCertificateError::Type type, bool overridable);
    // The certificates of the TORVANE_CA_FILE file; none when it is unset or unreadable.
    static QList<QSslCertificate> trustedCertificates();
    // Verifies `chain` (leaf first) against `trusted` for `host`.
    static bool verifies(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &chain,
                         const QString &host);
};
