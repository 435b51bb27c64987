/*
 * Drives one in-process core and one peer process through a conversation against a local server,
 * checking after each action what both ends report. Calls into this core are made inside
 * onCoreThread, and their outcomes come back through delegates bound to a receiver object, through
 * signal spies, or by polling a getter; the peer is driven by text commands and answers with lines
 * of words. Qt Test runs the private slots in the order they are declared, and they are not
 * independent: ids learned in one step are stored in members and used by later ones. A new step
 * therefore has to be declared after the steps that fill the members it reads.
 */
#include <QtTest>

#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/controllers/devicesgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/controllers/importaccountdatamanagergeneratedinterface.h"
#include "core/controllers/internalurldispatchergeneratedinterface.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/controllers/settingsencryptedgeneratedinterface.h"
#include "core/controllers/settingsunencryptedgeneratedinterface.h"
#include "core/controllers/statesgeneratedinterface.h"
#include "core/controllers/unencryptedcontactsstoragegeneratedinterface.h"
#include "twocoresfixture.h"

// Two cores over the stand-in, each reached only as the application reaches it: this process's
// core through its one interface and the facades it hands out, the peer program through its
// facade commands. This core registers a new account, the peer signs in to bert's; they find
// each other, exchange texts and files both ways, page and read, and talk in a group. The steps
// run in order.

using namespace twocores;

namespace {

// The setup adds only bert's account to the server, so this login exists there through the
// registration in registeredAndSignedIn.
const QString kOlga = QStringLiteral("olga_f");
const QString kOlgaPassword = QStringLiteral("Lantern-Harbour-4410");
using Type = CoreApi::MessageType;
using Chats = CoreApi::ChatsGeneratedInterface;

}  // namespace

// A failed QVERIFY or QCOMPARE leaves only the current slot and the later ones still run. That is
// why several of them begin by checking that a stored id is above 0: with no contact or chat from
// the earlier step they stop at once instead of waiting for events that can't come.
class TestCoreFacades : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Nothing is signed in on this core until this slot has run, so it comes before the steps that
    // use the account.
    void registeredAndSignedIn();
    void facadesAnswerForTheAccounts();
    void contactFoundAddedAndChatOpened();
    void textsSentAndReadBothWays();
    void pagedBothWays();
    void filesBothWays();
    void groupMessagesBothWays();
    void blockedContactKeyKept();

private:
    // The peer's next facade-added line of the given type: chat, id, type, text.
    QByteArrayList nextAddedAtPeer(Type type);
    // The next message this core's chats facade announces in the chat, from the spy's row from.
    qint64 nextAddedHere(QSignalSpy& added, int& from, qint64 chatId);
    QString textHere(qint64 messageId);
    // Sends through the chats facade and returns the new message's id (0 on a refusal).
    qint64 sendHere(qint64 chatId, const QString& text);
    QList<qint64> pageHere(qint64 chatId);
    QByteArray sha256(const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    // The same object as core_, held by its interface type so that the steps go through the public
    // calls.
    std::shared_ptr<CoreApi::ApiGeneratedInterface> api_;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts_;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats_;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> files_;
    // The context object of the delegates. It is a member of the test object and so belongs to the
    // test's thread, which is where calls queued to it are run.
    QObject receiver_;
    // This core's id for bert as a contact, 0 until contactFoundAddedAndChatOpened has found him.
    qint64 bert_ = 0;
    // The single chat between the two accounts as this core numbers it; chatB_ is the peer's
    // number for the same chat. Each side assigns its own, so an id from one side must not be
    // passed to the other.
    qint64 chatA_ = 0;
    qint64 chatB_ = 0;
    // Olga's first text, here and at the peer; bert's answer, here and at the peer.
    qint64 helloHere_ = 0;
    // The peer's message ids stay as the bytes it printed, since they are only put back into
    // commands and compared with other printed ids.
    QByteArray helloAtB_;
    qint64 answerHere_ = 0;
    QByteArray answerAtB_;
};

