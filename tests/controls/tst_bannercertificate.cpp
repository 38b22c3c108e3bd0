/*
 * Checks the policy that decides whether the banner may go on after a certificate error.
 * Certificates are generated once for the program, and a table then runs combinations of CA file,
 * server chain, host, error type and overridable flag through accepts(). Two further tests cover
 * the environment variable that names the CA file and make sure that verifying leaves the
 * process-wide TLS defaults as they were.
 */
#include "TestCertificates.h"

#include "controls/BannerCertificatePolicy.h"

#include <QSslConfiguration>
#include <QtTest>

using namespace Qt::StringLiterals;
using ErrorType = QWebEngineCertificateError::Type;

class TestBannerCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accepts_data();
    void accepts();
    void readsTheCaFileSetting();
    void leavesTheDefaultAuthoritiesAlone();

private:
    // Gives every certificate found in the PEM file, and an empty list when there is none.
    QList<QSslCertificate> load(const QString &path) const { return QSslCertificate::fromPath(path); }
    TestCertificates m_certificates;
};

void TestBannerCertificate::initTestCase()
{
    // Qt Test runs this before the data functions, so the file paths are ready when accepts_data()
    // builds its rows. A failure here stops the remaining tests.
    QString error;
    QVERIFY2(m_certificates.create(&error), qPrintable(error));
}

void TestBannerCertificate::accepts_data()
{
    // The first two columns hold paths of PEM files, not their contents; an empty path stands for
    // an empty list.
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("host");
    QTest::addColumn<ErrorType>("type");
    QTest::addColumn<bool>("overridable");
    QTest::addColumn<bool>("accepted");

    const ErrorType authority = QWebEngineCertificateError::CertificateAuthorityInvalid;
    const QString ca = m_certificates.caPem();
    const QString leaf = m_certificates.leafPem();
    QTest::newRow("signed by the file's CA, by address") << ca << leaf << u"127.0.0.1"_s << authority << true << true;
    QTest::newRow("signed by the file's CA, by name") << ca << leaf << u"localhost"_s << authority << true << true;
    // A self-signed certificate is its own issuer, so listing it in the file is enough to complete
    // the chain.
    QTest::newRow("the server certificate itself in the file")
        << m_certificates.selfSignedPem() << m_certificates.selfSignedPem() << u"127.0.0.1"_s << authority << true
        << true;
    // The reported type is still the authority error, so the wrong host has to be found by
    // comparing the leaf with the host, not from the type. The expired row works the same way for
    // dates.
    QTest::newRow("another host") << ca << leaf << u"www.example.test"_s << authority << true << false;
    QTest::newRow("an unrelated CA") << m_certificates.otherCaPem() << leaf << u"127.0.0.1"_s << authority << true
                                     << false;
    QTest::newRow("no CA file") << QString() << leaf << u"127.0.0.1"_s << authority << true << false;
    QTest::newRow("expired") << ca << m_certificates.expiredPem() << u"127.0.0.1"_s << authority << true << false;
    QTest::newRow("no subject alternative name")
        << ca << m_certificates.noSanPem() << u"127.0.0.1"_s << authority << true << false;
    // Certificates and host are those of the first row, which is accepted, so the error type alone
    // decides here.
    QTest::newRow("a name error is never accepted")
        << ca << leaf << u"127.0.0.1"_s << QWebEngineCertificateError::CertificateCommonNameInvalid << true << false;
    QTest::newRow("a date error is never accepted")
        << ca << leaf << u"127.0.0.1"_s << QWebEngineCertificateError::CertificateDateInvalid << true << false;
    // Only the flag differs from the first row.
    QTest::newRow("not overridable") << ca << leaf << u"127.0.0.1"_s << authority << false << false;
    QTest::newRow("empty chain") << ca << QString() << u"127.0.0.1"_s << authority << true << false;
}

void TestBannerCertificate::accepts()
{
    QFETCH(QString, trusted);
    QFETCH(QString, chain);
    QFETCH(QString, host);
    QFETCH(ErrorType, type);
    QFETCH(bool, overridable);
    QFETCH(bool, accepted);

    const QList<QSslCertificate> trustedList = trusted.isEmpty() ? QList<QSslCertificate>() : load(trusted);
    const QList<QSslCertificate> chainList = chain.isEmpty() ? QList<QSslCertificate>() : load(chain);
    QCOMPARE(BannerCertificatePolicy::accepts(trustedList, chainList, host, type, overridable), accepted);
}

void TestBannerCertificate::readsTheCaFileSetting()
{
    // Cleared first because the variable may already be set where the tests run.
    qunsetenv("TORVANE_CA_FILE");
    QVERIFY(BannerCertificatePolicy::trustedCertificates().isEmpty());
    qputenv("TORVANE_CA_FILE", m_certificates.caPem().toLocal8Bit());
    // The expected values change within one process, which holds only if the variable is read
    // again on each call and not kept from the first one.
    QCOMPARE(BannerCertificatePolicy::trustedCertificates(), load(m_certificates.caPem()));
    // A path to a file that does not exist counts as no certificates, not as an error.
    qputenv("TORVANE_CA_FILE", m_certificates.path(u"missing.pem"_s).toLocal8Bit());
    QVERIFY(BannerCertificatePolicy::trustedCertificates().isEmpty());
    qunsetenv("TORVANE_CA_FILE");
}

void TestBannerCertificate::leavesTheDefaultAuthoritiesAlone()
{
    // Taken before the check, so that a CA added to the defaults by verifies() would show up as a
    // difference.
    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    QVERIFY(BannerCertificatePolicy::verifies(load(m_certificates.caPem()), load(m_certificates.leafPem()),
                                              u"127.0.0.1"_s));
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before);
    // Also makes sure that the chain was not accepted merely because the test CA already belonged
    // to the system's authorities.
    QVERIFY(!before.contains(load(m_certificates.caPem()).first()));
}

QTEST_GUILESS_MAIN(TestBannerCertificate)
#include "tst_bannercertificate.moc"
