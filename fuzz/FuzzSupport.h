#pragma once
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Aborts with the broken invariant, so libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The input as bytes, without a copy (the view lives as long as the call).
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut into `count` fields at the unit separator (0x1f); missing fields are empty and
// the last field keeps any further separators.
inline QList<QByteArray> fuzzFields(const uint8_t *data, size_t size, int count)
{
    QList<QByteArray> fields;
    QByteArray rest(reinterpret_cast<const char *>(data), qsizetype(size));
    while (fields.size() < count - 1) {
        const qsizetype cut = rest.indexOf('\x1f');
        if (cut < 0)
            break;
        fields.append(rest.left(cut));
        rest = rest.mid(cut + 1);
    }
    fields.append(rest);
    while (fields.size() < count)
        fields.append(QByteArray());
    return fields;
}
