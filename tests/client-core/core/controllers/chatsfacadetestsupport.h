/*
 * Builds the whole stack in one constructor: the objects are created and wired, the storages are
 * initialised and filled with chats, and only then do the models and the facade start. ready is
 * true only if every one of those steps worked, so a test checks it first. The helpers then store
 * group chats and container files, send texts and read messages back. The destructor stops the
 * main parts in the reverse of their starting order.
 */
#pragma once

// The chats facade over the real chats, messages and contacts models on real storages in one
// encrypted container; the transfer layer only records, the group-chat API stays offline and the
// call model is a fake. Each test starts with a single chat and three group chats.

#include <functional>

#include "../models/contactsmodeltestsupport.h"
#include "../models/messagesmodeltestsupport.h"
#include "../network/networktestsupport.h"
#include "core/api/groupchatserverapi.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatscontroller.h"
#include "core/models/chatsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "fakecallmodel.h"

namespace chatsfacadetest {

using ::FakeCallModel;

// The chats every test starts with, all stored before the chats model loads them.
struct SendingRig {
    // extraChats stores further chats before the chats model loads them.
    explicit SendingRig(std::function<bool(SendingRig&)> extraChats = {}) : client(1000) {
        const QSqlDatabase db = contacts.container.db();
        const auto files = contacts.container.container();
        chatsStorage = std::make_shared<ChatsLocalStorage>(nullptr, db);
        requests = std::make_shared<LocalCachedRequestsStorage>(nullptr, db);
        messagesStorage = std::make_shared<LocalMessagesStorage>(nullptr, db, files, nullptr);
        api = std::make_shared<GroupChatServerAPI>(nullptr, client.connection, requests);
        transfer = std::make_shared<messagesmodeltest::RecordingTransfer>();
        callModel = std::make_shared<FakeCallModel>();
        packer = std::make_shared<StoragePacker>(nullptr, db);
        restorer = std::make_shared<StorageRestorer>(nullptr, db);
        // The messages model and the chats model need each other, so this one gets a lambda that
        // looks up the chats field when it runs, by which time the field is set. Reading the field
        // rather than a saved pointer also lets another model be put there later. The lambda holds
        // this rig's address, so the rig must stay where it was built.
        messages = std::make_shared<UserMessagesModel>(
            nullptr, transfer, messagesStorage, nullptr, contacts.model, files, nullptr, nullptr,
            LazyPtr<ChatInfoInterface>(
                [this]() -> std::shared_ptr<ChatInfoInterface> { return chats; }),
            nullptr);
        chats =
            std::make_shared<ChatsModel>(nullptr, contacts.dispatcher, api, messages, chatsStorage,
                                         contacts.model, contacts.settings, nullptr);
        controller = std::make_shared<CoreApi::ChatsController>(
            nullptr, nullptr, nullptr, contacts.model, contacts.model, chats, messages, files,
            callModel, packer, restorer, contacts.dispatcher);

        bool stored = contacts.ready && client.initialized && contacts.start() &&
                      chatsStorage->initialize() && messagesStorage->initialize() &&
                      requests->initialize();
        if (stored) {
            me = contacts.addLogin(QStringLiteral("me"));
            // Set before the models start, and me must be known before groupChat() lists it as a
            // member.
            contacts.account->selfId = me;
            peer = contacts.addLogin(QStringLiteral("peer"));
            // The first call fills in single, which the second then uses. The && keeps that order
            // and skips the update if adding the chat failed.
            stored = chatsStorage->addNewSingleChat(peer, single) &&
                     chatsStorage->updateChatIdOnServer(single, 501);
            // The three groups differ in the user's own role, so tests can compare what an admin,
            // an ordinary user and an excluded member may do.
            group = groupChat(601, CoreApi::ChatMemberRole::Admin);
            otherGroup = groupChat(602, CoreApi::ChatMemberRole::User);
            excludedGroup = groupChat(603, CoreApi::ChatMemberRole::Excluded);
            // Runs with me, peer and the storages ready but the models not yet initialised, so it
            // should add chats through chatsStorage or groupChat(). Returning false leaves ready
            // false.
            stored = stored && (!extraChats || extraChats(*this));
        }
        // A group id of 0 means storing it failed. Messages start before chats, and chats before
        // the facade, since each is built on the one before.
        ready = stored && group && otherGroup && excludedGroup && files->initialize() &&
                api->initialize() && transfer->initialize() && callModel->initialize() &&
                packer->initialize() && restorer->initialize() && messages->initialize() &&
                chats->initialize() && controller->initialize();
    }
    // Runs even when ready is false. The constructor creates every object before its first check,
    // so these pointers are set by then.
    ~SendingRig() {
        controller->deinitialize();
        chats->deinitialize();
        messages->deinitialize();
        api->deinitialize();
    }

