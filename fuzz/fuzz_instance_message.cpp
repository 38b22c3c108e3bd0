// The message a second launch writes to the running instance's socket, arriving in pieces.
#include "FuzzSupport.h"

#include "shell/InstanceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut into pieces.
    const size_t step = size_t(data[0] % 16) + 1;
    const QByteArray message = fuzzBytes(data + 1, size - 1);

    InstanceMessage::Reader whole;
    const InstanceMessage::Status wholeStatus = whole.append(message);

    InstanceMessage::Reader pieces;
    InstanceMessage::Status pieceStatus = InstanceMessage::Status::Incomplete;
    for (qsizetype at = 0; at < message.size(); at += qsizetype(step))
        pieceStatus = pieces.append(message.mid(at, qsizetype(step)));

    if (wholeStatus == InstanceMessage::Status::Complete) {
        // What was read is exactly what was sent.
        FUZZ_CHECK(InstanceMessage::encode(whole.urls(), whole.activationToken()) == message);
        FUZZ_CHECK(pieceStatus == InstanceMessage::Status::Complete);
        FUZZ_CHECK(pieces.urls() == whole.urls());
        FUZZ_CHECK(pieces.activationToken() == whole.activationToken());
    }
    if (pieceStatus == InstanceMessage::Status::Complete) {
        // A reader that completes early ignores what comes after its message.
        FUZZ_CHECK(message.startsWith(InstanceMessage::encode(pieces.urls(), pieces.activationToken())));
        FUZZ_CHECK(quint32(pieces.urls().size()) <= InstanceMessage::maxUrls);
    }
    if (pieceStatus == InstanceMessage::Status::Invalid)
        FUZZ_CHECK(wholeStatus == InstanceMessage::Status::Invalid);
    return 0;
}
