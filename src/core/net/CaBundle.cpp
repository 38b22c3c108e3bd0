#include "CaBundle.h"

#include "platform/BuildSettings.h"
#include "platform/LineOutput.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

using namespace Qt::StringLiterals;

void CaBundle::X509Free::operator()(X509 *cert) const
{
    X509_free(cert);
}

bool CaBundle::backendIsOpenSsl()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0;
}

CaBundle::CaBundle()
{
    const QString path = BuildSettings::caFile();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LineOutput::printLine(u"TORVANE_CA_FILE '"_s + path + u"' cannot be read: "_s + file.errorString());
        return;
    }
    const QByteArray pem = file.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio)
        return;
    while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        m_extra.emplace_back(cert);
    BIO_free(bio);
    ERR_clear_error(); // the end of the text reads as an error
    if (m_extra.empty()) {
        LineOutput::printLine(u"TORVANE_CA_FILE '"_s + path + u"' holds no certificate"_s);
        return;
    }
    if (!backendIsOpenSsl()) {
        m_available = false;
        LineOutput::printLine(u"TORVANE_CA_FILE is ignored: this libcurl does not use OpenSSL"_s);
    }
}

CaBundle::~CaBundle() = default;

void CaBundle::apply(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, -1L); // the engine's life
    if (m_extra.empty() || !m_available)
        return;
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CaBundle::onSslContext);
}

CURLcode CaBundle::onSslContext(CURL *, void *sslContext, void *self)
{
    // This libcurl calls this before it loads the system bundle into the context's store (it
    // loads it into this same store, which its cache then keeps) or puts its cached store in
    // place (one filled on an earlier connection, so it holds these too). Either way adding
    // the certificates here, to every new context, is enough; each add only counts a reference.
    if (X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext))) {
        for (const auto &cert : static_cast<CaBundle *>(self)->m_extra)
            X509_STORE_add_cert(store, cert.get()); // one already there is no error
        ERR_clear_error();
    }
    return CURLE_OK;
}
