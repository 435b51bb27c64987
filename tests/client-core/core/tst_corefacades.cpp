#include <QtTest>

#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/controllers/devicesgeneratedinterface.h"
#include "core/controllers/importaccountdatamanagergeneratedinterface.h"
#include "core/controllers/internalurldispatchergeneratedinterface.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/controllers/settingsencryptedgeneratedinterface.h"
#include "core/controllers/settingsunencryptedgeneratedinterface.h"
#include "core/controllers/statesgeneratedinterface.h"
#include "core/controllers/unencryptedcontactsstoragegeneratedinterface.h"
#include "twocoresfixture.h"

// One core over the stand-in, reached only through its one interface and the facades it hands
// out: an account is registered and signed in, then each facade answers for it.

using namespace twocores;

namespace {

const QString kOlga = QStringLiteral("olga_f");
const QString kOlgaPassword = QStringLiteral("Lantern-Harbour-4410");

}  // namespace

class TestCoreFacades : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registeredAndSignedIn();
    void facadesAnswerForTheAccount();
    void contactAddedMessagedAndBlocked();

private:
    std::shared_ptr<CoreApi::ApiGeneratedInterface> api_;
    QObject receiver_;
};

void TestCoreFacades::initTestCase() {
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kBert, 0xB9);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
    startThisCore();
    api_ = core_;
}

void TestCoreFacades::cleanupTestCase() {
    api_.reset();
    stopBoth();
}

void TestCoreFacades::registeredAndSignedIn() {
    registerThroughFacade(kOlga, kOlgaPassword);
}

void TestCoreFacades::facadesAnswerForTheAccount() {
    // States: online once signed in.
    const std::shared_ptr<CoreApi::StatesGeneratedInterface> states =
        api_->getStateDispatcherManager();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool online = false;
            onCoreThread([&] { online = states->getCurrentState()->isOnlineState(); });
            return online;
        }(),
        30000);

    // Service information: the account is online.
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info = api_->serviceInfo();
    QTRY_COMPARE_WITH_TIMEOUT(info->getAccountOnlineStatus(), CoreApi::OnlineStatus::Online, kWait);

    // Devices: the current one first.
    const std::shared_ptr<CoreApi::DevicesGeneratedInterface> devices = api_->createDeviceManager();
    QList<qint64> current;
    QList<QList<CoreApi::DeviceInfoData>> lists;
    onCoreThread([&] {
        devices->currentDevice(
            CoreApi::DeviceCurrentDelegate(&receiver_, [&](qint64 hash) { current << hash; }));
        devices->requestDeviceList(CoreApi::DeviceListDelegate(
            &receiver_,
            [&](CoreApi::DeviceListResult result, const QList<CoreApi::DeviceInfoData>& list) {
                if (int(result) == 0) lists << list;
            }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(current.size(), 1, kWait);
    QVERIFY(!lists.first().isEmpty());
    QCOMPARE(lists.first().first().hash, current.first());

    // Both settings facades keep what they are given.
    const auto plain = api_->createSettingsUnencryptedManager();
    const auto secret = api_->createSettingsEncryptedManager();
    QList<bool> stored;
    QStringList read;
    onCoreThread([&] {
        plain->set(QStringLiteral("ui/theme"), QStringLiteral("dark"),
                   CoreApi::SettingsUnencryptedSetValueDelegate(&receiver_,
                                                                [&](bool ok) { stored << ok; }));
        secret->set(
            QStringLiteral("drafts"), QStringLiteral("last"), QStringLiteral("hello"),
            CoreApi::SettingsEncryptedSetValueDelegate(&receiver_, [&](bool ok) { stored << ok; }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(stored, (QList<bool>{true, true}), kWait);
    onCoreThread([&] {
        plain->get(QStringLiteral("ui/theme"),
                   CoreApi::SettingsUnencryptedGetValueDelegate(
                       &receiver_, [&](const QString& value) { read << value; }));
        secret->get(QStringLiteral("drafts"), QStringLiteral("last"),
                    CoreApi::SettingsEncryptedGetValueDelegate(
                        &receiver_, [&](const QString& value) { read << value; }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(read, (QStringList{"dark", "hello"}), kWait);

    // Import of account data: nothing to import on a device that made the account.
    const auto import = api_->getImportAccountDataManager();
    CoreApi::ImportAccountDataState importState = CoreApi::ImportAccountDataState(0);
    onCoreThread([&] { importState = import->getCurrentState(); });
    QCOMPARE(int(importState), 3);

    // The URL dispatcher leaves every URL to the application.
    const auto urls = api_->internalUrlDispatcher();
    QList<QPair<int, QByteArray>> dispatched;
    onCoreThread([&] {
        urls->dispatchUrl(QStringLiteral("nuvaro://opench?chid=1&key=2"),
                          CoreApi::DispatchUrlDelegate(
                              &receiver_, [&](CoreApi::DispatchUrlResult r, const QByteArray& j) {
                                  dispatched << qMakePair(int(r), j);
                              }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(dispatched.size(), 1, kWait);
    QCOMPARE(dispatched.first(), qMakePair(0, QByteArray("{}")));
}

// The contacts facade adds another account of the service, the chats facade opens the single
// chat with it on the service and takes a text for it (it stays to be sent until that account
// has a device to encrypt for); blocked, the contact's key is in the store the core reads before
// any container is open.
void TestCoreFacades::contactAddedMessagedAndBlocked() {
    const std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts =
        api_->createContactsManager();
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = api_->createChatsManager();
    qint64 bert = 0;
    onCoreThread([&] { bert = contacts->addNewRegisteredContact(kBert); });
    QVERIFY(bert > 0);

    // The second form asks the service for the chat, so that it has its id there.
    QList<QPair<int, qint64>> opened;
    onCoreThread([&] {
        chats->requestOpenSingleChatV2(
            bert, CoreApi::OpenSingleChatResultDelegate(
                      &receiver_, [&](CoreApi::OpenSingleChatResult r, qint64 id) {
                          opened << qMakePair(int(r), id);
                      }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWait);
    QCOMPARE(opened.first().first, 0);
    const qint64 chatId = opened.first().second;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            CoreApi::Int64Result idOnServer;
            onCoreThread([&] { idOnServer = chats->getChatIdOnServer(chatId); });
            return idOnServer.result == 0 && idOnServer.value > 0;
        }(),
        kWait);
    QSignalSpy added(chats.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    onCoreThread([&] { chats->sendChatMessage(chatId, QStringLiteral("Hello, Bert")); });
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    QCOMPARE(added.first().at(0).toLongLong(), chatId);
    const qint64 messageId = added.first().at(1).toLongLong();
    CoreApi::StringResult text;
    onCoreThread([&] { text = chats->getMessageText(messageId); });
    QCOMPARE(text.value, QStringLiteral("Hello, Bert"));

    bool blocked = false;
    onCoreThread([&] { blocked = contacts->updateContactBlocked(bert, true); });
    QVERIFY(blocked);
    // The store keeps salted keys: the account's salt is what the application holds beside it.
    QByteArray key;
    onCoreThread([&] {
        key = ContactsModel::saltedKey(transfertest::loginHashOf(kBert),
                                       core_->accountsModel_->getSalt());
    });
    const auto store = api_->unencryptedContactsStorage();
    QList<bool> exists;
    onCoreThread([&] {
        store->contactExists(key,
                             CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists(
                                 &receiver_, [&](bool value) { exists << value; }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(exists, QList<bool>{true}, kWait);
}

QTEST_GUILESS_MAIN(TestCoreFacades)
#include "tst_corefacades.moc"
