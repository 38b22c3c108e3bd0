#pragma once
#include <QString>
#include <QTemporaryDir>

// A throw-away CA and a server certificate for 127.0.0.1/localhost signed by it, made with the
// openssl tool in a temporary folder.
class TestCertificates
{
public:
    TestCertificates();
    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString certFile() const { return dir_.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }

private:
    bool run(const QStringList &arguments);

    QTemporaryDir dir_;
    QString error_;
};
