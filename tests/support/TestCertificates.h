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
    QString caPem() const;
    QString otherCaPem() const;
    QString leafPem() const;
    QString leafKey() const;
    QString selfSignedPem() const;
    QString selfSignedKey() const;
    QString expiredPem() const;
    QString noSanPem() const;

private:
    bool run(const QStringList &arguments, QString *error);

    QTemporaryDir m_dir;
};
