/*
 * Takes one group through its life in two cores, each step building on what the one before left in
 * the members. The first step makes the group and learns its three ids, the next two send texts
 * and files and keep the plain bytes, and the last searches the server's store for those bytes.
 * Calls into this core run on its thread and its signals are caught by spies; the peer is driven
 * by text commands whose answers are split into words. A step run alone fails at its opening
 * check.
 */
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>

#include "core/api/messages/types/mimetypes.h"
#include "core/components/statedispatcher.h"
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

// Two cores in a group over the stand-in: this process's core (anna) makes a group with the peer
// program (bert), who learns of it from the service's notice; then texts and 1 MB files both
// ways with their statuses, and nothing of them in clear on the server. The steps run in order.

using transfertest::loginHashOf;
using namespace twocores;
using Role = CoreApi::ChatMemberRole;

namespace {

constexpr int kFileSize = 1024 * 1024;

// The seed makes the bytes the same on each run. Whole 32-bit words are filled, so size must be a
// multiple of 4: 1048576 bytes are 262144 words, whereas of 10 bytes the last 2 would stay unset.
QByteArray randomBytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                     bytes.size() / int(sizeof(quint32)));
    return bytes;
}

// Hex text, so that it compares directly with the hash the peer prints.
QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

class TestCoreGroupChat : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void groupAppearsFromTheNotice();
    void textsBothWays();
    void filesBothWays();
    void nothingInClearOnTheServer();

private:
    // The role the peer's core gives the account of the login hash in the group; -1 while it
    // does not know the group or the member.
    int roleAtPeer(const QByteArray& loginHash);

    // Plain texts and files sent in either direction, kept for the search in the last step.
    QList<QByteArray> texts_;
    QList<QByteArray> files_;
    // One group, three ids: groupA_ is local to anna's core, groupB_ to bert's, and serverGroup_
    // is the service's. Commands to the peer and its lines use groupB_, except for "group", which
    // takes serverGroup_.
    qint64 groupA_ = 0;
    qint64 groupB_ = 0;
    qint64 serverGroup_ = 0;
};

void TestCoreGroupChat::initTestCase() {
    startBoth({0xA2, 0xB2, 0x0A12A, "anna-group"});
}

void TestCoreGroupChat::cleanupTestCase() {
    stopBoth();
}

// Also stores bert's local id of the group: an answer whose words 2 and 3 are 7 and 1 sets groupB_
// to 7 and returns 1. serverGroup_ must be known before the call.
int TestCoreGroupChat::roleAtPeer(const QByteArray& loginHash) {
    const QByteArrayList answer = words(
        peer_.ask("group " + QByteArray::number(serverGroup_) + ' ' + loginHash.toHex()));
    // Returns before groupB_ is touched, so the call can be polled until the peer knows the group.
    if (answer.value(0) != "ok") return -1;
    groupB_ = answer.value(2).toLongLong();
    return answer.value(3).toInt();
}

// Anna makes the group; bert's core builds it from the "created" notice alone: anna admin, bert
// a member who accepted at once.
void TestCoreGroupChat::groupAppearsFromTheNotice() {
    qint64 bert = 0;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert); });
    QVERIFY(bert > 0);
    // Created before the request, so the result signal cannot slip by.
    ThreadSpy results(core_->chatsModel_.get(),
                       &ChatsModelInterface::callbackCreateGroupChatV3Result);
    onCoreThread([&] {
        // The local id comes back at once; whether the service accepted the group is told later by
        // the signal.
        groupA_ = core_->chatsModel_->requestCreateGroupChatV4(
            {{bert, QStringLiteral("Bert")}}, QStringLiteral("Crew"), {}, {}, {});
    });
    QVERIFY(groupA_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, kWait);
    QCOMPARE(results.first().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult::Ok);
    // Asked only after the Ok result, when the service has given the group its id.
    onCoreThread([&] { core_->chatsModel_->getChatIdOnServer(groupA_, serverGroup_); });
    QVERIFY(serverGroup_ > 0);

    // The service wrote its notice into the group in anna's name, first (bert's acceptance may
    // follow it).
    const auto notices = server_->service.store().serviceMessages(serverGroup_);
    QVERIFY(!notices.isEmpty());
    QCOMPARE(notices.first().senderId, loginHashOf(kAnna));
    QVERIFY(notices.first().message.contains("com.nuvaro.service.groupchat.created.v4"));
    // Polling this is also what fills groupB_, which the later steps depend on.
    QTRY_COMPARE_WITH_TIMEOUT(roleAtPeer(bertHash_), int(Role::User), kWait);
    QCOMPARE(roleAtPeer(loginHashOf(kAnna)), int(Role::Admin));
    QVERIFY(groupB_ > 0);
    // Bert's acceptance reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->standin.server.chats().chat(serverGroup_)->members.value(bertHash_).accepted,
        kWait);
}

