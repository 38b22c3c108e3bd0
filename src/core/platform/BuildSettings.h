#pragma once
#include <QString>

// Build-time settings; an environment variable of the same name overrides each at run time,
// so the demo and the tests can point the client at a service on loopback.
class BuildSettings
{
public:
    static QString apiHost();    // TORVANE_API_HOST, "host" or "host:port"
    static QString webHost();    // TORVANE_WEB_HOST
    static QString signingKey(); // TORVANE_SIGNING_KEY, 9 characters
    static QString bundleId();   // TORVANE_BUNDLE_ID
    static QString version();    // TORVANE_VERSION, dotted ("1.0.5")
    static QString caFile();     // TORVANE_CA_FILE, empty when unset

private:
    static QString value(const char *name, const char *fallback);
};
