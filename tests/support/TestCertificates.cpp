/*
 * Drives the openssl command line to make a set of keys and certificates in a temporary folder.
 * create() writes a small CA configuration, then runs the commands one after another, since later
 * ones read files that earlier ones wrote. The path functions only build names in that folder; the
 * files exist once create() has succeeded.
 */
#include "TestCertificates.h"
#include "TestFiles.h"

#include <QProcess>

using namespace Qt::StringLiterals;

QString TestCertificates::caPem() const
{
    return path(u"ca.pem"_s);
}

QString TestCertificates::otherCaPem() const
{
    return path(u"other-ca.pem"_s);
}

QString TestCertificates::leafPem() const
{
    return path(u"leaf.pem"_s);
}

QString TestCertificates::leafKey() const
{
    return path(u"leaf.key"_s);
}

QString TestCertificates::selfSignedPem() const
{
    return path(u"self.pem"_s);
}

QString TestCertificates::selfSignedKey() const
{
    return path(u"self.key"_s);
}

QString TestCertificates::expiredPem() const
{
    return path(u"expired.pem"_s);
}

QString TestCertificates::noSanPem() const
{
    return path(u"nosan.pem"_s);
}

bool TestCertificates::run(const QStringList &arguments, QString *error)
{
    QProcess process;
    // The commands and the configuration use bare file names such as ca.pem and index.txt, which
    // resolve only from this folder.
    process.setWorkingDirectory(m_dir.path());
    process.start(u"openssl"_s, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAllStandardError())
            + process.errorString();
        return false;
    }
    return true;
}

bool TestCertificates::create(QString *error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    // unique_subject = no lets the same request be signed several times; otherwise the second
    // certificate with that subject would be refused. With copy_extensions = none, extensions come
    // only from the section named when signing, server or nosan.
    const QByteArray config = "[ca]\ndefault_ca = test\n"
                              "[test]\ndatabase = index.txt\nserial = serial\nnew_certs_dir = .\ndefault_md = sha256\n"
                              "policy = anything\ncopy_extensions = none\nunique_subject = no\n"
                              "[anything]\ncommonName = supplied\n"
                              "[server]\nsubjectAltName = IP:127.0.0.1,DNS:localhost\nbasicConstraints = CA:FALSE\n"
                              "extendedKeyUsage = serverAuth\n"
                              "[nosan]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n";
    // openssl ca expects its database and serial file to exist. An empty index means nothing
    // issued yet, and the serial is hexadecimal: leaf.pem gets 1000, expired.pem 1001 and
    // nosan.pem 1002.
    if (!TestFiles::write(path(u"ca.cnf"_s), config) || !TestFiles::write(path(u"index.txt"_s), {})
        || !TestFiles::write(path(u"serial"_s), "1000\n")) {
        *error = u"cannot write the openssl configuration"_s;
        return false;
    }
    const QString caExtensions = u"basicConstraints=critical,CA:TRUE"_s;
    const QString usage = u"keyUsage=critical,keyCertSign,cRLSign"_s;
    // Makes a self-signed CA whose file names come from its name: "ca" gives ca.key and ca.pem,
    // the pair that sign uses below.
    const auto makeCa = [&](const QString &name, const QString &subject) {
        return run({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, name + u".key"_s,
                    u"-out"_s, name + u".pem"_s, u"-days"_s, u"3"_s, u"-subj"_s, subject, u"-addext"_s, caExtensions,
                    u"-addext"_s, usage},
                   error);
    };
    // Signs leaf.csr each time, so leaf.pem, expired.pem and nosan.pem all belong to leaf.key and
    // differ only in extensions and dates. -batch keeps openssl from waiting for a confirmation.
    const auto sign = [&](const QString &out, const QString &extensions, const QStringList &dates) {
        return run(QStringList{u"ca"_s, u"-batch"_s, u"-notext"_s, u"-config"_s, u"ca.cnf"_s, u"-cert"_s, u"ca.pem"_s,
                               u"-keyfile"_s, u"ca.key"_s, u"-in"_s, u"leaf.csr"_s, u"-out"_s, out, u"-extensions"_s,
                               extensions}
                       + dates,
                   error);
    };
    // The chain stops at the first failure, so error describes that command. The CA and leaf.csr
    // must come before the signings. The expired certificate gets a fixed one-day validity in the
    // past, so it needs no waiting or clock change.
    return makeCa(u"ca"_s, u"/CN=Banner Test CA"_s) && makeCa(u"other-ca"_s, u"/CN=Unrelated CA"_s)
        && run({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"leaf.key"_s, u"-out"_s,
                u"leaf.csr"_s, u"-subj"_s, u"/CN=127.0.0.1"_s},
               error)
        && sign(u"leaf.pem"_s, u"server"_s, {u"-days"_s, u"3"_s})
        && sign(u"expired.pem"_s, u"server"_s,
                {u"-startdate"_s, u"20200101000000Z"_s, u"-enddate"_s, u"20200102000000Z"_s})
        && sign(u"nosan.pem"_s, u"nosan"_s, {u"-days"_s, u"3"_s})
        && run({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"self.key"_s, u"-out"_s,
                u"self.pem"_s, u"-days"_s, u"3"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s},
               error);
}