void TestCoreFacades::initTestCase() {
    // When QT_LOGGING_RULES is set, its rules are left alone; otherwise debug output is turned off
    // for the categories whose names begin with "c.".
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY(hostFiles_.isValid());
    // The order matters: the relay is built from the server and its service, and both this core
    // and the peer are started after them. The account is added before the peer signs in to it.
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kBert, 0xB9);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
    // core_ is read on the next line, so this call has to come first; the three facades are then
    // created from it and kept for the whole run.
    startThisCoreThroughFacades();
    api_ = core_;
    contacts_ = api_->createContactsManager();
    chats_ = api_->createChatsManager();
    files_ = api_->createFilesManager();
    QVERIFY(contacts_ && chats_ && files_);

    QVERIFY(
        peer_.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    // The reply is read by position: "ok", then at 2 a positive number and at 3 the login hash in
    // hex. value() gives an empty array for a missing word, so a short or failed reply ends in a
    // failed comparison, not an out-of-range access.
    const QByteArrayList signedIn =
        words(peer_.ask("facade-signin " + kBert.toUtf8() + ' ' + kPassword, 30000));
    QCOMPARE(signedIn.value(0), QByteArray("ok"));
    QVERIFY(signedIn.value(2).toLongLong() > 0);
    bertHash_ = QByteArray::fromHex(signedIn.value(3));
    QCOMPARE(bertHash_, transfertest::loginHashOf(kBert));
}

// The references held here are dropped before the cores are stopped, the facades ahead of the
// interface that made them. Resetting an empty pointer does nothing, so this also works after
// initTestCase has returned early.
void TestCoreFacades::cleanupTestCase() {
    files_.reset();
    chats_.reset();
    contacts_.reset();
    api_.reset();
    stopBoth();
}

void TestCoreFacades::registeredAndSignedIn() {
    registerThroughFacade(kOlga, kOlgaPassword);
}

void TestCoreFacades::facadesAnswerForTheAccounts() {
    // States: online once signed in.
    const std::shared_ptr<CoreApi::StatesGeneratedInterface> states =
        api_->getStateDispatcherManager();
    // The macro evaluates its expression again on each try, so the lambda asks the core for a
    // fresh state every time and events are handled in between.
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
                // Only a list with result 0 is recorded. Any other result leaves lists empty, and
                // the wait below runs out.
                if (int(result) == 0) lists << list;
            }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(current.size(), 1, kWait);
    QVERIFY(!lists.first().isEmpty());
    // Two separate requests have to agree: the hash from currentDevice must be that of the first
    // entry in the list.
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
    // Both writes must be confirmed before the reads are asked for. A single false from either
    // store makes the comparison fail.
    QTRY_COMPARE_WITH_TIMEOUT(stored, (QList<bool>{true, true}), kWait);
    onCoreThread([&] {
        plain->get(QStringLiteral("ui/theme"),
                   CoreApi::SettingsUnencryptedGetValueDelegate(
                       &receiver_, [&](const QString& value) { read << value; }));
        secret->get(QStringLiteral("drafts"), QStringLiteral("last"),
                    CoreApi::SettingsEncryptedGetValueDelegate(
                        &receiver_, [&](const QString& value) { read << value; }));
    });
    // The order counts too: the answer for the theme has to arrive before the one for the draft.
    QTRY_COMPARE_WITH_TIMEOUT(read, (QStringList{"dark", "hello"}), kWait);

    // Import of account data: nothing to import on a device that made the account.
    const auto import = api_->getImportAccountDataManager();
    // Starts at 0, which differs from the expected 3, so a variable that was never assigned can't
    // pass.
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

    // The peer's facades answer alike for bert: online, service status 1, the current device
    // first, both stores read back, import state 3, the URL answered (0, "{}").
    QCOMPARE(words(peer_.ask("facade-check", 30000)),
             (QByteArrayList{"ok", "facade-check", "1", "1", "1", "light", "kept", "3", "0:{}"}));
}

// Lines of another type are skipped, and each one read starts a new wait of kWait. An empty list
// is returned when the line doesn't have five words, which also keeps at(3) in range; callers
// check for size 5.
QByteArrayList TestCoreFacades::nextAddedAtPeer(Type type) {
    for (;;) {
        const QByteArrayList added = words(peer_.waitFor("facade-added", kWait));
        if (added.size() != 5) return {};
        if (added.at(3).toInt() == int(type)) return added;
    }
}

