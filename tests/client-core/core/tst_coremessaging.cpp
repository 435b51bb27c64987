#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/components/statedispatcher.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "coretesthelpers.h"
#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/frontendchats.h"
#include "standin/messagepushrelay.h"
#include "testplatform.h"
#include "twocoresfixture.h"

// Two cores in one single chat over the stand-in: this process's core (anna) and the peer
// program (bert). Opening the chat, texts both ways with their statuses and read pointers, and
// files both ways, one of them under a hostile name. One session runs through the steps in order.

using transfertest::loginHashOf;
using namespace twocores;

namespace {

constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kUpdateChatLastReadPtr = 0x0856;


}  // namespace

class TestCoreMessaging : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openingTheSingleChat();
    void textReadByThePeer();
    void replyAndReadBack();
    void mentionOfAPersonNotLoadedKeepsTheWrittenName();
    void filesBothWays();
    void hostileFileNameStaysInTheChatFolder();
    // Chat changes.
    void callLineReachesThePeersChats();
    void nothingInClearOnTheServer();
    void facadeTextReachesThePeersFacade();
    void longTextReachesThePeerWhole_data();
    void longTextReachesThePeerWhole();

private:
    QString writeHostFile(const QString& name, const QByteArray& bytes);
    int commandsFromAnna(quint16 command) const;
    // The facade's delivery status of a message; -1 when it has none.
    static int facadeStatus(CoreApi::ChatsGeneratedInterface& chats, qint64 messageId) {
        const CoreApi::MessageDeliveryStatusResult status = chats.getMessageDeliveryStatus(messageId);
        return status.result == 0 ? int(status.value) : -1;
    }

    // Filled as the steps go.
    qint64 chatA_ = 0;
    qint64 chatB_ = 0;
    qint64 serverChat_ = 0;
};

void TestCoreMessaging::initTestCase() {
    startBoth({0xA1, 0xB1, 0x0A11A, "anna-unique"});
}

void TestCoreMessaging::cleanupTestCase() {
    stopBoth();
}

int TestCoreMessaging::commandsFromAnna(quint16 command) const {
    int count = 0;
    const QList<nuvaro::standin::SessionInfo> sessions = server_->standin.server.sessions();
    for (const auto& received : server_->standin.server.receivedCommands(command)) {
        for (const auto& session : sessions) {
            if (session.id == received.sessionId && session.loginHash == loginHashOf(kAnna))
                ++count;
        }
    }
    return count;
}

