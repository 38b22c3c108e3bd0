#pragma once
#include "net/PartialStore.h"
#include "net/ResumeData.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

// `bytes` laid down as the journal beside one partial and read back as a start reads it; the
// partial's name in `partialName`. None when the journal is not usable (or cannot be written).
inline std::optional<ResumeData> readAsJournal(const QByteArray &bytes, QString *partialName)
{
    static QTemporaryDir folder;
    static const PartialStore store(folder.path());
    static const QString name = PartialStore::partialNameFor(QStringLiteral("fuzz"));
    *partialName = name;
    QFile journal(store.journalPath(name));
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    journal.write(bytes);
    journal.close();
    return store.readJournal(name);
}
