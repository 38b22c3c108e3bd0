#pragma once
#include <QString>
#include <QTemporaryDir>

// Certificates made with the openssl command for one test run: a CA and a server certificate
// for 127.0.0.1/localhost signed by it, an unrelated CA, a self-signed server certificate, an
// expired one and one without subject alternative names.
class TestCertificates
{
public:
    // False (with `error` set) when openssl is missing or fails.
    bool create(QString *error);

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString caPem() const { return path(QStringLiteral("ca.pem")); }
    QString otherCaPem() const { return path(QStringLiteral("other-ca.pem")); }
    QString leafPem() const { return path(QStringLiteral("leaf.pem")); }
    QString leafKey() const { return path(QStringLiteral("leaf.key")); }
    QString selfSignedPem() const { return path(QStringLiteral("self.pem")); }
    QString selfSignedKey() const { return path(QStringLiteral("self.key")); }
    QString expiredPem() const { return path(QStringLiteral("expired.pem")); }
    QString noSanPem() const { return path(QStringLiteral("nosan.pem")); }

private:
    bool run(const QStringList &arguments, QString *error);

    QTemporaryDir m_dir;
};
