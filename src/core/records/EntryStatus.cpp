#include "EntryStatus.h"

using namespace Qt::StringLiterals;

namespace List {

EntryStatus entryStatusOf(const QString &code)
{
    if (code.size() != 1)
        return EntryStatus::Waiting;
    switch (code.front().unicode()) {
    case u'I':
        return EntryStatus::Transferring;
    case u'P':
        return EntryStatus::Paused;
    case u'C':
        return EntryStatus::Complete;
    case u'F':
        return EntryStatus::Failed;
    default:
        return EntryStatus::Waiting;
    }
}

QString codeOf(EntryStatus status)
{
    switch (status) {
    case EntryStatus::Transferring:
        return u"I"_s;
    case EntryStatus::Paused:
        return u"P"_s;
    case EntryStatus::Complete:
        return u"C"_s;
    case EntryStatus::Failed:
        return u"F"_s;
    case EntryStatus::Waiting:
        break;
    }
    return QString();
}

}