QString TestCoreMessaging::writeHostFile(const QString& name, const QByteArray& bytes) {
    QFile file(hostFiles_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return file.fileName();
}

// Two requests for one contact before the server answered: one request goes out, both callers
// get the one chat with the server's id, word 0x200 and the peer as a plain member.
void TestCoreMessaging::openingTheSingleChat() {
    qint64 bert = 0;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert); });
    QVERIFY(bert > 0);
    QList<QPair<CoreApi::OpenSingleChatResult, qint64>> answers;
    onCoreThread([&] {
        for (int i = 0; i < 2; ++i) {
            core_->chatsModel_->requestOpenSingleChatV2(
                bert, Delegate<CoreApi::OpenSingleChatResult, qint64>(
                          this, [&answers](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                              answers.append({result, chatId});
                          }));
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, kWait);
    QCOMPARE(answers.at(0).first, CoreApi::OpenSingleChatResult::Ok);
    QCOMPARE(answers.at(1), answers.at(0));
    chatA_ = answers.at(0).second;
    QVERIFY(chatA_ > 0);
    QCOMPARE(commandsFromAnna(kNewSingleChat), 1);

    onCoreThread([&] { core_->chatsModel_->getChatIdOnServer(chatA_, serverChat_); });
    const std::optional<nuvaro::standin::Chat> onServer =
        server_->standin.server.chats().chat(serverChat_);
    QVERIFY(onServer.has_value());
    QVERIFY(onServer->single);
    QVERIFY(onServer->members.contains(loginHashOf(kAnna)));
    QVERIFY(onServer->members.contains(bertHash_));
    QCOMPARE(onServer->propertiesBits, qint64(0x200));

    CoreApi::ChatType type{};
    CoreApi::ChatTypeProperties properties;
    CoreApi::ChatMemberRole role = CoreApi::ChatMemberRole::Excluded;
    int typeFound = -1;
    int roleFound = -1;
    onCoreThread([&] {
        typeFound = core_->chatsModel_->getChatType(chatA_, type, properties);
        roleFound = core_->chatsModel_->getChatMemberRoleInChat(chatA_, bert, role);
    });
    QCOMPARE(typeFound, 0);
    CoreApi::ChatTypeProperties word;
    word.flags[9] = true;
    QCOMPARE(properties, word);
    QCOMPARE(roleFound, 0);
    QCOMPARE(role, CoreApi::ChatMemberRole::User);
}

// Anna's text: sending (3, content 4), then accepted (server id, 0) with her read pointer sent;
// the peer announces it with the same text as delivered (1) and reads it. The peer reads before
// it replies: the reply's own read pointer would mark anna's text read as well.
void TestCoreMessaging::textReadByThePeer() {
    QVERIFY(chatA_ > 0);
    const QString text = QStringLiteral("Hello Bert, grüße 👋");
    qint64 sent = 0;
    Status first = Status::Error;
    State firstContent = State::DownloadError;
    const int pointersBefore = commandsFromAnna(kUpdateChatLastReadPtr);
    auto result = UserMessagesModelInterface::Failure;
    onCoreThread([&] {
        result =
            messages()->sendChatMessage(chatA_, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), &sent);
        messages()->getMessageDeliveryStatus(sent, first);
        messages()->getMessageContentState(sent, firstContent);
    });
    QCOMPARE(result, UserMessagesModelInterface::Success);
    QVERIFY(sent > 0);
    QCOMPARE(int(first), int(Status::Uploading));
    QCOMPARE(int(firstContent), int(State::Absent));

    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);
    qint64 serverId = 0;
    onCoreThread([&] { messages()->getMessageServerId(sent, serverId); });
    const auto stored = server_->service.store().chatMessages(serverChat_);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(serverId, stored.first().messageId);
    QTRY_VERIFY_WITH_TIMEOUT(commandsFromAnna(kUpdateChatLastReadPtr) > pointersBefore, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        server_->standin.control().readPointer(kAnna, serverChat_).value_or(0), serverId, kWait);

    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.size(), 5);
    chatB_ = added.at(1).toLongLong();
    const qint64 atB = added.at(2).toLongLong();
    QCOMPARE(added.at(3).toInt(), int(CoreApi::MessageType::Incoming));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(added.at(4))), text);
    const QByteArrayList atBInfo = peerMessage(atB);
    QCOMPARE(atBInfo.value(0).toLongLong(), chatB_);
    QCOMPARE(atBInfo.value(2).toInt(), int(Status::Delivered));
    QCOMPARE(atBInfo.value(4).toLongLong(), serverId);

    // Bert reads: his copy 1 -> 2, and anna's own 0 -> 2 through the relayed pointer.
    QCOMPARE(peer_.ask("read " + QByteArray::number(chatB_)), QByteArray("ok read"));
    QVERIFY(!peer_.waitFor(statusLine(chatB_, atB, Status::Read), kWait).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Read, kWait);
}

// The peer's reply in the chat it found for anna's message arrives here as delivered (1); anna
// reading moves it to 2 and the peer's own copy from 0 to 2.
void TestCoreMessaging::replyAndReadBack() {
    QVERIFY(chatB_ > 0);
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArray reply = "Hi Anna";
    const QByteArrayList answered =
        words(peer_.ask("send " + QByteArray::number(chatB_) + ' ' + reply));
    QCOMPARE(answered.value(0), QByteArray("ok"));
    const qint64 replyAtB = answered.value(2).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(peerMessage(replyAtB).value(2).toInt(), int(Status::Uploaded), kWait);
    const qint64 replyHere = nextAddedHere(addedHere, 0);
    QVERIFY(replyHere > 0);
    QCOMPARE(addedHere.at(0).at(0).toLongLong(), chatA_);
    QString replyText;
    CoreApi::MessageType replyType{};
    onCoreThread([&] {
        messages()->getMessageText(replyHere, replyText);
        messages()->getMessageType(replyHere, replyType);
    });
    QCOMPARE(replyText, QString::fromUtf8(reply));
    QCOMPARE(replyType, CoreApi::MessageType::Incoming);
    QCOMPARE(int(status(replyHere)), int(Status::Delivered));

    bool read = false;
    onCoreThread([&] { read = messages()->readChatUnreadMessages(chatA_); });
    QVERIFY(read);
    QTRY_COMPARE_WITH_TIMEOUT(status(replyHere), Status::Read, kWait);
    QVERIFY(!peer_.waitFor(statusLine(chatB_, replyAtB, Status::Read), kWait).isEmpty());
}

