// The stand-in's readers of its own state snapshots, read back from its data folder at start:
// the message service's and the front end's chats. The input is a snapshot; its first byte picks
// the reader.
//
// Properties: a damaged snapshot is refused or read, never trusted for sizes it claims; what a
// reader took in is saved again in a form the same reader takes back.

#include <memory>

#include "fuzzsupport.h"
#include "standin/frontendchats.h"
#include "standin/messageservice/messagestore.h"
#include "standin/standincontrol.h"
#include "standin/statefile.h"

namespace {

namespace sa = nuvaro::standin;

const QString kMessages = QStringLiteral("message-service");
const QString kChats = QStringLiteral("front-end-chats");

std::shared_ptr<sa::StateFile> fileWith(const QString& name, const QByteArray& bytes) {
    auto file = std::make_shared<sa::StateFile>();
    if (!file->open(QString()) || (!bytes.isNull() && !file->save(name, bytes))) return nullptr;
    return file;
}

sa::StandinControl& control() {
    static sa::StandinControl instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    if (size == 0) return 0;
    const bool chats = (data[0] & 1) != 0;
    const QByteArray snapshot = fuzz::bytes(data + 1, size - 1);
    const QString name = chats ? kChats : kMessages;
    const std::shared_ptr<sa::StateFile> file = fileWith(name, snapshot);
    FUZZ_CHECK(file, "no state file in memory");
    bool taken = false;
    if (chats) {
        sa::ChatService service(control());
        taken = service.attachState(file);
        if (taken) service.persist();
    } else {
        sa::MessageStore store;
        taken = store.attachState(file);
        if (taken) store.persist();
    }
    if (!taken) return 0;
    const std::shared_ptr<sa::StateFile> again = fileWith(name, file->load(name));
    FUZZ_CHECK(again, "no state file in memory");
    if (chats) {
        sa::ChatService service(control());
        FUZZ_CHECK(service.attachState(again), "the chats' own snapshot was refused");
    } else {
        sa::MessageStore store;
        FUZZ_CHECK(store.attachState(again), "the message store's own snapshot was refused");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    {
        const std::shared_ptr<sa::StateFile> file = fileWith(kMessages, QByteArray());
        sa::MessageStore store;
        store.attachState(file);
        store.addChat(7, {"anna", "bert"});
        store.mintToken("anna");
        seeds << QByteArray(1, '\0') + file->load(kMessages);
    }
    {
        const std::shared_ptr<sa::StateFile> file = fileWith(kChats, QByteArray());
        sa::ChatService service(control());
        service.attachState(file);
        service.createGroupChat("anna", "Team", {{"bert", "Bert"}});
        sa::ChatLastMessage last;
        last.messageId = 3;
        last.data = "last";
        last.sent = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        service.setLastMessage(1001, last);
        service.persist();
        seeds << QByteArray(1, '\1') + file->load(kChats);
    }
    return seeds;
}