// Anna's text: 3, then 0, then 2 once bert read it; his copy 1, then 2. Bert's text alike.
void TestCoreGroupChat::textsBothWays() {
    // Stops here if the first step did not get as far as bert's id.
    QVERIFY(groupB_ > 0);
    // Umlauts and an emoji check that text outside ASCII survives encryption and transport.
    const QString text = QStringLiteral("Crew, grüße 👋");
    texts_ << text.toUtf8();
    qint64 sent = 0;
    Status first = Status::Error;
    auto result = UserMessagesModelInterface::Failure;
    // Sending and reading the status share one call on the core's thread, so the first status is
    // seen before that thread can handle any answer to the upload.
    onCoreThread([&] {
        result =
            messages()->sendChatMessage(groupA_, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), &sent);
        messages()->getMessageDeliveryStatus(sent, first);
    });
    QCOMPARE(result, UserMessagesModelInterface::Success);
    QCOMPARE(int(first), int(Status::Uploading));
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);

    // Of the five words, 1 is bert's chat id, 2 his message id and 4 the text, in base64 so that
    // its spaces do not split it.
    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.size(), 5);
    QCOMPARE(added.at(1).toLongLong(), groupB_);
    const qint64 atB = added.at(2).toLongLong();
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(added.at(4))), text);
    QCOMPARE(peerMessage(atB).value(2).toInt(), int(Status::Delivered));
    // Bert's reading marks his own copy first, and then the receipt turns anna's message to Read.
    QCOMPARE(peer_.ask("read " + QByteArray::number(groupB_)), QByteArray("ok read"));
    QVERIFY(!peer_.waitFor(statusLine(groupB_, atB, Status::Read), kWait).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Read, kWait);

    // Bert's reply reaches anna in the group.
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArray reply = "Hi Anna from the crew";
    texts_ << reply;
    const QByteArrayList answered =
        words(peer_.ask("send " + QByteArray::number(groupB_) + ' ' + reply));
    QCOMPARE(answered.value(0), QByteArray("ok"));
    // Bert's local id of his reply, needed to follow its status lines; anna's core numbers the
    // same message itself.
    const qint64 replyAtB = answered.value(2).toLongLong();
    QVERIFY(!peer_.waitFor(statusLine(groupB_, replyAtB, Status::Uploaded), kWait).isEmpty());
    const qint64 replyHere = nextAddedHere(addedHere, 0);
    QVERIFY(replyHere > 0);
    QCOMPARE(addedHere.at(0).at(0).toLongLong(), groupA_);
    QString replyText;
    onCoreThread([&] { messages()->getMessageText(replyHere, replyText); });
    QCOMPARE(replyText, QString::fromUtf8(reply));
    QCOMPARE(int(status(replyHere)), int(Status::Delivered));
    bool read = false;
    // Marks the whole chat as read, which changes the status here and sends the receipt bert's
    // core waits for.
    onCoreThread([&] { read = messages()->readChatUnreadMessages(groupA_); });
    QVERIFY(read);
    QTRY_COMPARE_WITH_TIMEOUT(status(replyHere), Status::Read, kWait);
    QVERIFY(!peer_.waitFor(statusLine(groupB_, replyAtB, Status::Read), kWait).isEmpty());
}

