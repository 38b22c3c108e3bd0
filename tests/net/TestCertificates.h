#pragma once
#include <QString>
#include <QTemporaryDir>

// A throw-away CA and a server certificate for 127.0.0.1/localhost signed by it, made with the
// openssl tool in a temporary folder.
class TestCertificates
{
public:
    TestCertificates();
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certFile() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }

private:
    bool run(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};
