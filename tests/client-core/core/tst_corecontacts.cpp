#include <QtTest>
#include <memory>

#include "core/components/statedispatcher.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/contactsmodel.h"
#include "coretesthelpers.h"
#include "network/networktestsupport.h"
#include "standin/frontendcontacts.h"
#include "testplatform.h"

using namespace nettest;

namespace {

const QString kContainerPassword = QStringLiteral("container password");
const QString kAnna = QStringLiteral("anna");
const QString kBert = QStringLiteral("bert");
const QString kCarl = QStringLiteral("carl");
const QString kDora = QStringLiteral("dora");
constexpr quint16 kGetUserCardAnswer = 0x8B47;

class CoreProbe : public Core {
public:
    using Core::accountsModel_;
    using Core::contactsModel_;
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::stateDispatcher_;
};

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// A user's card as the server keeps it: a version byte, name, company, photo, then the
// credentials (type and text).
QByteArray ownCard(const QString& name, const QString& login) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint8(1) << name << QString() << QByteArray() << qint8(1) << qint8(0) << login;
    return bytes;
}

}  // namespace

// The contacts model inside the core, signed in over the stand-in.
class TestCoreContacts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void contactsFollowTheServer();
    void cardLostWithTheConnectionComesWhenItIsBack();
    void blocksMadeElsewhereHoldHere();

private:
    template <typename Fn>
    void onCoreThread(Fn fn) {
        postSyncCall(core_.get(), std::function<void()>(std::move(fn)));
    }
    CoreApi::OpResult startOrStop(bool start);
    bool openContainer();
    bool online() { return core_->stateDispatcher_->getCurrentState()->isOnlineState(); }
    QString nameOf(qint64 id) {
        QString name;
        onCoreThread([&] { core_->contactsModel_->getContactDisplayName(id, name); });
        return name;
    }
    bool blocked(const QByteArray& hash) {
        bool value = false;
        onCoreThread([&] { value = core_->contactsModel_->isContactBlocked(hash); });
        return value;
    }
    QList<qint64> visible() {
        QList<qint64> ids;
        onCoreThread([&] { core_->contactsModel_->getContactsList(ids); });
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::unique_ptr<Standin> standin_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreProbe> core_;
};

void TestCoreContacts::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login : {kAnna, kBert, kCarl, kDora}) {
        QCOMPARE(standin_->control().createAccount(login, QStringLiteral("pw")),
                 nuvaro::standin::ControlResult::Ok);
    }
    nuvaro::standin::ContactService& contacts = standin_->server.contacts();
    contacts.setOwnCard(hashOf(kBert), {ownCard("Bert B", kBert), "bert-avatar"}, {});
    contacts.setOwnCard(hashOf(kCarl), {ownCard("Carl C", kCarl), QByteArray()}, {});
    contacts.setOwnCard(hashOf(kDora), {ownCard("Dora D", kDora), QByteArray()}, {});

    platform_ = std::make_shared<TestPlatform>();
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    QVERIFY(coretest::createCoreContainer(core_.get(), core_->cryptoContainer_.get(),
                                          kContainerPassword, 4 * 1024 * 1024));
}

void TestCoreContacts::cleanupTestCase() {
    if (core_ && core_->isCoreStarted()) {
        startOrStop(false);
    }
    core_.reset();
}

CoreApi::OpResult TestCoreContacts::startOrStop(bool start) {
    coretest::ResultCatcher catcher;
    if (start) {
        core_->startCore(catcher.delegate());
    } else {
        core_->stopCore(catcher.delegate());
    }
    // No result in time reads as Expired.
    (void)QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000);
    return catcher.results.value(0, CoreApi::OpResult::Expired);
}

bool TestCoreContacts::openContainer() {
    onCoreThread([this] {
        core_->cryptoContainer_->openContainer(core_->cryptoContainer_->getContainerFileName(),
                                               kContainerPassword);
    });
    return core_->contactsModel_->isInitialized();
}

