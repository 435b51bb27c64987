// The readers of the chat answers of the front-end connection: the one-frame answers through the
// connection's chat dispatch, and the joined payloads of the answers that come in parts. The
// first input byte picks the answer.
//
// Properties: no member list, certificate list, pair list or chat list holds more items than
// the payload has bytes for; a reader never stops the connection from reading the next frame.

#include <QDataStream>

#include "core/network/frontendconnection.h"
#include "fuzzsupport.h"

// Feeds one frame's payload to the connection's chat readers.
struct FrontendChatAnswersFuzzAccess {
    // Hands the reader a stream placed at the first payload byte, with the frame header already
    // gone. The version must match the one the seeds are written with, since types such as
    // QDateTime are encoded differently between stream versions. The result tells whether the
    // command was taken as a chat answer.
    static bool dispatch(FrontendConnection& c, quint16 command, const QByteArray& payload) {
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_5_4);
        return c.dispatchChatFrame(command, in);
    }
    // Calls the reader of an answer whose parts have already been put together, passing over the
    // collecting of chunks. The case numbers are used by joinedSeed as well. A new reader needs
    // its own case before the default and a higher kJoinedReaders; otherwise its number falls
    // through to the certificate reader.
    static void joined(FrontendConnection& c, int which, const QByteArray& payload) {
        switch (which) {
            case 0:
                c.doGetGroupAvatarV2Result(1, payload);
                break;
            case 1:
                c.doGetChatCommentsInfoResult(1, payload);
                break;
            case 2:
                c.doGetModifiedChatsInfoV4Result(1, payload);
                break;
            case 3:
                c.doGetModifiedChatsInfoV6Result(1, payload);
                break;
            case 4:
                c.doGetChatMembersInfoV2(1, payload);
                break;
            default:
                c.doGetGroupEncryptionCertsV4Result(1, payload);
                break;
        }
    }
    // Called after each input, because the connection is reused and a chunk from one input should
    // not be joined with a chunk from the next.
    static void forgetParts(FrontendConnection& c) { c.releaseSendQueue(); }
};