// bert has no card, so anna knows him only by the placeholder: his mention of himself keeps the
// name he wrote in her copy of the text, its entity naming his contact here.
void TestCoreMessaging::mentionOfAPersonNotLoadedKeepsTheWrittenName() {
    QVERIFY(chatB_ > 0);
    qint64 bert = 0;
    QString bertName;
    onCoreThread([&] {
        bert = core_->contactsModel_->getIdAndName(bertHash_).first;
        core_->contactsModel_->getContactName(bert, bertName);
    });
    QVERIFY(bert > 0);
    QCOMPARE(bertName, QStringLiteral("Not Loaded"));
    const QByteArray self = words(peer_.ask("whoami")).value(2);
    const QByteArray entities =
        R"({"entities":[{"begin":0,"end":5,"mention":{"contactId":)" + self +
        R"(},"type":"Mention"}],"version":1})";
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(words(peer_.ask("send-rich " + QByteArray::number(chatB_) + ' ' +
                             entities.toBase64() + " @bert was here"))
                 .value(0),
             QByteArray("ok"));
    const qint64 here = nextAddedHere(addedHere, 0);
    QVERIFY(here > 0);
    QString text;
    QByteArray stored;
    onCoreThread([&] {
        messages()->getMessageText(here, text);
        messages()->getMessageTextEntities(here, stored);
    });
    QCOMPARE(text, QStringLiteral("@bert was here"));
    const QList<TextEntity> mentions = TextEntity::listFromJson(stored);
    QCOMPARE(mentions.size(), 1);
    QCOMPARE(mentions.at(0), TextEntity::createContactMention(0, 5, bert));
}

// A 1 MB file from anna, downloaded by bert into his chat's folder with equal bytes; a file back
// from bert downloaded here alike.
void TestCoreMessaging::filesBothWays() {
    QVERIFY(chatB_ > 0);
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                   bytes.size() / int(sizeof(quint32)));
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();

    // Anna's copy in her chat's folder, sent from there.
    const QString folder = QStringLiteral("/.chats/%1").arg(chatA_);
    const QString path = folder + QStringLiteral("/report.bin");
    bool written = false;
    {
        if (!core_->cryptoContainer_->pathExist(folder))
            core_->cryptoContainer_->createDirectory(folder);
        std::unique_ptr<CoreApi::FileGeneratedInterface> file =
            core_->cryptoContainer_->getFileDescriptor(path);
        written = file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
                  file->write(bytes) == CoreApi::FileResult::Ok &&
                  file->close() == CoreApi::FileResult::Ok;
    }
    QVERIFY(written);
    ContentFileInfo info;
    info.contentFileName = path;
    info.contentFileSize = quint64(bytes.size());
    info.fileMimeType = QByteArrayLiteral("application/octet-stream");
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    auto result = UserMessagesModelInterface::Failure;
    onCoreThread(
        [&] { result = messages()->sendChatMessageWithContent(chatA_, QString(), info, 0, 0); });
    QCOMPARE(result, UserMessagesModelInterface::Success);
    QTRY_COMPARE_WITH_TIMEOUT(addedHere.count(), 1, kWait);
    const qint64 sent = addedHere.takeFirst().at(1).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);

    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.size(), 5);
    QCOMPARE(added.at(1).toLongLong(), chatB_);
    const QByteArray atB = added.at(2);
    QCOMPARE(peerMessage(atB.toLongLong()).value(3).toInt(), int(State::AvailableForDownload));
    QCOMPARE(peer_.ask("download " + atB), QByteArray("ok download"));
    QVERIFY(!peer_
                 .waitFor("content " + QByteArray::number(chatB_) + ' ' + atB + ' ' +
                              QByteArray::number(int(State::Available)),
                          kWait)
                 .isEmpty());
    const QByteArrayList stored = words(peer_.ask("file " + atB));
    QCOMPARE(stored.value(0), QByteArray("ok"));
    QCOMPARE(stored.value(2), sha);
    QVERIFY2(stored.value(3).startsWith("/.chats/" + QByteArray::number(chatB_) + '/'),
             stored.value(3));

    // And back: bert's own file.
    QByteArray back(1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < back.size(); ++i) back[i] = char(i * 31 + 7);
    const QString hostPath = writeHostFile(QStringLiteral("back.bin"), back);
    QVERIFY(!hostPath.isEmpty());
    const QByteArrayList answered = words(
        peer_.ask("send-file " + QByteArray::number(chatB_) + ' ' + hostPath.toUtf8(), kWait));
    QCOMPARE(answered.value(0), QByteArray("ok"));
    const qint64 fileHere = nextAddedHere(addedHere, 0);
    QVERIFY(fileHere > 0);
    QCOMPARE(contentState(fileHere), State::AvailableForDownload);
    onCoreThread([&] { messages()->startContentDownloading(fileHere, -1); });
    QTRY_COMPARE_WITH_TIMEOUT(contentState(fileHere), State::Available, kWait);
    const QPair<QByteArray, QString> here = storedFile(fileHere);
    QCOMPARE(here.first, QCryptographicHash::hash(back, QCryptographicHash::Sha256).toHex());
    QCOMPARE(here.second, QStringLiteral("/.chats/%1/back.bin").arg(chatA_));
}

