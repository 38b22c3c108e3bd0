#pragma once
#include <curl/curl.h>

// Trust for TLS peers. Peers are always verified; when TORVANE_CA_FILE names a PEM file, its
// certificates are trusted in addition to the system's (one combined in-memory bundle).
class CaBundle
{
public:
    // Sets the CA options of `easy`. Worker thread (any one thread at a time).
    static void apply(CURL *easy);
};
