// The member lists that group-chat service payloads carry (stream version 16).
//
// Properties: a list never holds more members than the bytes allow (nine bytes each at the
// least); a refused list is empty; what the reader accepts, written again, reads the same and
// the written form is a fixed point.

#include <QDataStream>

#include "core/models/types/groupchatmember.h"
#include "fuzzsupport.h"

namespace {
QByteArray write(const QList<GroupChatMember>& members) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    groupchatmember::writeList(out, members);
    return bytes;
}

bool read(const QByteArray& bytes, QList<GroupChatMember>& members) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    return groupchatmember::readList(in, members);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray bytes = fuzz::bytes(data, size);
    QList<GroupChatMember> members;
    if (!read(bytes, members)) {
        FUZZ_CHECK(members.isEmpty(), "a refused list kept members");
        return 0;
    }
    FUZZ_CHECK(members.size() <= bytes.size() / 9, "more members than bytes");
    const QByteArray written = write(members);
    QList<GroupChatMember> again;
    FUZZ_CHECK(read(written, again) && again == members, "a member list changed on its way round");
    FUZZ_CHECK(write(again) == written, "the written list is no fixed point");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    seeds << write({});
    seeds << write({GroupChatMember{QByteArray(32, 'a'), 1, QByteArray("admin")}});
    seeds << write({GroupChatMember{QByteArray(32, 'b'), 6, QByteArray()},
                    GroupChatMember{QByteArray(), -1, QByteArray("\xc3\xa9")}});
    return seeds;
}
