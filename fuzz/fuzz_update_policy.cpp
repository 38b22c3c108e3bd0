// The update check's answer: the service's version against ours, and the address it offers.
#include "FuzzSupport.h"

#include "update/UpdatePolicy.h"
#include "shell/AppShell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is split into three fields: the server's version, the local version and the
    // offered address.
    const QList<QByteArray> fields = fuzzFields(data, size, 3);
    const QString server = QString::fromUtf8(fields.at(0));
    const QString local = AppShell::versionNumber(QString::fromUtf8(fields.at(1)));
    const QString address = QString::fromUtf8(fields.at(2));
    FUZZ_CHECK(!local.contains(u'.'));

    // An offer requires both versions to parse and the local one to be strictly smaller: 11
    // against 12 may be offered, 12 against 12 may not.
    if (UpdatePolicy::shouldOfferUpdate(server, address, local)) {
        const auto serverNumber = UpdatePolicy::parsePlainInteger(server);
        const auto localNumber = UpdatePolicy::parsePlainInteger(local);
        FUZZ_CHECK(serverNumber && localNumber && *localNumber < *serverNumber);
        // Never both ways round.
        FUZZ_CHECK(!UpdatePolicy::shouldOfferUpdate(local, address, server));
    }
    // A missing address rules out an offer whatever the two versions are; std::nullopt is a
    // different case from an address that is present but empty.
    FUZZ_CHECK(!UpdatePolicy::shouldOfferUpdate(server, std::nullopt, local));

    if (const std::optional<QUrl> url = UpdatePolicy::openableAddress(address)) {
        const QString scheme = url->scheme().toLower();
        FUZZ_CHECK(url->isValid());
        FUZZ_CHECK(scheme == u"http" || scheme == u"https");
        FUZZ_CHECK(!url->host().isEmpty());
    }
    return 0;
}
