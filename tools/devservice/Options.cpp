/*
 * Reads the command line in one pass, later options overriding earlier ones, then checks what is
 * required and settles the signing key. parse returns no options both for help and for a mistake;
 * only an empty error text tells them apart.
 */
#include "Options.h"

#include <charconv>
#include <cstdlib>

namespace {
// from_chars reads a minus sign for an int, so -1 is refused by the range check, while "80x" is
// refused because p stops before the end.
bool parsePort(const std::string &s, int &out)
{
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= 65535;
}
}

std::string Options::usage()
{
    return "usage: torvane-devservice --catalog FILE.json --state-dir DIR [--port N] [--http-port N]\n"
           "                          [--signing-key K] [--ignore-stdin]\n"
           "  --port N         HTTPS port on 127.0.0.1 (0, the default: any free port)\n"
           "  --http-port N    also serve plain HTTP on this port (0: any free port)\n"
           "  --signing-key K  request signing constant (default: $TORVANE_SIGNING_KEY, else the build's)\n"
           "  --ignore-stdin   read no control input; serve until a signal (for scripts)\n"
           "Control commands are read from standard input, one per line (see README.md);\n"
           "the end of standard input stops the service.\n";
}

std::optional<Options> Options::parse(int argc, char **argv, std::string &error)
{
    Options o;
    bool keyGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            error.clear();
            return std::nullopt;
        }
        // A switch without a value must be handled before the next argument is taken as one.
        if (a == "--ignore-stdin") {
            o.ignoreStdin = true;
            continue;
        }
        // An unknown option in last place is reported here, as a missing value.
        if (i + 1 >= argc) {
            error = "missing value for " + a;
            return std::nullopt;
        }
        const std::string v = argv[++i];
        if (a == "--catalog")
            o.catalog = v;
        else if (a == "--state-dir")
            o.stateDir = v;
        else if (a == "--signing-key") {
            // keyGiven keeps an explicit empty key apart from none: the first is refused below,
            // the second falls back to the environment.
            o.signingKey = v;
            keyGiven = true;
        } else if (a == "--port") {
            if (!parsePort(v, o.port)) {
                error = "bad --port " + v;
                return std::nullopt;
            }
        } else if (a == "--http-port") {
            if (!parsePort(v, o.httpPort)) {
                error = "bad --http-port " + v;
                return std::nullopt;
            }
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (o.catalog.empty() || o.stateDir.empty()) {
        error = "--catalog and --state-dir are required";
        return std::nullopt;
    }
    if (!keyGiven) {
        const char *env = std::getenv("TORVANE_SIGNING_KEY");
        // An environment variable that is set but empty counts as unset.
        o.signingKey = env && *env ? env : "zubtorvan";
    }
    if (o.signingKey.empty()) {
        error = "the signing key must not be empty";
        return std::nullopt;
    }
    return o;
}