namespace {

// Answers read from one frame, chat answers in parts included (a chunk frame of part -1).
const quint16 kFrameAnswers[] = {
    0x8B2E, 0x8B10, 0x8B1C, 0x8B03, 0x8B18, 0x8B05, 0x8B17, 0x8B15, 0x8B07, 0x8B04,
    0x8C0A, 0x8861, 0x8C0C, 0x8B16, 0x8B1A, 0x8B32, 0x8B0B, 0x8B0D, 0x8B1B, 0x8B33,
    0x8B2B, 0x8B2D, 0x8B2F, 0x8B57, 0x8B53, 0x8B2C, 0x8B52, 0x8B2A, 0x0B54, 0x8863,
    0x8868, 0x8A20, 0x8B51, 0x8B45, 0x8B50, 0x8B4B};
// The 36 frame answers take picks 0 to 35 and the joined readers 36 to 41. Adding a frame answer
// therefore shifts the picks of the joined readers.
constexpr int kFrameAnswerCount = int(sizeof(kFrameAnswers) / sizeof(kFrameAnswers[0]));
constexpr int kJoinedReaders = 6;

// Upper bound for a list whose items take at least minItemBytes each, rounded down: 50 bytes at 9
// per item allow 5. Fields before the list are not subtracted, so the bound is loose. minItemBytes
// must not exceed the true minimum, or valid answers would fail.
int maxItems(const QByteArray& payload, int minItemBytes) {
    return payload.size() / minItemBytes;
}

// Keeps the connection together with the payload being read, so that the signal handlers can
// measure a list against its source bytes. The handlers hold a pointer to this object, so it must
// stay at its address while the connection can emit.
struct Harness {
    // Connects the checks once. They run inside the emit and only if the signal comes: here a
    // reader may stay silent, and only a signal with impossible contents fails.
    Harness() : connection(nullptr, nullptr, nullptr, nullptr) {
        using I = FrontendConnectionInterface;
        FrontendConnection* c = &connection;
        // A member entry takes at least 9 bytes, a certificate 4, a pair 8.
        QObject::connect(c, &I::callbackGetChatInfoByChatIdResult,
                         [this](qulonglong, qulonglong, qlonglong, ChatInfoParams p) {
                             // The 9 bytes are a length for the hash (4), the flags (1) and a
                             // length for the name (4), with both arrays empty.
                             FUZZ_CHECK(p.members.size() <= maxItems(payload, 9),
                                        "more members than bytes");
                         });
        QObject::connect(c, &I::callbackGetLinkedChatInfoByUrlResult,
                         [this](qulonglong, qulonglong, qlonglong, ChatInfoParams p) {
                             FUZZ_CHECK(p.members.size() <= maxItems(payload, 9),
                                        "more members than bytes");
                         });
        QObject::connect(c, &I::callbackGetGroupChatV4Result,
                         [this](qulonglong, qulonglong, qlonglong, GetGroupChatResultParamsV4 p) {
                             FUZZ_CHECK(p.members.size() <= maxItems(payload, 9),
                                        "more members than bytes");
                         });
        QObject::connect(c, &I::callbackCheckAndGetChatInfoIfChangedResult,
                         [this](qulonglong, qulonglong, uchar presence,
                                CheckAndGetChatInfoIfChangedResultParams p) {
                             FUZZ_CHECK(p.members.size() <= maxItems(payload, 9),
                                        "more members than bytes");
                             // The presence byte says which fields follow. Bit 0x08 is itself the
                             // value of closed, so the two must agree in both directions.
                             FUZZ_CHECK(p.closed == ((presence & 0x08) != 0),
                                        "closed does not follow its bit");
                             // With bit 0x04 clear the list must be empty: presence 0x0B allows no
                             // members, while 0x0F allows them up to the byte bound.
                             FUZZ_CHECK((presence & 0x04) || p.members.isEmpty(),
                                        "members read without their bit");
                         });
        QObject::connect(c, &I::callbackGetChatCommentsInfoResult,
                         [this](qulonglong, qulonglong, qlonglong, ChatCommentsInfoParams p) {
                             // A pair is two byte arrays, so two 4-byte lengths are its least
                             // size.
                             FUZZ_CHECK(p.lastCommentsVCards.size() <= maxItems(payload, 8),
                                        "more comments than bytes");
                         });
        // Shared by the handlers that receive a plain list of byte arrays. They capture it by
        // value because it is a local of this constructor and they run long after it has returned;
        // the copy holds just the pointer to the harness.
        const auto certs = [this](const QList<QByteArray>& list) {
            FUZZ_CHECK(list.size() <= maxItems(payload, 4), "more certificates than bytes");
        };
        QObject::connect(c, &I::callbackOwnEncryptionCertsV4Result,
                         [certs](qulonglong, qulonglong result, QList<QByteArray> l, bool match) {
                             certs(l);
                             // A non-zero result must come with an empty list and match false, so
                             // leftovers of a partly read answer cannot pass as data.
                             FUZZ_CHECK(result == 0 || (l.isEmpty() && !match),
                                        "an error carried certificates");
                         });
        QObject::connect(c, &I::callbackEncryptionCertsV4Result,
                         [certs](qulonglong, qulonglong, QList<QByteArray> l, int find) {
                             certs(l);
                             // The value is an int but must stay within one unsigned byte. A byte
                             // 0xFF widened through a signed type would arrive as -1 and fail
                             // here.
                             FUZZ_CHECK(find >= 0 && find <= 255, "find result out of range");
                         });
        QObject::connect(c, &I::callbackGetGroupEncryptionCertsV4Result,
                         [certs](qulonglong, qulonglong, qlonglong, QList<QByteArray> l, int) {
                             certs(l);
                         });
        QObject::connect(c, &I::callbackGetChatMembersInfoV2Result,
                         [certs](qulonglong, qulonglong, QList<QByteArray> l, bool) { certs(l); });
        QObject::connect(c, &I::callbackGetModifiedChatsInfoV6Result,
                         [this](qulonglong, qulonglong, QList<ModifiedChatsInfoV6Item> l) {
                             // Only one byte per chat is demanded here, the loosest of the list
                             // bounds.
                             FUZZ_CHECK(l.size() <= payload.size(), "more chats than bytes");
                         });
        QObject::connect(c, &I::callbackGetUserGroupChatsResult,
                         [this](qulonglong, qulonglong, QList<quint64> l) {
                             FUZZ_CHECK(l.size() <= maxItems(payload, 8), "more chats than bytes");
                         });
    }

    FrontendConnection connection;
    // Must be set before the reader is called, since the handlers look at it during the emit.
    QByteArray payload;
};

// Wraps a payload as a chunk frame: an 8-byte number, the part number -1, then the payload with
// its 4-byte length. No stream version is set, as integers and byte arrays have the same encoding
// in the versions concerned.
QByteArray chunkFrame(const QByteArray& payload) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << qint64(1) << qint8(-1) << payload;
    return frame;
}

