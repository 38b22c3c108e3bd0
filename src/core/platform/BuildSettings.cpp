/*
 * Looks up each setting in the environment first and falls back to a compiled-in text, reading
 * anew on every call, so a variable changed while running takes effect at the next lookup.
 */
#include "BuildSettings.h"

#include "BuildDefaults.h"

#include <QtGlobal>

QString BuildSettings::value(const char *name, const char *fallback)
{
    const QByteArray env = qgetenv(name);
    // A variable set to nothing counts as unset and yields the fallback.
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return QString::fromUtf8(fallback);
}

QString BuildSettings::apiHost()
{
    return value("TORVANE_API_HOST", BuildDefaults::apiHost);
}
QString BuildSettings::webHost()
{
    return value("TORVANE_WEB_HOST", BuildDefaults::webHost);
}
QString BuildSettings::signingKey()
{
    return value("TORVANE_SIGNING_KEY", BuildDefaults::signingKey);
}
QString BuildSettings::bundleId()
{
    return value("TORVANE_BUNDLE_ID", BuildDefaults::bundleId);
}
QString BuildSettings::version()
{
    return value("TORVANE_VERSION", BuildDefaults::version);
}
QString BuildSettings::caFile()
{
    return value("TORVANE_CA_FILE", "");
}
