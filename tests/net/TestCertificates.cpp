/*
 * Makes a CA and a server certificate by running the openssl tool in the constructor, inside a
 * temporary folder that is removed with the object. The last command signs with what the first two
 * have written. A failure does not throw: it leaves its text in m_error, from which isValid() and
 * error() answer.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return;
    }
    const QString ext = m_dir.filePath(u"ext.cnf"_s);
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        m_error = extFile.errorString();
        return;
    }
    // The server is reached by its IP address, which clients match against an IP entry, not a DNS
    // one.
    extFile.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extFile.close();
    const QString caKey = m_dir.filePath(u"ca.key"_s);
    const QString csr = m_dir.filePath(u"server.csr"_s);
    // The && chain stops at the first failing command, so m_error keeps that command's output.
    run({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
         u"-subj"_s, u"/CN=Test CA"_s, u"-keyout"_s, caKey, u"-out"_s, caFile()})
        && run({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, u"/CN=127.0.0.1"_s,
                u"-keyout"_s, keyFile(), u"-out"_s, csr})
        && run({u"x509"_s, u"-req"_s, u"-in"_s, csr, u"-CA"_s, caFile(), u"-CAkey"_s, caKey,
                u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-extfile"_s, ext, u"-out"_s, certFile()});
}

bool TestCertificates::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    // waitForFinished() is also false when the tool could not be started; the message then has
    // nothing after the colon.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        m_error = u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}
