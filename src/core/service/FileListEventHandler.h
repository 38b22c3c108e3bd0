#pragma once
#include "records/ListFile.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Builds a file-list answer from the events of a streaming JSON reader: each element of the
// top-level "data" becomes a record as it is read, the envelope's other members become a small
// QJsonObject, and no tree of the whole answer is ever made.
//
// It takes only the plain case: a top-level object, "data" once and an array of objects. Any
// other shape (and anything it does not read exactly as QJsonDocument would: a nesting deeper
// than QJsonDocument's limit, a number QByteArray does not convert) stops the reader, and the
// caller reads the answer as a tree instead. The reader's strings arrive in UTF-16; a method
// returning false stops the reader.
class FileListEventHandler
{
public:
    using Ch = char16_t;

    // `position` tells where in `body` the reader is: a number is converted again from its text,
    // which ends there.
    FileListEventHandler(QByteArrayView body, std::function<qsizetype()> position);

    bool Null();
    bool Bool(bool value);
    bool String(const Ch *text, unsigned length, bool copy);
    bool StartObject();
    bool Key(const Ch *text, unsigned length, bool copy);
    bool EndObject(unsigned memberCount);
    bool StartArray();
    bool EndArray(unsigned elementCount);
    // The reader's own value is not QJsonDocument's (which keeps an integer as an integer and
    // rounds otherwise); each of these reads the number's text instead.
    bool Int(int) { return numberEnded(); }
    bool Uint(unsigned) { return numberEnded(); }
    bool Int64(int64_t) { return numberEnded(); }
    bool Uint64(uint64_t) { return numberEnded(); }
    bool Double(double) { return numberEnded(); }
    // Not used: the reader is not asked for number texts.
    bool RawNumber(const Ch *, unsigned, bool) { return false; }

    // True once the top-level object has ended and "data" was an array of objects.
    bool complete() const { return m_depth == 0 && m_dataRead && m_rootSeen; }
    // Every member but "data".
    QJsonObject takeEnvelope() { return std::move(m_envelope); }
    QList<List::FileRef> takeRecords() { return std::move(m_records); }

private:
    // Where the reader is; the depth counts the open objects and arrays.
    enum class Place {
        Envelope, // in the top-level object, or in a value of one of its other members
        Data,     // right after the key "data"
        List,     // in the "data" array
        Record,   // in one element of it
        Skipped,  // in an object or array inside a record: read, not kept
    };

    bool numberEnded();
    bool scalar(const QJsonValue &value);
    bool open(bool object);
    bool close();
    bool putEnvelopeValue(const QJsonValue &value);
    void setRecordValue(const QJsonValue &value);
    void finishRecord();
    // QJsonDocument's value for the text of a JSON number; none when it would refuse it.
    static std::optional<QJsonValue> number(QByteArrayView text);

    QByteArrayView m_body;
    std::function<qsizetype()> m_position;
    Place m_place = Place::Envelope;
    int m_depth = 0;
    bool m_rootSeen = false;
    bool m_dataRead = false;

    // The envelope: the members so far, and the containers still open inside one of them.
    struct OpenContainer
    {
        bool object = false;
        QJsonObject members;
        QJsonArray elements;
        QString key;
    };
    QJsonObject m_envelope;
    QString m_envelopeKey;
    std::vector<OpenContainer> m_open;

    // The records, the one being read and what goes through a transform once it is whole (the
    // last value of a repeated key wins, as in QJsonObject).
    QList<List::FileRef> m_records;
    List::FileRef m_record;
    int m_field = -1; // index into List::file::textFields(), or one of the two below
    static constexpr int drmField = -2;
    static constexpr int sizeField = -3;
    static constexpr int otherField = -4;
    // The key of a field above (empty for otherField), and the field of a key.
    static QLatin1StringView keyOf(int field);
    static int fieldOf(QStringView key);
    QJsonValue m_drm;
    QJsonValue m_size;
    int m_skipDepth = 0;
    // The field of the n-th key of the record before: records usually share one key order, so
    // the first guess is nearly always right.
    std::array<int, 32> m_keyOrder{};
    unsigned m_keyIndex = 0;
};