// Returns 0 when nothing new arrives within kWait. Rows for other chats are stepped over and from
// ends just past the returned row: with rows for chats 7 and 9 and from at 0, asking for 9 returns
// the id in row 1 and leaves from at 2. The spy must exist before the action that causes the
// message.
qint64 TestCoreFacades::nextAddedHere(QSignalSpy& added, int& from, qint64 chatId) {
    for (;;) {
        // A row already recorded is taken without waiting. As from never passes the number of
        // rows, one more emission is enough to make at(from) valid.
        if (added.count() <= from && !added.wait(kWait)) return 0;
        const QList<QVariant> row = added.at(from++);
        if (row.at(0).toLongLong() == chatId) return row.at(1).toLongLong();
    }
}

// The local is read straight after onCoreThread, which relies on that call having finished its
// body before it returns.
QString TestCoreFacades::textHere(qint64 messageId) {
    CoreApi::StringResult text;
    onCoreThread([&] { text = chats_->getMessageText(messageId); });
    return text.value;
}

qint64 TestCoreFacades::sendHere(qint64 chatId, const QString& text) {
    // The delegate shares ownership of the list, so an answer that comes after the wait has given
    // up still writes into a live object.
    auto sent = std::make_shared<QList<QPair<int, qint64>>>();
    onCoreThread([&] {
        chats_->sendChatMessageV3(chatId, text, CoreApi::SendOptions(),
                                  CoreApi::ChatSendMessageResultDelegate(
                                      &receiver_, [sent](CoreApi::SendMessageResult r, qint64 id) {
                                          *sent << qMakePair(int(r), id);
                                      }));
    });
    if (!QTest::qWaitFor([&] { return !sent->isEmpty(); }, kWait)) return 0;
    // A result other than 0 gives 0, the same as a timeout, so callers need only test for an id
    // above 0.
    return sent->first().first == 0 ? sent->first().second : 0;
}

QList<qint64> TestCoreFacades::pageHere(qint64 chatId) {
    auto pages = std::make_shared<QList<CoreApi::MessagesIdsResultV2>>();
    // Kept across calls, so each request from this function has its own number, the first being 1.
    static qint64 request = 0;
    ++request;
    // Pages come on the core's thread that produces them: recorded on this one.
    onCoreThread([&] {
        chats_->requestChatMessagesFromMessageV5(
            request, chatId, CoreApi::RelativeMessageType(1), 0, 0, 20,
            CoreApi::ChatMessagesResultDelegateV4(
                &receiver_, [this, pages](const CoreApi::MessagesIdsResultV2& page) {
                    // The lambda holds copies of the page and of the shared pointer, so both
                    // outlive the delegate call. The list is then changed only on the test's
                    // thread, where the wait below reads it, and needs no lock.
                    QMetaObject::invokeMethod(&receiver_, [pages, page] { *pages << page; });
                }));
    });
    if (!QTest::qWaitFor([&] { return !pages->isEmpty(); }, kWait)) return {};
    // A failed page and a timeout both give an empty list, which the caller sees as missing ids.
    return int(pages->first().result) == 0 ? pages->first().messagesIds : QList<qint64>();
}

