#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace CoreApi {
namespace ApiV2 {

// A stored push payload: what the push service delivered for a message while the core was not
// running. The encrypted block begins with the 32-byte hash of the message's public header.
struct PushPayload {
    QByteArray leading;
    qint64 value = 0;
    bool unused = false;
    bool flag = false;
    QByteArray encryptedBlock;
};

// Stream form (version 16): i8 length and the leading bytes, i64, two bools, i16 length and the
// encrypted block. False when the bytes end early or a length is negative; bytes after the block
// are ignored.
bool readPushPayload(const QByteArray& bytes, PushPayload& payload);
// The same form; the two byte arrays must fit their length fields.
QByteArray writePushPayload(const PushPayload& payload);

}  // namespace ApiV2
}  // namespace CoreApi
