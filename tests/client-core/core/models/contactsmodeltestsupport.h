/*
 * Runs a real ContactsModel while the test plays the server. The model's requests are recorded by
 * FakeContactsApi under short names; a test looks them up with calls() or count() and replies with
 * userVCard(), contactVCard(), contactList() or blockList(), which emit the callbacks on the
 * fake's thread. A reply therefore takes effect only after both event loops have run. Rig owns all
 * the parts: check ready, call start(), and then use the model.
 */
#pragma once

// The contacts model over real storages (the contacts and settings storages in an encrypted
// container, the unencrypted store in a plain SQLite file), a real state dispatcher, a fake
// account view, and a fake of the contacts server API that lives on a second thread, so its
// answers reach the model queued as the real one's do.

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "../storages/encryptedstoragetestsupport.h"
#include "../storages/storagetestsupport.h"
#include "../../../support/accountviewstub.h"
#include "core/api/contactsserverapi.h"
#include "core/components/statedispatcher.h"
#include "core/models/contactsmodel.h"
#include "core/storages/local_contacts_unencrypted_storage.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/localcontactsstorage.h"

namespace contactstest {

using Api = ContactsServerApiInterface;
using Result = Api::GetFromServerResult;

// Uses the model's own function, so hashes in requests and in made-up replies can be compared
// directly.
inline QByteArray hashOf(const QString& text) {
    return ContactsModel::credentialHash(text);
}

// Every login becomes a credential with its text and matching hash, so the model can find the
// contact by either.
inline Api::VCard card(const QString& name, const QStringList& logins = {},
                       const QByteArray& photo = {}, const QString& company = {}) {
    Api::VCard vCard;
    vCard.name = name;
    vCard.company = company;
    vCard.photo = photo;
    for (const QString& login : logins) {
        Api::ContactCredential c;
        c.original = login;
        c.hash = hashOf(login);
        c.type = 0;
        vCard.credentials << c;
    }
    return vCard;
}

// The account counts as present and registered as soon as selfId is not 0, so a test switches it
// on by assigning an id.
class FakeAccount : public AccountViewStub {
public:
    qint64 selfId = 0;
    qint64 salt = 0;

    bool isPresent() override { return selfId != 0; }
    bool isRegistered() override { return selfId != 0; }
    qint64 getSelfContactId() override { return selfId; }
    quint64 getSelfDeviceHash() override { return 0x5151; }
    qint64 getSalt() override { return salt; }
};

// Records every request; the answers are emitted on its own thread when a test asks.
class FakeContactsApi : public ContactsServerApiInterface {
public:
    // One recorded request. The name tells which request it was, and fields that request does not
    // use keep their defaults.
    struct Call {
        QByteArray name;
        QByteArray hash;
        QString text;
        quint64 number = 0;
        Api::VCard vCard;
        QByteArray avatar;
        // Publish recipients; the import request.
        QList<QByteArray> hashes;
        Api::ImportContactsSessionRequestData import;
    };

    FakeContactsApi() : ContactsServerApiInterface(false) {}

    // Returns a copy taken under the lock, so a test can walk it while further requests are
    // recorded.
    QList<Call> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // Works on the copy from calls() and takes no lock itself; the mutex is not recursive, so
    // holding it here would deadlock.
    QList<Call> calls(const QByteArray& name) const {
        QList<Call> found;
        for (const Call& call : calls())
            if (call.name == name) found << call;
        return found;
    }
    int count(const QByteArray& name) const { return calls(name).size(); }
    void clear() {
        QMutexLocker lock(&mutex_);
        calls_.clear();
    }

    // Emitted from the fake's thread.
    template <typename Fn>
    void answer(Fn fn) {
        // Queued, so the function runs later on the thread the fake lives in, and answers keep the
        // order in which they were asked for.
        QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
    }
    void userVCard(const QByteArray& hash, Result result, const Api::VCard& vCard = {}) {
        // Captures by value because the lambda runs after this method has returned, when
        // references to the arguments could dangle.
        answer([=] { emit callbackGetUserVCardResult(hash, result, vCard); });
    }
    void contactVCard(const QByteArray& hash, Result result, const Api::VCard& vCard = {}) {
        answer([=] { emit callbackGetContactVCardResult(hash, result, vCard); });
    }
    void contactList(const QList<ContactListRecord>& records, Result result) {
        answer([=] { emit callbackGetContactListResult(records, result); });
    }
    void blockList(const QList<QByteArray>& hashes) {
        answer(
            [=] { emit callbackBlockedContactsListReceived(0, BlockListResult::Success, hashes); });
    }

