#pragma once
#include <optional>
#include <string>

// Command line of the service.
struct Options
{
    std::string catalog;
    std::string stateDir;
    int port = 0;
    int httpPort = -1; // none
    std::string signingKey;
    bool ignoreStdin = false; // serve until a signal, reading no control input

    // Returns the options, or none with a message in error ("" for --help).
    static std::optional<Options> parse(int argc, char **argv, std::string &error);
    static std::string usage();
};