// A name that climbs out of the folder keeps only its last component.
void TestCoreMessaging::hostileFileNameStaysInTheChatFolder() {
    QVERIFY(chatB_ > 0);
    const QString hostPath = writeHostFile(QStringLiteral("hostile.bin"), QByteArray(4096, 'x'));
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArrayList answered = words(peer_.ask(
        "send-file-as " + QByteArray::number(chatB_) + " ../../x " + hostPath.toUtf8(), kWait));
    QCOMPARE(answered.value(0), QByteArray("ok"));
    const qint64 fileHere = nextAddedHere(addedHere, 0);
    QVERIFY(fileHere > 0);
    onCoreThread([&] { messages()->startContentDownloading(fileHere, -1); });
    QTRY_COMPARE_WITH_TIMEOUT(contentState(fileHere), State::Available, kWait);
    const QPair<QByteArray, QString> here = storedFile(fileHere);
    const QString folder = QStringLiteral("/.chats/%1/").arg(chatA_);
    QVERIFY2(here.second.startsWith(folder), qPrintable(here.second));
    const QString name = here.second.mid(folder.size());
    QVERIFY2(!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..") &&
                 name != QLatin1String("."),
             qPrintable(name));
    QCOMPARE(here.first,
             QCryptographicHash::hash(QByteArray(4096, 'x'), QCryptographicHash::Sha256).toHex());
    // Nothing landed outside the chats' folders.
    QVERIFY(!core_->cryptoContainer_->fileExist(QStringLiteral("/x")));
    QVERIFY(!core_->cryptoContainer_->fileExist(QStringLiteral("/.chats/x")));
}

// Chat changes.
// A call line anna's chats model sends in the single chat reaches bert's chats model as an
// incoming call notice in his copy of the chat.
void TestCoreMessaging::callLineReachesThePeersChats() {
    QVERIFY(chatA_ > 0);
    QVERIFY(chatB_ > 0);
    const QString call = QStringLiteral("{\"id\":\"call-7\",\"duration\":0}");
    int result = -1;
    qint64 messageId = 0;
    onCoreThread(
        [&] { result = core_->chatsModel_->sendChatCallService(chatA_, call, false, messageId); });
    QCOMPARE(result, 0);
    QVERIFY(messageId > 0);
    const QByteArrayList notice = words(peer_.waitFor("call", kWait));
    QCOMPARE(notice.size(), 4);
    QCOMPARE(notice.at(1).toLongLong(), chatB_);
    QCOMPARE(notice.at(2).toInt(), int(CoreApi::MessageType::Incoming));
    QCOMPARE(QByteArray::fromBase64(notice.at(3)), call.toUtf8());
}