// A 1 MB file each way, stored in the receiver's group folder with equal bytes.
void TestCoreGroupChat::filesBothWays() {
    QVERIFY(groupB_ > 0);
    const QByteArray bytes = randomBytes(kFileSize, 45);
    files_ << bytes;
    const QString folder = QStringLiteral("/.chats/%1").arg(groupA_);
    const QString path = folder + QStringLiteral("/crew.bin");
    {
        // The group's folder may not exist yet, as no file has been stored for it.
        if (!core_->cryptoContainer_->pathExist(folder))
            core_->cryptoContainer_->createDirectory(folder);
        std::unique_ptr<CoreApi::FileGeneratedInterface> file =
            core_->cryptoContainer_->getFileDescriptor(path);
        // Each result is checked and the file closed before the message refers to it, so that the
        // upload finds all its bytes.
        QVERIFY(file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
                file->write(bytes) == CoreApi::FileResult::Ok &&
                file->close() == CoreApi::FileResult::Ok);
    }
    ContentFileInfo info;
    info.contentFileName = path;
    info.contentFileSize = quint64(bytes.size());
    info.fileMimeType = QByteArrayLiteral("application/octet-stream");
    ThreadSpy addedHere(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    auto result = UserMessagesModelInterface::Failure;
    // This call hands back no message id, unlike the one for texts; the id is taken from the
    // "message added" signal.
    onCoreThread(
        [&] { result = messages()->sendChatMessageWithContent(groupA_, QString(), info, 0, 0); });
    QCOMPARE(result, UserMessagesModelInterface::Success);
    QTRY_COMPARE_WITH_TIMEOUT(addedHere.count(), 1, kWait);
    // Taking the entry out empties the spy, so index 0 further down is bert's file and not this
    // one.
    const qint64 sent = addedHere.takeFirst().at(1).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);

    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.size(), 5);
    QCOMPARE(added.at(1).toLongLong(), groupB_);
    const QByteArray atB = added.at(2);
    // The message brings only the offer of the file; its bytes come on request, and the content
    // state tells when they are there.
    QCOMPARE(peer_.ask("download " + atB), QByteArray("ok download"));
    QVERIFY(!peer_
                 .waitFor("content " + QByteArray::number(groupB_) + ' ' + atB + ' ' +
                              QByteArray::number(int(State::Available)),
                          kWait)
                 .isEmpty());
    // Word 2 is the hash of the stored file and word 3 its path in bert's container.
    const QByteArrayList stored = words(peer_.ask("file " + atB));
    QCOMPARE(stored.value(0), QByteArray("ok"));
    QCOMPARE(stored.value(2), sha256Hex(bytes));
    // The folder carries bert's id of the group, not anna's.
    QVERIFY2(stored.value(3).startsWith("/.chats/" + QByteArray::number(groupB_) + '/'),
             stored.value(3));

    // Another seed gives other bytes, so the two files cannot be mistaken for each other.
    const QByteArray back = randomBytes(kFileSize, 54);
    files_ << back;
    QFile host(hostFiles_.filePath(QStringLiteral("back.bin")));
    // Comparing with the full size catches a short write, which would otherwise show up later as a
    // wrong hash.
    QVERIFY(host.open(QIODevice::WriteOnly) && host.write(back) == back.size());
    host.close();
    const QByteArrayList answered = words(peer_.ask(
        "send-file " + QByteArray::number(groupB_) + ' ' + host.fileName().toUtf8(), kWait));
    QCOMPARE(answered.value(0), QByteArray("ok"));
    const qint64 fileHere = nextAddedHere(addedHere, 0);
    QVERIFY(fileHere > 0);
    QCOMPARE(addedHere.at(0).at(0).toLongLong(), groupA_);
    // Nothing is fetched until the download is asked for, so this state has to be seen first.
    QCOMPARE(contentState(fileHere), State::AvailableForDownload);
    onCoreThread([&] { messages()->startContentDownloading(fileHere, -1); });
    QTRY_COMPARE_WITH_TIMEOUT(contentState(fileHere), State::Available, kWait);
    const QPair<QByteArray, QString> here = storedFile(fileHere);
    QCOMPARE(here.first, sha256Hex(back));
    QCOMPARE(here.second, QStringLiteral("/.chats/%1/back.bin").arg(groupA_));
}

// The server kept message bodies and blocks; none holds a text or a piece of a file in clear.
void TestCoreGroupChat::nothingInClearOnTheServer() {
    // Without the texts and both files the searches below would pass with nothing to look for.
    QVERIFY(!texts_.isEmpty() && files_.size() == 2);
    const auto stored = server_->service.store().chatMessages(serverGroup_);
    // Two texts and two files make at least four messages.
    QVERIFY(stored.size() >= 4);
    int blobs = 0;
    for (const auto& message : stored) {
        QVERIFY(message.encrypted);
        for (const QByteArray& text : texts_) QVERIFY(!message.message.contains(text));
        for (const auto& file : message.files) {
            nuvaro::standin::MessageStore::PreparedFile prepared;
            // Ids without a prepared file are passed over; blobs counts those really searched.
            if (!server_->service.store().preparedFile(file.fileId, &prepared)) continue;
            ++blobs;
            for (const QByteArray& bytes : files_) {
                // Takes 64 bytes at each quarter: for 1048576 bytes at 0, 262144, 524288 and
                // 786432; the next start, 1048576, leaves no room and ends the loop. A random run
                // of that length would not turn up by chance.
                for (int at = 0; at + 64 <= bytes.size(); at += bytes.size() / 4)
                    QVERIFY(!prepared.content.contains(bytes.mid(at, 64)));
            }
        }
    }
    // One block or more per file, or the search above may have looked at nothing.
    QVERIFY(blobs >= 2);
}

QTEST_GUILESS_MAIN(TestCoreGroupChat)
#include "tst_coregroupchat.moc"
