#pragma once
#include <curl/curl.h>

#include <openssl/types.h>

#include <memory>
#include <vector>

// Trust for TLS peers, one per engine. Peers are always verified against the system's bundle,
// which libcurl parses once per multi handle and keeps in its certificate cache (a CA path turns
// that cache off, so it is cleared; an in-memory bundle would too, so there is none). When
// TORVANE_CA_FILE names a PEM file, its certificates are parsed once, here, and added to the
// certificate store of each new TLS context through OpenSSL.
class CaBundle
{
public:
    CaBundle();
    ~CaBundle();
    CaBundle(const CaBundle &) = delete;
    CaBundle &operator=(const CaBundle &) = delete;

    // Sets the trust options of `easy`. Worker thread only: the TLS callback it installs runs
    // there and uses this object without a lock.
    void apply(CURL *easy);

    // True when this libcurl's TLS library is the one the extra certificates are made for.
    static bool backendIsOpenSsl();

private:
    struct X509Free
    {
        void operator()(X509 *cert) const;
    };

    static CURLcode onSslContext(CURL *easy, void *sslContext, void *self);

    std::vector<std::unique_ptr<X509, X509Free>> m_extra;
    bool m_available = true;
};
