#pragma once
#include <QString>
#include <QUrl>

#include <optional>

// The update check's decisions, free of widgets: reading version numbers and the update
// address that the service hands out.
class UpdatePolicy
{
public:
    // A whole text of an optional sign and ASCII decimal digits, inside the signed 64-bit
    // range. Anything else (points, blanks, other digits, overflow) reads as nothing.
    static std::optional<qint64> parsePlainInteger(const QString &text);

    // Whether the service's version is newer than the local one. Nothing of either side, an
    // empty text or a text that does not read as a plain integer means no update.
    static bool shouldOfferUpdate(const std::optional<QString> &serverVersion, const std::optional<QString> &address,
                                  const QString &localVersionNumber);

    // The update address as a web address the desktop may open: http or https with a host.
    // The address comes from the network, so any other scheme (file:, a program's own
    // scheme) is refused rather than handed to the desktop.
    static std::optional<QUrl> openableAddress(const QString &address);
};
