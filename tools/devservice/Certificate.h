#pragma once
#include <string>

// The service's own TLS identity: a self-signed certificate for 127.0.0.1 and localhost that
// also serves as its own CA file (the client trusts it through TORVANE_CA_FILE).
class Certificate
{
public:
    // Creates dir/cert.pem and dir/key.pem unless both exist. Returns an error text or "".
    static std::string ensure(const std::string &dir);
    static std::string certPath(const std::string &dir) { return dir + "/cert.pem"; }
    static std::string keyPath(const std::string &dir) { return dir + "/key.pem"; }

private:
    static std::string ensureLocked(const std::string &dir);
};
