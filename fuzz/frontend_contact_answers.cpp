// The front-end connection's readers of contact answers and pushes: single-frame answers and
// pushes through the receive dispatch, and the joined payloads of the multi-part answers. The
// first input byte picks the reader.
//
// Properties: a list never holds more items than the payload has bytes for; a block list or
// contact list whose bytes end early arrives empty.

#include <QDataStream>

#include "frontendcontactcallreaders.h"
#include "fuzzsupport.h"

namespace {

using Joined = FrontendContactCallReaders::Joined;

// One choice of reader. With a non-zero command the frame path is taken and joined is not
// consulted there, so its value in those rows is filler.
struct Reader {
    quint16 command;  // 0: a joined multi-part answer
    Joined joined;
};

// The row number is the first input byte, and the seeds below use these numbers literally: row 5
// is 0x8B12 and row 12 the joined contact list. Inserting a row in the middle means renumbering
// the seeds.
const Reader kReaders[] = {
    {0x8B47, Joined::UserAvatar},   {0x8B48, Joined::UserAvatar}, {0x8C01, Joined::UserAvatar},
    {0x8C02, Joined::UserAvatar},   {0x8C04, Joined::UserAvatar}, {0x8B12, Joined::UserAvatar},
    {0x8B13, Joined::UserAvatar},   {0x8B14, Joined::UserAvatar}, {0x8A22, Joined::UserAvatar},
    {0x0829, Joined::UserAvatar},   {0x0B09, Joined::UserAvatar}, {0, Joined::UserAvatar},
    {0, Joined::ContactList},       {0, Joined::ContactVCard},    {0, Joined::ContactAvatar},
    // A multi-part chunk with no request waiting.
    {0x8C03, Joined::ContactList},
};
constexpr int kReaderCount = int(sizeof(kReaders) / sizeof(kReaders[0]));

// Both list signals write here. One input runs one reader, so they do not get in each other's way;
// -1 stands for no signal.
int lastListSize = -1;

// The static makes the connections on the first call only, so all calls must pass the same
// connection.
void watchLists(FrontendConnection& connection) {
    static const bool connected = [&connection] {
        QObject::connect(&connection, &FrontendConnectionInterface::callbackBlockedContactsListReceived,
                         [](qulonglong, qulonglong, QList<QByteArray> list) {
                             lastListSize = list.size();
                         });
        QObject::connect(&connection, &FrontendConnectionInterface::callbackGetContactListResult,
                         [](qulonglong, qulonglong, QList<ContactListRecord> list) {
                             lastListSize = list.size();
                         });
        return true;
    }();
    (void)connected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const Reader reader = kReaders[input.byte() % kReaderCount];
    const QByteArray payload = input.rest();
    FrontendConnection& connection = fuzzConnection();
    watchLists(connection);
    // Has to happen before the reader runs, or the size from an earlier input would hide a missing
    // signal.
    lastListSize = -1;
    if (reader.command == 0) {
        FrontendContactCallReaders::joined(connection, reader.joined, payload);
    } else {
        FrontendContactCallReaders::frame(connection, reader.command, payload);
    }
    if (reader.command == 0x8B12) {
        // opaque, result, then at least a length per hash.
        FUZZ_CHECK(lastListSize >= 0, "no block list signal");
        // The seed with two hashes has 92 bytes and so allows 19. For frames under 16 bytes qMax
        // holds the limit at 0, so an empty list still passes.
        FUZZ_CHECK(lastListSize <= qMax(0, payload.size() - 16) / 4,
                   "more blocked hashes than the frame has room for");
    }
    // Both conditions are needed: the 0x8C03 row names ContactList too, but it is a chunk that no
    // request waits for, so no list signal can be demanded of it.
    if (reader.command == 0 && reader.joined == Joined::ContactList) {
        FUZZ_CHECK(lastListSize >= 0, "no contact list signal");
        // A joined payload starts with one 8-byte result and no opaque number, so 8 is subtracted
        // here and not 16. At 14 bytes per contact, 36 bytes allow (36 - 8) / 14 = 2.
        FUZZ_CHECK(lastListSize <= qMax(0, payload.size() - 8) / 14,
                   "more contacts than the payload has room for");
    }
    return 0;
}

// The number given to seed is a row of kReaders, not a command.
QList<QByteArray> fuzzSeeds() {
    auto seed = [](int reader, const QByteArray& payload) {
        return QByteArray(1, char(reader)) + payload;
    };
    ContactListRecord entry;
    entry.loginHash = QByteArray(32, 'c');
    entry.updateTimestamp = 1700000000000;
    entry.setSyncedContact(true);
    QList<QByteArray> seeds;
    seeds << seed(0, fuzzPayload([](QDataStream& o) {
        o << quint64(1) << quint64(0) << QByteArray("BEGIN:VCARD");
    }));
    // An answer with a non-zero result and nothing after it, the short form a reader must accept
    // without a body.
    seeds << seed(1, fuzzPayload([](QDataStream& o) { o << quint64(1) << quint64(5); }));
    seeds << seed(5, fuzzPayload([](QDataStream& o) {
        o << quint64(1) << quint64(0) << QList<QByteArray>{QByteArray(32, 'a'), QByteArray(32, 'b')};
    }));
    seeds << seed(8, fuzzPayload([](QDataStream& o) {
        o << quint64(1) << quint64(0) << qint64(9000) << qint8(5) << qint64(2) << qint64(1);
    }));
    seeds << seed(9, fuzzPayload([](QDataStream& o) { o << QByteArray(32, 's') << quint16(3); }));
    seeds << seed(10, fuzzPayload([](QDataStream& o) {
        o << QByteArray(32, 's') << qint64(1001) << quint16(3);
    }));
    seeds << seed(11, fuzzPayload([](QDataStream& o) { o << quint64(0) << QByteArray(300, 'i'); }));
    // The record is written twice, so that the reader has to find the start of a second entry
    // after the variable-length hash of the first.
    seeds << seed(12, fuzzPayload([&entry](QDataStream& o) {
        o << quint64(0) << QList<ContactListRecord>{entry, entry};
    }));
    seeds << seed(13, fuzzPayload([](QDataStream& o) { o << quint64(0) << QByteArray("FN:x"); }));
    // Row 15 is the chunk without a waiting request: a number, part -1 and some data.
    seeds << seed(15, fuzzPayload([](QDataStream& o) {
        o << qint64(1) << qint8(-1) << QByteArray("chunk");
    }));
    return seeds;
}