    // Recorded under the same name and hash as the request by hash below, so a test can count both
    // forms together; text is filled only here.
    void requestGetUserVCardV2(const QString& login) override {
        record({"userVCard", hashOf(login), login});
    }
    void requestGetUserVCardByOriginHashV2(const QByteArray& hash) override {
        record({"userVCard", hash});
    }
    void requestGetUserAvatar(const QString& login) override {
        record({"userAvatar", hashOf(login), login});
    }
    void requestGetUserAvatarByOriginHash(const QByteArray& hash) override {
        record({"userAvatar", hash});
    }
    void requestPublishMyVCardV2(const Api::VCard& vCard, const QByteArray& avatar,
                                 const QList<QByteArray>& recipients) override {
        Call c{"publish"};
        c.vCard = vCard;
        c.avatar = avatar;
        c.hashes = recipients;
        record(c);
    }
    void sendMyActivityToUser(QByteArray& hash, CoreApi::ChatActivity activity) override {
        Call c{"activity", hash};
        c.number = quint64(activity);
        record(c);
    }
    void requestGetBlockedContactsList(quint64 opaque) override {
        Call c{"getBlockList"};
        c.number = opaque;
        record(c);
    }
    // The request number is not recorded, so tests can match block and unblock requests by hash
    // alone.
    void requestAddContactToBlockList(quint64, const QByteArray& hash) override {
        record({"block", hash});
    }
    void requestRemoveContactFromBlockList(quint64, const QByteArray& hash) override {
        record({"unblock", hash});
    }
    void sendImportContactsFromAddressbook(const ImportContactsSessionRequestData& data) override {
        Call c{"import"};
        c.import = data;
        record(c);
    }
    // Reading and writing cards use the real API's functions, so the model meets the real format
    // and not a simplified one.
    Api::VCard parseVCard(const QByteArray& data) override {
        return ContactsServerApi::readVCard(data);
    }
    QByteArray packVcard(const Api::VCard& vCard) override {
        return ContactsServerApi::writeVCard(vCard);
    }
    void requestAddToContactList(QByteArray hash) override { record({"addToList", hash}); }
    void requestRemoveFromContactList(QByteArray hash) override {
        record({"removeFromList", hash});
    }
    // The since value is kept in number, which lets a test check from which point the list was
    // asked for.
    void requestGetContactList(quint64 since) override {
        Call c{"getList"};
        c.number = since;
        record(c);
    }
    void requestSaveContactVCard(const QByteArray& hash, const Api::VCard& vCard,
                                 const QByteArray& avatar) override {
        Call c{"saveCard", hash};
        c.vCard = vCard;
        c.avatar = avatar;
        record(c);
    }
    void requestGetContactVCard(const QByteArray& hash) override { record({"contactVCard", hash}); }
    void requestGetContactAvatar(const QByteArray& hash) override {
        record({"contactAvatar", hash});
    }

private:
    // Runs on the thread that made the request, not on the fake's own thread, because the requests
    // are direct calls. That is why the list needs the lock.
    void record(const Call& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }
    // Mutable so that the const calls() can lock it.
    mutable QMutex mutex_;
    QList<Call> calls_;
};

// Creates everything in the constructor but leaves the model uninitialized until start(), so a
// test can prepare rows, the account or the online state first.
struct Rig {
    Rig() {
        plain = std::make_unique<storagetest::PlainDatabase>(dir.filePath("plain.sqlite"));
        contacts = std::make_shared<LocalContactsStorage>(nullptr, container.db());
        settings = std::make_shared<LocalSettingsStorage>(nullptr, container.db());
        unencrypted =
            std::make_shared<nuvaro::LocalContactsUnencryptedStorage>(nullptr, plain->db());
        dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
        account = std::make_shared<FakeAccount>();
        apiThread.start();
        // The fake lives on another thread, so its deleter posts the deletion to that thread
        // instead of destroying it from here.
        api = std::shared_ptr<FakeContactsApi>(new FakeContactsApi,
                                               [](FakeContactsApi* a) { a->deleteLater(); });
        api->moveToThread(&apiThread);
        // Initialization stops at the first failure and leaves ready false. The model is still
        // created below, so the destructor can rely on it.
        ready = container.isReady() && contacts->initialize() && settings->initialize() &&
                unencrypted->initialize() && dispatcher->initialize() && api->initialize();
        model = std::make_shared<ContactsModel>(nullptr, dispatcher, api, contacts, unencrypted,
                                                account, settings, nullptr, nullptr);
    }
    // The model goes first because it uses the API. The fake's deletion is posted before quit()
    // and carried out as its thread finishes, and wait() is needed because a QThread must not be
    // destroyed while running.
    ~Rig() {
        model->deinitialize();
        model.reset();
        api->deinitialize();
        api.reset();
        apiThread.quit();
        apiThread.wait();
    }
    bool start() { return model->initialize(); }
    // Deinitialises and initialises again, as a restart of stage 1 does.
    bool restart() {
        model->deinitialize();
        return model->initialize();
    }
    void setOnline(bool online) { dispatcher->setOnlineState(online); }
    bool sql(const QString& statement) {
        return encryptedstoragetest::runAll(container.db(), {statement});
    }
    QVariant encryptedScalar(const QString& statement) {
        return encryptedstoragetest::scalar(container.db(), statement);
    }
    // The status of the unencrypted row of a salted key; -1 when there is none.
    int keyStatus(const QByteArray& key) {
        QSqlQuery q(plain->db());
        q.prepare(QStringLiteral("SELECT status FROM Contacts WHERE hash = :hash"));
        q.bindValue(QStringLiteral(":hash"), key);
        // A query that fails also gives -1, the same as a missing row.
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    // A visible contact named after its login, stored and in the model.
    qint64 addLogin(const QString& login, bool registered = true) {
        qint64 id = 0;
        // The id is filled in by the model; it starts at 0, so a 0 returned means that none was
        // assigned.
        model->addNewContact({{CoreApi::CredentialType::Username, login}}, registered, id);
        model->updateContactNameStrings(id, login, QString(), false);
        return id;
    }

    // Members are destroyed in reverse order, so the directory and the container outlive the
    // databases and storages that use them.
    QTemporaryDir dir;
    encryptedstoragetest::Container container;
    std::unique_ptr<storagetest::PlainDatabase> plain;
    std::shared_ptr<LocalContactsStorage> contacts;
    std::shared_ptr<LocalSettingsStorage> settings;
    std::shared_ptr<nuvaro::LocalContactsUnencryptedStorage> unencrypted;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    std::shared_ptr<FakeAccount> account;
    QThread apiThread;
    std::shared_ptr<FakeContactsApi> api;
    std::shared_ptr<ContactsModel> model;
    bool ready = false;
};

}  // namespace contactstest
