/*
 * Turns reader events into records and an envelope with a small state machine: m_place says what
 * the next event means, and m_depth counts the open containers. Keys choose the target, then the
 * value event that follows fills it, so each value relies on the m_field or key left by the last
 * key event. Envelope containers are built on the m_open stack and stored in their parent when
 * they close, while containers inside a record are passed over until the depth returns to the
 * record's own. A false from a handler leaves the partial results unusable.
 */
#include "FileListEventHandler.h"

#include <QByteArray>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// QJsonDocument refuses a document nested deeper than this.
constexpr int nestingLimit = 1024;

} // namespace

FileListEventHandler::FileListEventHandler(QByteArrayView body, std::function<qsizetype()> position)
    : m_body(body)
    , m_position(std::move(position))
{
}

std::optional<QJsonValue> FileListEventHandler::number(QByteArrayView text)
{
    // The reader has checked the JSON number grammar; the value is QJsonDocument's: an integer
    // when the text has no exponent and no fraction but zeros and fits, else a double that is
    // an integer when it is one in range.
    bool isInt = true;
    // Zeros after the point keep isInt true, but "1.0" still fails toLongLong and becomes the
    // integer 1 through the double path below. "1e3" becomes 1000 the same way, and "1.5" stays a
    // double.
    bool inFraction = false;
    for (const char c : text) {
        if (c == '.')
            inFraction = true;
        else if (c == 'e' || c == 'E' || (inFraction && c != '0'))
            isInt = false;
    }
    // QByteArray's conversions, as QJsonDocument calls them.
    const QByteArray digits = QByteArray::fromRawData(text.data(), text.size());
    bool ok = false;
    if (isInt) {
        const qlonglong n = digits.toLongLong(&ok);
        if (ok)
            return QJsonValue(qint64(n));
    }
    const double d = digits.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // The upper bound is exclusive because 2^63 does not fit a qint64 and converting it would be
    // undefined; 9223372036854775808 therefore stays a double.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d)
        return QJsonValue(qint64(d));
    return QJsonValue(d);
}

bool FileListEventHandler::numberEnded()
{
    // The text before the reader's position: a number is followed by its last digit, and
    // preceded by a blank, ':', ',' or '['.
    const qsizetype end = m_position();
    qsizetype start = end;
    const auto inNumber = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    // For ":-12," with the position at the comma, the walk back stops at the colon and number()
    // gets "-12".
    while (start > 0 && inNumber(m_body[start - 1]))
        --start;
    const std::optional<QJsonValue> value = number(m_body.sliced(start, end - start));
    return value && scalar(*value);
}

bool FileListEventHandler::Null()
{
    return scalar(QJsonValue(QJsonValue::Null));
}

bool FileListEventHandler::Bool(bool value)
{
    return scalar(QJsonValue(value));
}

bool FileListEventHandler::String(const Ch *characters, unsigned length, bool)
{
    const QStringView view(characters, qsizetype(length));
    switch (m_place) {
    case Place::Envelope:
        return putEnvelopeValue(QJsonValue(view.toString()));
    case Place::Record:
        if (m_field >= 0) {
            // A text equal to the same field of the record before is that record's string:
            // no allocation, and one copy of an item's identifiers and titles in the list.
            QString &field = (*m_record).*List::file::textFields()[m_field].member;
            // The record being read joins m_records only in finishRecord, so the last entry here
            // is the one before it.
            const QString *earlier = m_records.isEmpty()
                ? nullptr
                : &((*m_records.constLast()).*List::file::textFields()[m_field].member);
            // An empty text is stored as a null QString, the same value setRecordValue gives a
            // text field for anything that is not a string.
            if (view.isEmpty())
                field = QString();
            else if (earlier && *earlier == view)
                field = *earlier;
            else
                field = view.toString();
            return true;
        }
        // The two transformed fields may arrive as text too; they are kept as JSON values until
        // the record ends.
        if (m_field != otherField)
            setRecordValue(QJsonValue(view.toString()));
        return true;
    case Place::Skipped:
        return true;
    case Place::Data:
    case Place::List:
        return false;
    }
    return false;
}

bool FileListEventHandler::scalar(const QJsonValue &value)
{
    switch (m_place) {
    case Place::Envelope:
        return putEnvelopeValue(value);
    case Place::Record:
        setRecordValue(value);
        return true;
    case Place::Skipped:
        return true;
    case Place::Data: // "data" is no array
    case Place::List: // an element is no object
        return false;
    }
    return false;
}

bool FileListEventHandler::StartObject()
{
    return open(true);
}

bool FileListEventHandler::StartArray()
{
    return open(false);
}