// The server kept the chat's bodies and blocks: no text and no piece of a file in clear.
void TestCoreMessaging::nothingInClearOnTheServer() {
    const QList<QByteArray> texts{QStringLiteral("Hello Bert, grüße 👋").toUtf8(), "Hi Anna"};
    QByteArray sent(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(sent.data()),
                                   sent.size() / int(sizeof(quint32)));
    QByteArray back(1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < back.size(); ++i) back[i] = char(i * 31 + 7);
    const auto stored = server_->service.store().chatMessages(serverChat_);
    QVERIFY(stored.size() >= 4);
    int blobs = 0;
    for (const auto& message : stored) {
        QVERIFY(message.encrypted);
        for (const QByteArray& text : texts) QVERIFY(!message.message.contains(text));
        for (const auto& file : message.files) {
            nuvaro::standin::MessageStore::PreparedFile prepared;
            if (!server_->service.store().preparedFile(file.fileId, &prepared)) continue;
            ++blobs;
            for (const QByteArray& bytes : {sent, back}) {
                for (int at = 0; at + 64 <= bytes.size(); at += bytes.size() / 4)
                    QVERIFY(!prepared.content.contains(bytes.mid(at, 64)));
            }
        }
    }
    QVERIFY(blobs >= 2);
}

// Through both facades: anna's text answers 0 and goes from sending (3) to uploaded (0); the
// peer's facade announces it as its chat's last message and reads the same text.
void TestCoreMessaging::facadeTextReachesThePeersFacade() {
    QVERIFY(chatA_ > 0 && chatB_ > 0);
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    QVERIFY(chats);
    const QString text = QStringLiteral("Through the facade, Bert");
    QList<QPair<CoreApi::SendMessageResult, qint64>> answers;
    qint64 newest = 0;
    int first = -1;
    onCoreThread([&] {
        chats->sendChatMessageV3(
            chatA_, text, CoreApi::SendOptions(),
            CoreApi::ChatSendMessageResultDelegate(
                this, [&answers](CoreApi::SendMessageResult result, qint64 messageId) {
                    answers.append({result, messageId});
                }));
        messages()->getLastMessageId(chatA_, newest);
        first = facadeStatus(*chats, newest);
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kWait);
    QCOMPARE(answers.first().first, CoreApi::SendMessageResult::Ok);
    const qint64 sent = answers.first().second;
    QVERIFY(sent > 0);
    QCOMPARE(newest, sent);
    QCOMPARE(first, int(Status::Uploading));
    auto status = [&] {
        int value = -1;
        onCoreThread([&] { value = facadeStatus(*chats, sent); });
        return value;
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), int(Status::Uploaded), kWait);

    // The peer's facade: its last message in the chat changes to the new one, whose text it reads.
    for (;;) {
        const QByteArrayList last = words(peer_.waitFor("last " + QByteArray::number(chatB_)));
        QCOMPARE(last.size(), 3);
        const QByteArrayList read = words(peer_.ask("facade-text " + last.at(2)));
        QCOMPARE(read.value(0), QByteArray("ok"));
        if (QString::fromUtf8(QByteArray::fromBase64(read.value(2))) == text) break;
    }
}

void TestCoreMessaging::longTextReachesThePeerWhole_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("fits one frame") << 20000;
    QTest::newRow("over one frame") << 70000;
    QTest::newRow("a megabyte") << 1000000;
}

// A text the program itself would offer as a file, as another client may send it: the peer gets
// it in full, line breaks and letters of two bytes included.
void TestCoreMessaging::longTextReachesThePeerWhole() {
    QFETCH(int, length);
    QVERIFY(chatA_ > 0);
    const QString line = QStringLiteral("Grüße an Bert, Zeile für Zeile.\n");
    const QString text = line.repeated(length / line.size() + 1).left(length);
    qint64 sent = 0;
    auto result = UserMessagesModelInterface::Failure;
    onCoreThread([&] {
        result =
            messages()->sendChatMessage(chatA_, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), &sent);
    });
    QCOMPARE(result, UserMessagesModelInterface::Success);
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);
    // The peer's earlier texts may come first.
    QString got;
    while (!got.startsWith(line)) {
        const QByteArrayList added = nextIncomingAtPeer();
        QCOMPARE(added.size(), 5);
        got = QString::fromUtf8(QByteArray::fromBase64(added.at(4)));
    }
    QCOMPARE(got.size(), text.size());
    QVERIFY(got == text);
}

QTEST_GUILESS_MAIN(TestCoreMessaging)
#include "tst_coremessaging.moc"
