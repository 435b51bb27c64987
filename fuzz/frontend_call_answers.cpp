// The front-end connection's readers of one-to-one call and group-call answers and pushes,
// through the receive dispatch. The first input byte picks the frame.
//
// Properties: a member list never holds more hashes than the frame has room for; a call
// definition that reads whole is written back to the same bytes.

#include <QDataStream>

#include "frontendcontactcallreaders.h"
#include "fuzzsupport.h"

namespace {

// The position of a command is the first byte of its inputs: 0x8B24 is at index 11, and with 20
// entries byte 31 reaches it as well.
const quint16 kCommands[] = {0x8914, 0x8915, 0x0912, 0x0913, 0x8901, 0x0902, 0x0908,
                             0x0909, 0x090A, 0x0910, 0x8B20, 0x8B24, 0x8B27, 0x8B26,
                             0x0B21, 0x0B29, 0x0B28, 0x0B22, 0x0B23, 0x0B25};
constexpr int kCommandCount = int(sizeof(kCommands) / sizeof(kCommands[0]));

// -1 means that no signal has come, which keeps a missing signal apart from an empty list that did
// arrive.
int lastMembers = -1;
bool haveDefinition = false;
// This is not cleared between inputs and may hold an older definition; it counts only while
// haveDefinition is true.
CallDefinitionParams lastDefinition;

// Attaches the recording handlers once per process. The static initialiser runs on the first call
// only, so the connection passed then is the one that is watched, and later calls must pass the
// same one. Connecting on each input instead would pile up handlers on a connection that lives on.
void watch(FrontendConnection& connection) {
    static const bool connected = [&connection] {
        QObject::connect(&connection, &FrontendConnectionInterface::callbackGroupCallActiveMembers,
                         [](qulonglong, qulonglong, QList<QByteArray> list) {
                             lastMembers = list.size();
                         });
        QObject::connect(&connection, &FrontendConnectionInterface::callbackStartCall,
                         [](CallDefinitionParams params) {
                             haveDefinition = true;
                             lastDefinition = params;
                         });
        return true;
    }();
    (void)connected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const quint16 command = kCommands[input.byte() % kCommandCount];
    const QByteArray payload = input.rest();
    FrontendConnection& connection = fuzzConnection();
    watch(connection);
    // Both marks are reset before the frame is handed over, or a signal from an earlier input
    // would satisfy the checks below.
    lastMembers = -1;
    haveDefinition = false;
    FrontendContactCallReaders::frame(connection, command, payload);
    if (command == 0x8B24) {
        // The signal is required even when the frame is cut short; the list may then be empty.
        FUZZ_CHECK(lastMembers >= 0, "no member list signal");
        // Two 8-byte numbers come first, then at least a 4-byte length per hash. A frame of 92
        // bytes allows (92 - 16) / 4 = 19 hashes, a loose bound as the list's own count is not
        // subtracted. Without qMax a 10-byte frame would give a limit of -1 and an empty list
        // would fail.
        FUZZ_CHECK(lastMembers <= qMax(0, payload.size() - 16) / 4,
                   "more members than the frame has room for");
    }
    // The payload is read a second time here with the type's own stream operator, as a reference
    // for what the connection signalled.
    if (command == 0x8914) {
        FUZZ_CHECK(haveDefinition, "no call definition signal");
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_5_4);
        CallDefinitionParams read;
        in >> read;
        // Only a definition whose fields all read is compared: a cut one holds defaults.
        if (in.status() == QDataStream::Ok) {
            // Both definitions go through the same writer and are compared as bytes, which covers
            // whatever fields the operator writes. Bytes after the definition in the payload play
            // no part in the comparison.
            const QByteArray written = fuzzPayload([&](QDataStream& o) { o << lastDefinition; });
            const QByteArray reread = fuzzPayload([&](QDataStream& o) { o << read; });
            FUZZ_CHECK(written == reread, "the signalled definition differs from the frame");
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // The command must be in kCommands, as the search ends only on a match.
    auto seed = [](quint16 command, const QByteArray& payload) {
        int index = 0;
        while (kCommands[index] != command) {
            ++index;
        }
        return QByteArray(1, char(index)) + payload;
    };
    // The same definition serves both 0x8914 and 0x8915 below. Fields not set here keep their
    // defaults and are still written.
    CallDefinitionParams definition;
    definition.opaque = 7;
    definition.callId = 0x7100;
    definition.loginKey = 99;
    definition.key = QByteArray(32, 'k');
    definition.iv1 = QByteArray(16, '1');
    definition.iv2 = QByteArray(16, '2');
    definition.relayHost = QStringLiteral("127.0.0.1");
    definition.relayPort = 1445;
    GroupCallServerKeysParams keys;
    keys.groupCallId = 0x9100;
    keys.key = QByteArray(32, 'g');
    keys.relayHost = QStringLiteral("relay");
    keys.relayPort = 1;
    ServerCallParams serverCall;
    serverCall.callId = 5;
    // One IPv6 and one IPv4 address in the same record, because QHostAddress is streamed with a
    // protocol byte and a length that depends on it.
    serverCall.value6 = QHostAddress(QStringLiteral("::1"));
    serverCall.value7 = QHostAddress(QStringLiteral("10.0.0.1"));
    ClientCallResultParams clientCall;
    clientCall.value5 = QHostAddress(QStringLiteral("192.168.1.1"));

    QList<QByteArray> seeds;
    seeds << seed(0x8914, fuzzPayload([&](QDataStream& o) { o << definition; }));
    seeds << seed(0x8915, fuzzPayload([&](QDataStream& o) { o << definition; }));
    seeds << seed(0x0912, fuzzPayload([](QDataStream& o) {
        o << qint64(1) << QByteArray(32, 'c') << qint64(2);
    }));
    // The two leading numbers come before the record, unlike the 0x0902 seed, which is the record
    // alone.
    seeds << seed(0x8901, fuzzPayload([&](QDataStream& o) {
        o << qint64(1) << qint64(0) << clientCall;
    }));
    seeds << seed(0x0902, fuzzPayload([&](QDataStream& o) { o << serverCall; }));
    seeds << seed(0x0908, fuzzPayload([](QDataStream& o) {
        o << qint64(1) << qint64(0) << QHostAddress(QStringLiteral("10.1.2.3")) << qint16(4000)
          << qint64(3);
    }));
    // Two 32-byte hashes make 8 + 8 + 4 + 2 * 36 = 92 bytes, well inside the member bound.
    seeds << seed(0x8B24, fuzzPayload([](QDataStream& o) {
        o << qint64(1) << qint64(2) << QList<QByteArray>{QByteArray(32, 'm'), QByteArray(32, 'n')};
    }));
    seeds << seed(0x8B27, fuzzPayload([&](QDataStream& o) { o << keys; }));
    seeds << seed(0x8B26, fuzzPayload([](QDataStream& o) {
        o << qint64(0) << qint64(2) << QByteArray(48, 'e');
    }));
    seeds << seed(0x0B21, fuzzPayload([](QDataStream& o) {
        o << qint64(2) << qint64(1001) << QByteArray(32, 'i') << qint64(90);
    }));
    seeds << seed(0x0B25, fuzzPayload([](QDataStream& o) {
        o << qint64(2) << QByteArray(32, 'r') << qint64(3) << QByteArray("-----BEGIN");
    }));
    return seeds;
}
