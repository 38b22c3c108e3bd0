#pragma once
#include <QString>

namespace List {

// An entry's place in the queue. The record keeps it as the text of its "stats" field ("", "I",
// "P", "C", "F"); inside the program it is this.
enum class EntryStatus {
    Waiting,
    Transferring,
    Paused,
    Complete,
    Failed,
};

// The status a record's text names; a text it does not know is waiting.
EntryStatus entryStatusOf(const QString &code);
// The record's text of a status.
QString codeOf(EntryStatus status);

}
