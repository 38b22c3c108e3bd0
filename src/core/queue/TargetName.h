#pragma once
#include <QString>
#include <QStringView>

// Rules for one file name: its extension, a cut to what a filesystem takes, the browser-style
// " (2)" of a name that is taken, and the key under which two names are the same file to a
// filesystem that folds case or normalises (vfat, exFAT, or a normalising one).
class TargetName
{
public:
    // Longest name most Linux filesystems accept, in bytes.
    static constexpr qsizetype maxNameBytes = 255;

    // The dot and what follows it, when the name has a short extension after some stem.
    static QString extension(const QString &name);
    // The longest start of `text` whose UTF-8 form fits `bytes`, never splitting a character.
    static QString cutToBytes(QStringView text, qsizetype bytes);
    // `name` with " (n)" before its extension, the stem cut so the whole fits maxNameBytes; n <= 1
    // gives `name` itself.
    static QString numbered(const QString &name, int n);
    // `path` with its last component replaced by `name`; `path` itself when `name` is empty.
    static QString withName(const QString &path, const QString &name);
    // NFC, then case-folded: equal keys are one file on such filesystems.
    static QString foldedKey(const QString &path);
};