bool FileListEventHandler::open(bool object)
{
    // Counted before the test, so depth 1024 is accepted and 1025 stops the reader. The root
    // object itself counts as 1.
    if (++m_depth > nestingLimit)
        return false;
    if (m_depth == 1) {
        m_rootSeen = true;
        return object;
    }
    switch (m_place) {
    case Place::Envelope:
        // The place stays Envelope: a non-empty m_open is what tells a nested value from a
        // top-level member.
        m_open.push_back(OpenContainer{object, {}, {}, {}});
        return true;
    case Place::Data:
        if (object)
            return false;
        m_place = Place::List;
        return true;
    case Place::List:
        if (!object)
            return false;
        m_record = std::make_shared<List::file>();
        // Undefined stands for a key that is absent; without this reset a record lacking the key
        // would take over the value of the record before.
        m_drm = QJsonValue(QJsonValue::Undefined);
        m_size = QJsonValue(QJsonValue::Undefined);
        m_keyIndex = 0;
        m_place = Place::Record;
        return true;
    case Place::Record:
        // The field gets its final value now, since nothing inside the container is kept: an empty
        // object or array for the transformed fields, a null string for a text field.
        setRecordValue(object ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray()));
        // The depth already includes the new container. A record sits at depth 3, so a container
        // in it opens at 4 and m_skipDepth is 3; close() resumes the record when the depth is back
        // at 3, whatever was nested deeper.
        m_skipDepth = m_depth - 1;
        m_place = Place::Skipped;
        return true;
    case Place::Skipped:
        return true;
    }
    return false;
}

bool FileListEventHandler::EndObject(unsigned)
{
    return close();
}

bool FileListEventHandler::EndArray(unsigned)
{
    return close();
}

bool FileListEventHandler::close()
{
    --m_depth;
    switch (m_place) {
    case Place::Envelope:
        if (!m_open.empty()) {
            // Taken off the stack before it is stored, so that putEnvelopeValue sees the parent as
            // the innermost container, or the top level when none is left.
            OpenContainer closed = std::move(m_open.back());
            m_open.pop_back();
            return putEnvelopeValue(closed.object ? QJsonValue(closed.members) : QJsonValue(closed.elements));
        }
        return true;
    case Place::List:
        // An empty array gets here as well, so it counts as a list that was read, with no records.
        m_dataRead = true;
        m_place = Place::Envelope;
        return true;
    case Place::Record:
        finishRecord();
        m_place = Place::List;
        return true;
    case Place::Skipped:
        if (m_depth == m_skipDepth)
            m_place = Place::Record;
        return true;
    case Place::Data:
        return false;
    }
    return false;
}

bool FileListEventHandler::Key(const Ch *characters, unsigned length, bool)
{
    const QStringView key(characters, qsizetype(length));
    switch (m_place) {
    case Place::Envelope:
        // Tested first, so a "data" key inside another member is an ordinary key and does not
        // start the record list.
        if (!m_open.empty()) {
            m_open.back().key = key.toString();
        } else if (key == "data"_L1) {
            // A second "data" would replace the first: left to the tree.
            if (m_dataRead)
                return false;
            m_place = Place::Data;
        } else {
            m_envelopeKey = key.toString();
        }
        return true;
    case Place::Record: {
        // Keys past the 32nd of a record have no slot and are searched for each time. A wrong
        // guess costs one comparison, then the slot is corrected for the next record.
        const bool guessed = m_keyIndex < m_keyOrder.size();
        int field = guessed ? m_keyOrder[m_keyIndex] : otherField;
        if (field == otherField || key != keyOf(field))
            field = fieldOf(key);
        if (guessed)
            m_keyOrder[m_keyIndex] = field;
        ++m_keyIndex;
        m_field = field;
        return true;
    }
    case Place::Skipped:
        return true;
    case Place::Data:
    case Place::List:
        return false;
    }
    return false;
}

QLatin1StringView FileListEventHandler::keyOf(int field)
{
    if (field >= 0)
        return List::file::textFields()[field].key;
    if (field == drmField)
        return List::file::drmKey;
    if (field == sizeField)
        return List::file::sizeKey;
    return {};
}

int FileListEventHandler::fieldOf(QStringView key)
{
    const int textFields = int(List::file::textFields().size());
    for (int field = 0; field < textFields; ++field) {
        if (key == keyOf(field))
            return field;
    }
    for (const int field : {drmField, sizeField}) {
        if (key == keyOf(field))
            return field;
    }
    return otherField;
}

bool FileListEventHandler::putEnvelopeValue(const QJsonValue &value)
{
    // With no container open the value belongs to the top-level member named by m_envelopeKey;
    // otherwise it goes into the innermost open one.
    if (m_open.empty()) {
        // Any code but "000" is an answer without records (or a repeated code): the tree reads
        // it, and a long "data" after it is not read twice.
        if (m_envelopeKey == "code"_L1 && value != QJsonValue(u"000"_s))
            return false;
        m_envelope.insert(m_envelopeKey, value);
        return true;
    }
    OpenContainer &inner = m_open.back();
    if (inner.object)
        inner.members.insert(inner.key, value);
    else
        inner.elements.append(value);
    return true;
}

void FileListEventHandler::setRecordValue(const QJsonValue &value)
{
    // A value that is no string clears the field, so a repeated key with "a" and then 5 ends as
    // null. A key that maps to otherField matches no branch and its value is dropped.
    if (m_field >= 0)
        (*m_record).*List::file::textFields()[m_field].member = value.isString() ? value.toString() : QString();
    else if (m_field == drmField)
        m_drm = value;
    else if (m_field == sizeField)
        m_size = value;
}

void FileListEventHandler::finishRecord()
{
    // Both run for every record, even when the keys were absent. The pointer is then moved into
    // the list, so m_record must not be used until open() makes the next record.
    m_record->readDrm(m_drm);
    m_record->readSize(m_size);
    m_records.append(std::move(m_record));
}
