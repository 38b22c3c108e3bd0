#include "BannerCertificatePolicy.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>

using namespace Qt::StringLiterals;

void BannerCertificatePolicy::handle(QWebEngineCertificateError error)
{
    if (accepts(error)) {
        error.acceptCertificate();
        return;
    }
    LineOutput::printLine(u"Banner: certificate refused for "_s + error.url().host() + u": "_s + error.description());
    error.rejectCertificate();
}

bool BannerCertificatePolicy::accepts(const QWebEngineCertificateError &error)
{
    return accepts(trustedCertificates(), error.certificateChain(), error.url().host(), error.type(),
                   error.isOverridable());
}

bool BannerCertificatePolicy::accepts(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &chain,
                                      const QString &host, QWebEngineCertificateError::Type type, bool overridable)
{
    // The engine reports an unknown authority ahead of a wrong name or date, so those are
    // checked again in verifies().
    if (!overridable || type != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    if (trusted.isEmpty() || chain.isEmpty() || host.isEmpty())
        return false;
    return verifies(trusted, chain, host);
}

QList<QSslCertificate> BannerCertificatePolicy::trustedCertificates()
{
    const QString path = BuildSettings::caFile();
    if (path.isEmpty())
        return {};
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

bool BannerCertificatePolicy::verifies(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &chain,
                                       const QString &host)
{
    if (chain.isEmpty() || !QSslSocket::supportsSsl())
        return false;
    // The engine itself no longer matches a name against the common name alone; neither do we.
    if (chain.first().subjectAlternativeNames().isEmpty())
        return false;

    // QSslCertificate::verify trusts the default configuration's authorities. They are swapped
    // for ours only for this call, on the GUI thread; the client makes no QSslSocket connection
    // anywhere (transfers run on libcurl), so no handshake can see the swapped set.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration ours = saved;
    ours.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(ours);
    const QList<QSslError> errors = QSslCertificate::verify(chain, host);
    QSslConfiguration::setDefaultConfiguration(saved);
    return errors.isEmpty();
}
