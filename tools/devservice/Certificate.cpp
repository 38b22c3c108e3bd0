/*
 * Makes a P-256 key and a self-signed certificate in the state directory, and reuses them on later
 * starts. Certificate::ensure creates the directory and takes a file lock, then ensureLocked
 * either finds both files present or builds, signs and writes a new pair. Failures come back as
 * text and an empty string means success. The OpenSSL objects sit in unique_ptrs with the small
 * deleters below, so the early returns release them.
 */
#include "Certificate.h"

#include "posix/FileDescriptor.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct X509Free
{
    void operator()(X509 *p) const { X509_free(p); }
};
struct FileClose
{
    void operator()(FILE *f) const { std::fclose(f); }
};

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself. The authority
    // key identifier is copied from the issuer's subject key identifier, so that extension must
    // already be present when the authority one is added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Writes through a temporary name so a crash never leaves half a PEM file behind.
template <typename Writer> bool writeFile(const std::string &path, mode_t mode, Writer writer)
{
    const std::string tmp = path + ".tmp";
    // The tight umask keeps the private key unreadable to other users from the moment the
    // temporary file appears, before chmod sets the final mode.
    const mode_t old = umask(0077);
    std::unique_ptr<FILE, FileClose> f(std::fopen(tmp.c_str(), "wb"));
    umask(old);
    if (!f)
        return false;
    if (!writer(f.get()))
        return false;
    // Closing flushes the buffered bytes before the rename puts the file in place.
    f.reset();
    chmod(tmp.c_str(), mode);
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}
}

std::string Certificate::ensure(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return "cannot create state dir " + dir + ": " + ec.message();
    // Two services starting on one state dir must not end up with one's key and the other's
    // certificate: the check and the writing happen under an exclusive lock.
    const std::string lockPath = dir + "/.cert.lock";
    // The descriptor carries the lock, which is released when it closes on return, after
    // ensureLocked has finished.
    const FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.isOpen() || ::flock(lock.get(), LOCK_EX) != 0)
        return "cannot lock " + lockPath;
    return ensureLocked(dir);
}

std::string Certificate::ensureLocked(const std::string &dir)
{
    // A service that waited for the lock finds the other's pair here and keeps it. If either file
    // is missing, both are made anew, since a key and certificate only work as a pair.
    if (std::filesystem::exists(certPath(dir)) && std::filesystem::exists(keyPath(dir)))
        return {};

    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    if (!key)
        return "key generation failed";
    std::unique_ptr<X509, X509Free> cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);

    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit spares the encoded serial an extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);

    // Starting an hour in the past tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("torvane devservice"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);

    // CA:TRUE and keyCertSign let the certificate act as its own trust anchor; clients match the
    // host against the alternative names, where an address needs an IP entry.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), NID_authority_key_identifier, "keyid:always"))
        return "certificate extension failed";
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return "certificate signing failed";

    if (!writeFile(keyPath(dir), 0600, [&](FILE *f) {
            return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        }))
        return "cannot write " + keyPath(dir);
    if (!writeFile(certPath(dir), 0644, [&](FILE *f) { return PEM_write_X509(f, cert.get()) == 1; }))
        return "cannot write " + certPath(dir);
    return {};
}
