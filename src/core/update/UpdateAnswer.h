#pragma once
#include "service/ZubNetworkResult.h"

#include <QString>

#include <optional>

// The service's answer to the version check, read: an offer of a version and its address
// (either may be missing; UpdatePolicy decides whether to offer it), or a refusal whose message
// is shown, or nothing to do.
struct UpdateAnswer
{
    bool offered = false;
    std::optional<QString> version; // "macdownload_ver" when it is a text
    std::optional<QString> address; // "macdownload_url" when it is a text
    // A refusal's "msg", when it has one: told to the user as is.
    std::optional<QString> refusal;

    static UpdateAnswer read(const std::optional<ZubNetworkResult> &result);
};
