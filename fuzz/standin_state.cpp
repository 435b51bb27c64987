// The stand-in's readers of its own state snapshots, read back from its data folder at start:
// the message service's, the front end's chats and its contacts, the records of chats' last
// messages kept after the chats' snapshot and the message service's records of its messages.
// The input is a snapshot or one record; its first byte picks the reader.
//
// Properties: a damaged snapshot is refused or read, never trusted for sizes it claims; what a
// reader took in is saved again in a form the same reader takes back.

#include <memory>

#include "fuzzsupport.h"
#include "standin/frontendchats.h"
#include "standin/frontendcontacts.h"
#include "standin/messageservice/messagestore.h"
#include "standin/standincontrol.h"
#include "standin/statefile.h"

namespace {

namespace sa = nuvaro::standin;

const QString kMessages = QStringLiteral("message-service");
const QString kChats = QStringLiteral("front-end-chats");
const QString kContacts = QStringLiteral("front-end-contacts");
const QString kMessageRecords = QStringLiteral("message-service-messages");

enum Reader { Messages, Chats, Contacts, ChatRecords, MessageRecords };

// Reads the snapshot the file holds, and saves it again when asked; false when refused.
bool take(Reader reader, const std::shared_ptr<sa::StateFile>& file, bool saveAgain);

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
    Reader reader = static_cast<Reader>(data[0] % 5);
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const bool record = reader == ChatRecords || reader == MessageRecords;
    const QString recordName = reader == ChatRecords ? kChats : kMessageRecords;
    if (record) reader = reader == ChatRecords ? Chats : Messages;
    const QString name = reader == Chats ? kChats : reader == Contacts ? kContacts : kMessages;
    const std::shared_ptr<sa::StateFile> file = fileWith(name, record ? QByteArray() : input);
    FUZZ_CHECK(file, "no state file in memory");
    if (record) FUZZ_CHECK(file->append(recordName, input), "a record was not kept");
    if (!take(reader, file, true)) return 0;
    const std::shared_ptr<sa::StateFile> again = fileWith(name, file->load(name));
    FUZZ_CHECK(again, "no state file in memory");
    FUZZ_CHECK(take(reader, again, false), "a reader refused its own snapshot");
    return 0;
}

namespace {

bool take(Reader reader, const std::shared_ptr<sa::StateFile>& file, bool saveAgain) {
    switch (reader) {
        case Chats: {
            sa::ChatService service(control());
            if (!service.attachState(file)) return false;
            if (saveAgain) service.persist();
            return true;
        }
        case Contacts: {
            sa::ContactService service;
            if (!service.attachState(file)) return false;
            if (saveAgain) service.persist();
            return true;
        }
        case Messages:
        case ChatRecords:
        case MessageRecords:
            break;
    }
    sa::MessageStore store;
    if (!store.attachState(file)) return false;
    if (saveAgain) store.persist();
    return true;
}

}  // namespace

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    {
        const std::shared_ptr<sa::StateFile> file = fileWith(kMessages, QByteArray());
        sa::MessageStore store;
        store.attachState(file);
        store.addChat(7, {"anna", "bert"});
        store.mintToken("anna");
        seeds << QByteArray(1, '\0') + file->load(kMessages);
        store.postChatMessage("anna",
                              "{\"__data_version__\":3,\"chatId\":7,"
                              "\"senderMessageId\":5,\"data\":\"kept\"}");
        QList<QByteArray> records;
        file->records(kMessageRecords, records);
        for (const QByteArray& record : records) seeds << QByteArray(1, '\4') + record;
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
    {
        const std::shared_ptr<sa::StateFile> file = fileWith(kChats, QByteArray());
        sa::ChatService service(control());
        service.attachState(file);
        sa::ChatLastMessage last;
        last.messageId = 4;
        last.data = "added";
        last.senderHash = "anna";
        last.sent = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        service.addLastMessage(1001, last);
        service.editLastMessage(1001, 4, "edited", true);
        QList<QByteArray> records;
        file->records(kChats, records);
        for (const QByteArray& record : records) seeds << QByteArray(1, '\3') + record;
    }
    {
        const std::shared_ptr<sa::StateFile> file = fileWith(kContacts, QByteArray());
        sa::ContactService service;
        service.attachState(file);
        service.setOwnCard("anna", {"card", "avatar"}, {"bert"});
        service.saveContactCard("anna", "bert", {"bert's card", QByteArray()});
        service.addContact("anna", "bert");
        service.addContact("anna", "carl");
        service.removeContact("anna", "carl");
        service.block("anna", "dora");
        seeds << QByteArray(1, '\2') + file->load(kContacts);
    }
    return seeds;
}