// Olga finds bert by his login through the contacts facade, adds him and opens their single
// chat on the service.
void TestCoreFacades::contactFoundAddedAndChatOpened() {
    // Created before the request, so that a quick answer is not missed.
    ThreadSpy found(contacts_.get(),
                     &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
    onCoreThread([&] { contacts_->requestContactSearchV2(kBert, true); });
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, kWait);
    QCOMPARE(found.first().at(1).value<CoreApi::SearchContactResult>(),
             CoreApi::SearchContactResult::Found);
    bert_ = found.first().at(0).toLongLong();
    QVERIFY(bert_ > 0);
    CoreApi::ByteArrayResult hash;
    bool added = false;
    QList<qint64> listed;
    // The contact is added before the list is read, as bert has to be in that list already. The
    // hash ties the contact that was found to the account the peer signed in to.
    onCoreThread([&] {
        hash = contacts_->getContactHash(bert_);
        added = contacts_->addFoundContact(bert_);
        listed = contacts_->getContactsList();
    });
    QCOMPARE(hash.value, bertHash_);
    QVERIFY(added);
    QVERIFY(listed.contains(bert_));

    QList<QPair<int, qint64>> opened;
    onCoreThread([&] {
        chats_->requestOpenSingleChatV2(
            bert_, CoreApi::OpenSingleChatResultDelegate(
                       &receiver_, [&](CoreApi::OpenSingleChatResult r, qint64 id) {
                           opened << qMakePair(int(r), id);
                       }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWait);
    QCOMPARE(opened.first().first, 0);
    chatA_ = opened.first().second;
    QVERIFY(chatA_ > 0);
}

// Olga writes; bert's facade announces the text and he reads it, so her facade reports it read
// (2). His answer comes the other way and her reading it reaches his facade alike.
void TestCoreFacades::textsSentAndReadBothWays() {
    QVERIFY(chatA_ > 0);
    helloHere_ = sendHere(chatA_, QStringLiteral("Hello, Bert"));
    QVERIFY(helloHere_ > 0);
    const QByteArrayList atB = nextAddedAtPeer(Type::Incoming);
    QCOMPARE(atB.size(), 5);
    // The text travels in Base64, so the space in "Hello, Bert" doesn't split it into two words
    // and the line keeps its five.
    QCOMPARE(QByteArray::fromBase64(atB.at(4)), QByteArray("Hello, Bert"));
    // The peer's number for the chat is first learned here, from its announcement; later steps
    // depend on it.
    chatB_ = atB.at(1).toLongLong();
    helloAtB_ = atB.at(2);
    const auto statusHere = [this](qint64 messageId) {
        CoreApi::MessageDeliveryStatusResult status;
        onCoreThread([&] { status = chats_->getMessageDeliveryStatus(messageId); });
        return status.value;
    };
    // This wait must end before the peer is told to read. Otherwise the status could already have
    // moved on to Read, and a poll for Uploaded would never match.
    QTRY_COMPARE_WITH_TIMEOUT(statusHere(helloHere_), Status::Uploaded, kWait);

    ThreadSpy statuses(chats_.get(), &Chats::callbackMessageDeliveryStatusChanged2);
    QCOMPARE(peer_.ask("facade-read " + helloAtB_), QByteArray("ok facade-read"));
    QTRY_COMPARE_WITH_TIMEOUT(statusHere(helloHere_), Status::Read, kWait);
    // Recorded here once this thread handles the emission's event.
    const auto announced = [&] {
        // Only the chat and the message are matched, not the status in the row; the value Read was
        // already confirmed by the poll above.
        for (const QList<QVariant>& row : qAsConst(statuses)) {
            if (row.at(0).toLongLong() == chatA_ && row.at(1).toLongLong() == helloHere_) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(announced(), kWait);

    // Listening starts before the peer is asked to send, since the message may arrive before its
    // reply does.
    ThreadSpy added(chats_.get(), &Chats::callbackMessageAdded2);
    const QByteArrayList sent =
        words(peer_.ask("facade-send " + QByteArray::number(chatB_) + " Hello, Olga", kWait));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    answerAtB_ = sent.value(2);
    int from = 0;
    answerHere_ = nextAddedHere(added, from, chatA_);
    QVERIFY(answerHere_ > 0);
    QCOMPARE(textHere(answerHere_), QStringLiteral("Hello, Olga"));
    CoreApi::MessageTypeResult type;
    onCoreThread([&] { type = chats_->getMessageType(answerHere_); });
    QCOMPARE(type.value, Type::Incoming);

    onCoreThread([&] { chats_->setMessageReadStatus(answerHere_, true); });
    // The awaited line names the chat, the message and the status, so a change to a different
    // message doesn't count as this one.
    QVERIFY(!peer_
                 .waitFor("facade-status " + QByteArray::number(chatB_) + ' ' + answerAtB_ + ' ' +
                              QByteArray::number(int(Status::Read)),
                          kWait)
                 .isEmpty());
}

// Each side pages its chat from the last message through the facade and finds both texts.
void TestCoreFacades::pagedBothWays() {
    QVERIFY(chatB_ > 0);
    const QList<qint64> here = pageHere(chatA_);
    QVERIFY2(here.contains(helloHere_) && here.contains(answerHere_),
             qPrintable(QString::number(here.size())));
    const QByteArrayList page =
        words(peer_.ask("facade-page " + QByteArray::number(chatB_) + " 1 0 0 20", kWait));
    QCOMPARE(page.value(2), QByteArray("0"));
    // The ids are split before the search, so whole ids are compared: 12 is not found in a page
    // that holds only 112.
    const QByteArrayList atB = page.value(3).split(',');
    QVERIFY2(atB.contains(helloAtB_) && atB.contains(answerAtB_), page.value(3));
}

// A file written through this core's files facade and sent by its chats facade is downloaded by
// bert with equal bytes and listed by his files facade; his file comes back alike.
void TestCoreFacades::filesBothWays() {
    QVERIFY(chatB_ > 0);
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. 300 * 1024 is 307200 bytes, exactly 76800
    // values of four bytes, so no uninitialised byte is left at the end.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                  bytes.size() / int(sizeof(quint32)));
    // Each side keeps a chat's files in a folder named after its own chat id. If chatA_ is 5 and
    // chatB_ is 8, the file is /.chats/5/report.bin here and /.chats/8/report.bin at the peer,
    // which is checked below.
    const QString folderA = QStringLiteral("/.chats/%1").arg(chatA_);
    const QString path = folderA + QStringLiteral("/report.bin");
    bool written = false;
    onCoreThread([&] {
        if (!files_->pathExist(folderA)) files_->createDirectory(folderA);
        const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files_->getFile(path);
        // The chain stops at the first call that fails and leaves written false. The file has to
        // be closed successfully before it is sent.
        written = file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
                  file->write(bytes) == CoreApi::FileResult::Ok &&
                  file->close() == CoreApi::FileResult::Ok;
    });
    QVERIFY(written);
    onCoreThread([&] { chats_->sendChatMessageWithFile(chatA_, path, QString()); });

    const QByteArrayList added = nextAddedAtPeer(Type::Incoming);
    QCOMPARE(added.size(), 5);
    QCOMPARE(added.at(1).toLongLong(), chatB_);
    const QByteArray atB = added.at(2);
    // The reply only says that the command was taken. The file is complete once the content line
    // reports Available, so its hash is asked for after that.
    QCOMPARE(peer_.ask("facade-download " + atB), QByteArray("ok facade-download"));
    QVERIFY(!peer_
                 .waitFor("facade-content " + QByteArray::number(chatB_) + ' ' + atB + ' ' +
                              QByteArray::number(int(State::Available)),
                          kWait)
                 .isEmpty());
    const QByteArrayList stored = words(peer_.ask("facade-file " + atB));
    QCOMPARE(stored.value(2), sha256(bytes));
    const QByteArray folderB = "/.chats/" + QByteArray::number(chatB_);
    QCOMPARE(stored.value(3), folderB + "/report.bin");
    const QByteArrayList listed = words(peer_.ask("facade-files " + folderB));
    QCOMPARE(listed.value(0), QByteArray("ok"));
    // File names are listed in Base64 and separated by commas, so the name looked for is encoded
    // in the same way.
    QVERIFY2(listed.value(2).split(',').contains(QByteArray("report.bin").toBase64()),
             listed.value(2));

    // And back: bert's file, downloaded here through the chats facade.
    QByteArray back(200 * 1024 + 17, Qt::Uninitialized);
    // The byte values run 7, 38, 69 and so on, wrapping at 256. As 31 is odd, each run of 256
    // bytes holds every value once, and zero bytes and line ends are covered too.
    for (int i = 0; i < back.size(); ++i) back[i] = char(i * 31 + 7);
    const QString hostPath = hostFiles_.filePath(QStringLiteral("back.bin"));
    {
        // The inner block ends the file's lifetime, which flushes and closes it before the peer
        // opens it by its path.
        QFile host(hostPath);
        QVERIFY(host.open(QIODevice::WriteOnly) && host.write(back) == back.size());
    }
    ThreadSpy addedHere(chats_.get(), &Chats::callbackMessageAdded2);
    const QByteArrayList sent = words(peer_.ask(
        "facade-send-file " + QByteArray::number(chatB_) + ' ' + hostPath.toUtf8(), kWait));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    int from = 0;
    const qint64 fileHere = nextAddedHere(addedHere, from, chatA_);
    QVERIFY(fileHere > 0);
    const auto contentState = [&] {
        CoreApi::MessageContentStateResult state;
        onCoreThread([&] { state = chats_->getMessageContentState(fileHere); });
        return state.value;
    };
    // Compared once, without waiting: when the message is announced, the content must be offered
    // but not yet fetched. The download starts only with the call below.
    QCOMPARE(contentState(), State::AvailableForDownload);
    onCoreThread([&] { chats_->startContentDownloading(fileHere); });
    QTRY_COMPARE_WITH_TIMEOUT(contentState(), State::Available, kWait);

    CoreApi::StringResult name;
    QByteArray read;
    onCoreThread([&] {
        name = chats_->getMessageContentFileName(fileHere);
        const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files_->getFile(name.value);
        // This leaves only the lambda. read stays empty and the hash comparison below fails.
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) return;
        // With full chunks of 65536 bytes, the 204817 bytes take three of them and a last one of
        // 8209. A failed or empty read ends the loop, so it can't spin when the end is never
        // reached.
        while (!file->atEnd()) {
            const auto chunk = file->read(64 * 1024);
            if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) break;
            read += chunk.second;
        }
        file->close();
    });
    QCOMPARE(name.value, folderA + QStringLiteral("/back.bin"));
    QCOMPARE(sha256(read), sha256(back));
    QStringList names;
    onCoreThread([&] {
        const CoreApi::Int64ListResult ids = files_->getFilesIdsList(folderA, QString(), 0, 0);
        for (qint64 id : ids.value) names << files_->getFileInfoById(id).name;
    });
    // The folder must list both files, the one written here and sent as well as the one
    // downloaded.
    QVERIFY2(
        names.contains(QStringLiteral("back.bin")) && names.contains(QStringLiteral("report.bin")),
        qPrintable(names.join(',')));
}

// Olga makes a group with bert through the chats facade; each writes once and the other's
// facade announces the text.
void TestCoreFacades::groupMessagesBothWays() {
    QVERIFY(bert_ > 0);
    ThreadSpy created(chats_.get(), &Chats::callbackCreateGroupChatV3Result);
    qint64 groupA = 0;
    // The chat id is returned at once, while the outcome comes later through the callback, which
    // has to name the same id.
    onCoreThread(
        [&] { groupA = chats_->requestCreateGroupChatV2({bert_}, QStringLiteral("Crew")); });
    QVERIFY(groupA > 0);
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
    QCOMPARE(created.first().at(0).toLongLong(), groupA);
    QCOMPARE(created.first().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult::Ok);
    // Waiting for this line gives the peer's own id for the group and makes sure it knows the
    // group before the first text is sent there.
    const QByteArrayList groupCreated = words(peer_.waitFor("group-created", kWait));
    QCOMPARE(groupCreated.size(), 2);
    const QByteArray groupB = groupCreated.at(1);

    QVERIFY(sendHere(groupA, QStringLiteral("Hello, crew")) > 0);
    const QByteArrayList atB = nextAddedAtPeer(Type::Incoming);
    QCOMPARE(atB.size(), 5);
    // Shows that the text went into the group and not into the single chat the two already share.
    QCOMPARE(atB.at(1), groupB);
    QCOMPARE(QByteArray::fromBase64(atB.at(4)), QByteArray("Hello, crew"));

    ThreadSpy added(chats_.get(), &Chats::callbackMessageAdded2);
    QCOMPARE(words(peer_.ask("facade-send " + groupB + " Aye", kWait)).value(0), QByteArray("ok"));
    int from = 0;
    const qint64 ayeHere = nextAddedHere(added, from, groupA);
    QVERIFY(ayeHere > 0);
    QCOMPARE(textHere(ayeHere), QStringLiteral("Aye"));
}

// Blocked, bert's key is in the store the core reads before any container is open.
void TestCoreFacades::blockedContactKeyKept() {
    QVERIFY(bert_ > 0);
    bool blocked = false;
    onCoreThread([&] { blocked = contacts_->updateContactBlocked(bert_, true); });
    QVERIFY(blocked);
    // The store keeps salted keys: the account's salt is what the application holds beside it.
    QByteArray key;
    // The lookup matches only if the key is made from the same hash and salt as the stored one, so
    // the salt is taken from this core's accounts model.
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
    // Exactly one answer of true is expected; a false stays in the list and lets the wait run out.
    QTRY_COMPARE_WITH_TIMEOUT(exists, QList<bool>{true}, kWait);
}

// Runs the slots under a QCoreApplication, so no display is needed while there is still an event
// loop to deliver queued calls.
QTEST_GUILESS_MAIN(TestCoreFacades)
#include "tst_corefacades.moc"