QByteArray make(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// Writes one member entry in the order hash, flags, name. The entry count is written by the caller
// and has to match the number of calls.
void member(QDataStream& o, qint8 flags) {
    o << QByteArray(32, 'h') << flags << QByteArray("member");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    // Allocated once and never deleted, so no connection is torn down during static destruction at
    // exit.
    static Harness* harness = new Harness();
    fuzz::Input input(data, size);
    // Both groups share one range of 42 picks: byte 40 is past the 36 frame answers and selects
    // joined reader 4, and byte 250 wraps to the same pick.
    const int pick = input.byte() % (kFrameAnswerCount + kJoinedReaders);
    harness->payload = input.rest();
    if (pick < kFrameAnswerCount) {
        // The command must be recognised whatever the payload holds, even when it is empty; a
        // false result means that the table and the dispatch disagree.
        FUZZ_CHECK(FrontendChatAnswersFuzzAccess::dispatch(harness->connection, kFrameAnswers[pick],
                                                           harness->payload),
                   "a chat answer was not taken");
    } else {
        FrontendChatAnswersFuzzAccess::joined(harness->connection, pick - kFrameAnswerCount,
                                              harness->payload);
    }
    // Done after both branches, so that the next input starts without collected parts.
    FrontendChatAnswersFuzzAccess::forgetParts(harness->connection);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // The command has to be in kFrameAnswers, since the loop stops only at a match.
    const auto seed = [](quint16 command, const QByteArray& payload) {
        int index = 0;
        while (kFrameAnswers[index] != command) ++index;
        return QByteArray(1, char(index)) + payload;
    };
    // Joined readers follow the frame answers, so reader 0 gets byte 36 and reader 5 gets byte 41.
    const auto joinedSeed = [](int which, const QByteArray& payload) {
        return QByteArray(1, char(kFrameAnswerCount + which)) + payload;
    };
    // Both 0x8B2B and 0x8B2D are seeded with this payload. The count of 2 belongs to the two
    // member calls, whose flags differ so that separate bits are covered.
    const QByteArray info = make([](QDataStream& o) {
        o << quint64(1) << quint64(0) << qint64(5) << QString("chat") << QByteArray("img")
          << qint32(2);
        member(o, 0x01);
        member(o, 0x06);
        o << QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC) << qint64(3)
          << QByteArray("url") << QByteArray("ref");
    });
    const QByteArray certs = make([](QDataStream& o) {
        o << qint64(7) << qint8(0) << QList<QByteArray>{"cert one", "cert two"};
    });
    return {
        seed(0x8B2B, info),
        seed(0x8B2D, info),
        seed(0x8B1B, make([](QDataStream& o) {
                 // The chat name is a byte array here but a QString in the payload above.
                 // QDataStream writes a QString as UTF-16, so the same four letters take 8 bytes
                 // there and 4 here.
                 o << quint64(1) << quint64(0) << qint64(5) << QByteArray("chat")
                   << QByteArray("img") << qint32(1);
                 member(o, 0x03);
                 o << QDateTime() << qint64(3);
             })),
        seed(0x8B33, make([](QDataStream& o) {
                 // Presence 0x0F sets the bits 0x04 and 0x08, so the members are read and closed
                 // has to be true.
                 o << quint64(1) << quint64(0) << quint8(0x0F) << QByteArray("av")
                   << QByteArray("name") << qint32(1);
                 member(o, 0x07);
             })),
        seed(0x8B4B, make([](QDataStream& o) {
                 o << quint64(1) << quint64(0) << qint8(0) << QList<QByteArray>{"c1", "c2"};
             })),
        seed(0x8B50, make([](QDataStream& o) {
                 // The byte -1 is 0xFF on the wire, the value at which signed and unsigned reading
                 // part.
                 o << quint64(1) << qint64(9) << qint8(-1) << QList<QByteArray>{"c1"};
             })),
        seed(0x8B52, make([](QDataStream& o) {
                 o << quint64(1) << quint64(0);
                 // Written raw, without a length in front: the preview is whatever remains up to
                 // the end of the frame.
                 o.writeRawData("preview", 7);
             })),
        seed(0x8B57, make([](QDataStream& o) {
                 o << quint64(1) << quint64(0) << qint64(1) << QByteArray("u") << QByteArray("t")
                   << QByteArray("a") << qint64(2) << QDateTime();
             })),
        seed(0x8B16, make([](QDataStream& o) {
                 o << quint64(1) << quint64(0) << QList<quint64>{1, 2};
             })),
        seed(0x8868, chunkFrame(make([](QDataStream& o) {
                 // This is the inner payload; chunkFrame puts it into a single part, so the answer
                 // goes through the chunk path of the dispatch and not through a joined reader.
                 o << qint64(0) << quint32(1) << qint64(5) << qint64(1) << qint32(0) << false
                   << false << qint64(1) << QByteArray("t") << QByteArray() << qint64(0)
                   << QByteArray() << QDateTime() << false << QByteArray() << qint64(0)
                   << QByteArray() << qint32(1) << QList<qint64>{4};
             }))),
        joinedSeed(0, make([](QDataStream& o) { o << qint64(0) << qint64(5) << QByteArray("a"); })),
        joinedSeed(1, make([](QDataStream& o) {
                       o << qint64(0) << qint64(5) << qint32(2)
                         << QList<QPair<QByteArray, QByteArray>>{{"a", "b"}};
                   })),
        joinedSeed(2, make([](QDataStream& o) {
                       o << qint64(0) << QByteArray::fromHex("1c7b00007d");
                   })),
        joinedSeed(4, make([](QDataStream& o) {
                       o << qint64(0) << false << QList<QByteArray>{"c"};
                   })),
        joinedSeed(5, certs),
    };
}