void TestCoreContacts::contactsFollowTheServer() {
    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QVERIFY(openContainer());

    // Signed in as anna with her own contact.
    qint64 self = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContact({CoreApi::CredentialType::Username, kAnna},
                                                       self);
        CoreApi::DeviceIdent ident;
        ident.deviceHash = 0x0A11A;
        ident.deviceName = QStringLiteral("Anna's Device");
        ident.deviceUniqueHash = QByteArrayLiteral("anna-unique");
        core_->accountsModel_->requestSignIn(self, kAnna, QStringLiteral("pw"), ident);
    });
    QVERIFY(self > 0);
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    qint64 myId = 0;
    QByteArray myHash;
    onCoreThread([&] {
        myId = core_->contactsModel_->getMyId();
        myHash = core_->contactsModel_->getMyHash();
    });
    QCOMPARE(myId, self);
    QCOMPARE(myHash, hashOf(kAnna));

    // bert's hash: a hidden placeholder that takes his name from the server.
    qint64 bert = 0;
    onCoreThread([&] { bert = core_->contactsModel_->getId(hashOf(kBert)); });
    QVERIFY(bert > 0);
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(bert), QStringLiteral("Bert B"), 10000);
    QByteArray avatar;
    onCoreThread([&] { core_->contactsModel_->getContactSmallAvatar(bert, avatar); });
    QVERIFY(!visible().contains(bert));

    // A search result and a contact added to anna's list on the server meanwhile.
    qint64 found = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContact(
            {CoreApi::CredentialType::Username, QStringLiteral("someone")}, found);
        core_->contactsModel_->updateContactFound(found, true);
    });
    standin_->server.contacts().addContact(hashOf(kAnna), hashOf(kCarl));

    // A fresh run of anna's core: carl arrives visible; only the search result is gone.
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);
    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QVERIFY(openContainer());
    QCOMPARE(nameOf(found), QString());
    QCOMPARE(nameOf(bert), QStringLiteral("Bert B"));
    QCOMPARE(nameOf(self), kAnna);
    // The open signs the account in by itself.
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    qint64 carl = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onCoreThread([&] { carl = core_->contactsModel_->getIdAndName(hashOf(kCarl)).first; });
            return carl > 0 && visible().contains(carl);
        }(),
        10000);
    QCOMPARE(nameOf(carl), QStringLiteral("Carl C"));
    QCOMPARE(visible(), QList<qint64>({self, carl}));
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);
}

// The connection drops while dora's card loads: her name comes once anna is online again, in the
// same run of the core.
void TestCoreContacts::cardLostWithTheConnectionComesWhenItIsBack() {
    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QVERIFY(openContainer());
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);

    standin_->withholdNext(kGetUserCardAnswer);
    qint64 dora = 0;
    onCoreThread([&] { dora = core_->contactsModel_->getId(hashOf(kDora)); });
    QVERIFY(dora > 0);
    QVERIFY(standin_->waitWithheld(kGetUserCardAnswer));
    QCOMPARE(nameOf(dora), QStringLiteral("Not Loaded"));
    const int asked = standin_->received(0x0B47).size();
    standin_->server.abortAllSessions();
    QTRY_VERIFY_WITH_TIMEOUT(!online(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(dora), QStringLiteral("Dora D"), 10000);
    // Asked once more, not again and again.
    QCOMPARE(standin_->received(0x0B47).size(), asked + 1);
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);
}

// anna's other device blocked carl, who is in her list, and erin, whom this device never met,
// while this one was stopped: both are blocked here once it is online again, and the list views
// hear of carl. A block this device made without reaching the server stays. Unblocked there
// later, carl is unblocked here when the block list is shown, and the views hear of that too.
void TestCoreContacts::blocksMadeElsewhereHoldHere() {
    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QVERIFY(openContainer());
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    qint64 carl = 0;
    qint64 dora = 0;
    onCoreThread([&] {
        carl = core_->contactsModel_->getIdAndName(hashOf(kCarl)).first;
        dora = core_->contactsModel_->getIdAndName(hashOf(kDora)).first;
        core_->contactsModel_->updateContactBlocked(dora, true, true);
    });
    QVERIFY(carl > 0 && dora > 0);
    QVERIFY(visible().contains(carl));
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);

    const QByteArray erin = hashOf(QStringLiteral("erin"));
    nuvaro::standin::ContactService& contacts = standin_->server.contacts();
    QVERIFY(contacts.block(hashOf(kAnna), hashOf(kCarl)));
    QVERIFY(contacts.block(hashOf(kAnna), erin));

    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QMutex mutex;
    QList<QPair<qint64, CoreApi::ContactChangedField>> changes;
    const QMetaObject::Connection watch = connect(
        core_->contactsModel_.get(), &ContactsModel::callbackContactChanged, core_.get(),
        [&](qint64 id, CoreApi::ContactChangedField field) {
            QMutexLocker lock(&mutex);
            changes.append({id, field});
        },
        Qt::DirectConnection);
    QVERIFY(openContainer());
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(blocked(hashOf(kCarl)) && blocked(erin), 10000);
    QVERIFY(blocked(hashOf(kDora)));
    QVERIFY(!visible().contains(carl));
    {
        QMutexLocker lock(&mutex);
        QVERIFY(changes.contains({carl, CoreApi::ContactChangedField::Blocked}));
        changes.clear();
    }

    // Unblocked elsewhere: the shown block list takes him out, and the views hear of it.
    QVERIFY(contacts.unblock(hashOf(kAnna), hashOf(kCarl)));
    onCoreThread([&] {
        QList<qint64> now;
        core_->contactsModel_->getBlockedContactsList(now, [](QList<qint64> const&) {});
    });
    QTRY_VERIFY_WITH_TIMEOUT(!blocked(hashOf(kCarl)), 10000);
    disconnect(watch);
    QMutexLocker lock(&mutex);
    QVERIFY(changes.contains({carl, CoreApi::ContactChangedField::Blocked}));
    lock.unlock();
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);
}

QTEST_GUILESS_MAIN(TestCoreContacts)
#include "tst_corecontacts.moc"
