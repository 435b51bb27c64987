/*
 * Gives tests a working ChatsModel with three known contacts. ChatsRig builds the contacts rig
 * first, because its container holds the database the chat storages share, then initializes the
 * parts, adds the contacts, logs in if asked and creates the model last. Tests must check ready
 * before using the model, since a failed step can leave it missing or not initialized.
 */
#pragma once

// The chats model over real storages in an encrypted container, a real contacts model as the id
// and hash converter and a real group-chat server API, logged in to the stand-in on 127.0.0.1.

#include <QStringList>

#include "../network/networktestsupport.h"
#include "analyticsrecorder.h"
#include "contactsmodeltestsupport.h"
#include "core/api/groupchatserverapi.h"
#include "core/models/chatsmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "recordingservicemessages.h"

namespace chatstest {

using namespace nettest;

const QString kLogin = QStringLiteral("cleo");
const QString kOther = QStringLiteral("dale");
const QString kThird = QStringLiteral("erin");
const QString kPassword = QStringLiteral("chats pass");

using ::AnalyticsRecorder;

struct ChatsRig {
    ChatsRig(const DeviceKeys& keys, bool online) : client(2000) {
        chatsStorage = std::make_shared<ChatsLocalStorage>(nullptr, contacts.container.db());
        requests = std::make_shared<LocalCachedRequestsStorage>(nullptr, contacts.container.db());
        messages = std::make_shared<LocalMessagesStorage>(nullptr, contacts.container.db(), nullptr,
                                                          nullptr);
        api = std::make_shared<GroupChatServerAPI>(nullptr, client.connection, requests);
        serviceMessages = std::make_shared<RecordingServiceMessages>();
        analytics = std::make_shared<AnalyticsRecorder>();
        // The chain stops at the first failure, so later parts stay uninitialized. The contacts
        // model must have started before addLogin() is used below.
        ready = contacts.ready && client.initialized && contacts.start() &&
                chatsStorage->initialize() && messages->initialize() && requests->initialize() &&
                api->initialize() && serviceMessages->initialize();
        if (!ready) {
            return;
        }
        me = contacts.addLogin(kLogin);
        // Set before the chats model is built, because the fake account reports itself as absent
        // while selfId is 0.
        contacts.account->selfId = me;
        peer = contacts.addLogin(kOther);
        third = contacts.addLogin(kThird);
        if (online) {
            client.loginByCertificate(kLogin, keys);
            ready = client.waitForConnectionState(ConnState::LoggedInByCertificate);
        }
        model = std::make_shared<ChatsModel>(nullptr, contacts.dispatcher, api, serviceMessages,
                                             chatsStorage, contacts.model, contacts.settings,
                                             analytics);
        // A failed login leaves ready false, and the model is then created but not initialized.
        ready = ready && model->initialize();
    }
    // The model goes first because it works with the API and the service messages. It is null when
    // the constructor returned early.
    ~ChatsRig() {
        if (model) {
            model->deinitialize();
        }
        api->deinitialize();
        serviceMessages->deinitialize();
    }
    bool restart() {
        // The new model shares the storages and the API with the old one, so the old one has to
        // let go of them first.
        model->deinitialize();
        model = std::make_shared<ChatsModel>(nullptr, contacts.dispatcher, api, serviceMessages,
                                             chatsStorage, contacts.model, contacts.settings,
                                             analytics);
        return model->initialize();
    }
    QVariant scalar(const QString& statement) { return contacts.encryptedScalar(statement); }
    QVariant column(qint64 chatId, const char* name) {
        // A column name cannot be bound as a query value, so it is written into the statement
        // text.
        return scalar(QStringLiteral("SELECT %1 FROM Chats WHERE id = %2").arg(name).arg(chatId));
    }
    // -1 means that the model returned an error code, which keeps a failed lookup apart from the
    // role Excluded.
    int role(qint64 chatId, qint64 contactId) {
        CoreApi::ChatMemberRole value = CoreApi::ChatMemberRole::Excluded;
        if (model->getChatMemberRoleInChat(chatId, contactId, value) != 0) {
            return -1;
        }
        return int(value);
    }
    bool fetching() { return contacts.dispatcher->getCurrentState()->isFetchingGroupsDataState(); }

    // Declared first and so destroyed last, which keeps the container's database alive until the
    // storages below are gone.
    contactstest::Rig contacts;
    Client client;
    std::shared_ptr<ChatsLocalStorage> chatsStorage;
    std::shared_ptr<LocalCachedRequestsStorage> requests;
    std::shared_ptr<LocalMessagesStorage> messages;
    std::shared_ptr<GroupChatServerAPI> api;
    std::shared_ptr<RecordingServiceMessages> serviceMessages;
    std::shared_ptr<AnalyticsRecorder> analytics;
    std::shared_ptr<ChatsModel> model;
    qint64 me = 0;
    qint64 peer = 0;
    qint64 third = 0;
    bool ready = false;
};

}  // namespace chatstest