    // Returns the new local id, or 0 if either the chat or its members could not be stored. The
    // server id is a separate number chosen by the caller.
    qint64 groupChat(qint64 idOnServer, CoreApi::ChatMemberRole myRole) {
        ChatsLocalStorageInterface::ChatInfo info;
        info.idOnServer = idOnServer;
        info.chatName = QStringLiteral("group");
        qint64 id = 0;
        if (!chatsStorage->addNewGroupChat(info, &id) ||
            !chatsStorage->addMembersToChat(id, {{me, myRole, QString()}, {peer, {}, QString()}})) {
            return 0;
        }
        return id;
    }

    // Writes a container file, making its directories.
    bool write(const QString& path, const QByteArray& bytes) {
        CoreApi::CryptoContainer& files = *contacts.container.container();
        QString dir;
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Stops before the last part, which is the file name: "/a/b/c.txt" creates "/a", then
        // "/a/b". Directories that already exist are kept.
        for (int i = 0; i + 1 < parts.size(); ++i) {
            dir += QLatin1Char('/') + parts.at(i);
            if (!files.pathExist(dir) && !files.createDirectory(dir)) {
                return false;
            }
        }
        auto file = files.getFileDescriptor(path);
        return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
               file->write(bytes) == CoreApi::FileResult::Ok &&
               file->close() == CoreApi::FileResult::Ok;
    }

    // A text the user sent to chatId, straight through the model.
    qint64 sent(qint64 chatId, const QString& text) {
        // Stays 0 unless the model fills in an id, so callers can tell that no message was made.
        qint64 id = 0;
        messages->sendChatMessage(chatId, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                  CoreApi::SendOptions(), &id);
        return id;
    }

    QByteArray mimeOf(qint64 messageId) {
        QByteArray mime;
        messages->getMessageMimeType(messageId, mime);
        return mime;
    }
    QString textOf(qint64 messageId) {
        QString text;
        messages->getMessageText(messageId, text);
        return text;
    }

    // Declared first and so destroyed last, after the storages and models that use its database
    // and container.
    contactstest::Rig contacts;
    nettest::Client client;
    std::shared_ptr<ChatsLocalStorage> chatsStorage;
    std::shared_ptr<LocalCachedRequestsStorage> requests;
    std::shared_ptr<LocalMessagesStorage> messagesStorage;
    std::shared_ptr<GroupChatServerAPI> api;
    std::shared_ptr<messagesmodeltest::RecordingTransfer> transfer;
    std::shared_ptr<FakeCallModel> callModel;
    std::shared_ptr<StoragePacker> packer;
    std::shared_ptr<StorageRestorer> restorer;
    std::shared_ptr<UserMessagesModel> messages;
    std::shared_ptr<ChatsModel> chats;
    std::shared_ptr<CoreApi::ChatsController> controller;
    qint64 me = 0;
    qint64 peer = 0;
    qint64 single = 0;
    qint64 group = 0;
    qint64 otherGroup = 0;
    qint64 excludedGroup = 0;
    bool ready = false;
};

}  // namespace chatsfacadetest
