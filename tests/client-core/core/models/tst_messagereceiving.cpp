// Receiving messages into the messages model over a real messages storage on an encrypted
// container: the receive queue and its packs (counted in SQLite commits), storing, message
// data, unknown groups, push replays, edits, deletions and transfer errors.

#include <sqlite3.h>

#include <QDataStream>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/push_messages_storage.h"
#include "messagesmodeltestsupport.h"

using namespace messagesmodeltest;
using CoreApi::ApiV2::DownloadedMessage;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;

namespace {

// The account's own hash in these tests. Both hashes are raw bytes that do not form valid UTF-8,
// so code that passes them through a string instead of a QByteArray would change them and the
// lookups by sender would miss.
const QByteArray kMe = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");
// ChatInfo starts with this id mapped to chat 3, so a message carrying 300 lands there, while 900
// in unknownGroupParked matches nothing.
constexpr qint64 kGroupServerId = 300;

// Chat 1 is the single chat with contact 2, chat 2 the private one, chat 3 the group known on
// the server as 300.
class ChatInfo : public FakeChatInfo {
public:
    // A search of serverIds by value: 300 gives 3, and an id that is not in the map gives 0. It
    // does not check what kind of chat it finds, so once chat 1 has been given an id this returns
    // 1 for it. singleChatTakesServerId and blockedSenderDropped count on that.
    qint64 getGroupChatId(qint64 idOnServer) override { return serverIds.key(idOnServer, 0); }
    // A chat without an entry gives 0, which updateChatIdOnServer reads as "no server id yet".
    qint64 getChatIdOnServer(qint64 chatId) override { return serverIds.value(chatId); }
    // Only the peer has a single chat here; another hash, kMe included, gives 0. An own message
    // from another device therefore has to be placed by its receiver, not by its sender. The flag
    // is cleared because this fake creates no chat.
    qint64 getSingleChatId(const QByteArray& hash, bool& created) override {
        created = false;
        return hash == kPeer ? 1 : 0;
    }
    // No test adds to the set, so each chat counts as encrypted. The "plain in an encrypted chat"
    // row of ownMessagesDropped depends on that default.
    bool isChatUnencrypted(qint64 chatId) override { return unencrypted.contains(chatId); }
    // Records the calls in order instead of keeping a counter. duplicatesAndPushReplacement
    // compares the whole list, so an extra call with a delta of 0 would fail it too.
    bool changeChatUnreadMessages(qint64 chatId, int delta, int) override {
        unreadChanges << qMakePair(chatId, delta);
        return true;
    }
    // The first id wins. With 700 already set for chat 1, a second call returns false and leaves
    // 700 in place; a chat whose stored value is 0 still counts as having none.
    bool updateChatIdOnServer(qint64 chatId, qint64 idOnServer) override {
        if (serverIds.value(chatId) != 0) {
            return false;
        }
        serverIds.insert(chatId, idOnServer);
        return true;
    }

    // The chats' change times, kept by the chats storage once one is given.
    void setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) override {
        // Without a chats storage the time is dropped. Only chatChangesRefusedByAFullDiskComeAgain
        // sets one, because it has to see which time survives a refused store.
        if (times) times->setChatModifiedTimestamp(chatId, time);
    }
    void setChatsModifiedTimestampsBackTo(const QDateTime& time) override {
        if (times) times->setChatsModifiedTimestampsBackTo(time);
    }
    QDateTime getMaxChatsModifiedTimestamp() override {
        return times ? times->getMaxChatsModifiedTimestamp()
                     : FakeChatInfo::getMaxChatsModifiedTimestamp();
    }

    QHash<qint64, qint64> serverIds{{3, kGroupServerId}};
    QSet<qint64> unencrypted;
    QList<QPair<qint64, int>> unreadChanges;
    // Borrowed, not owned: the test points it at the chats storage inside the same Env's rig.
    // While it is null, the two setters do nothing and the getter falls back to the base class.
    ChatsLocalStorage* times = nullptr;
};

// While it lives, the database takes no new page, as on a full disk: what is stored already
// can still change in place.
class FullDatabase {
public:
    // The order matters. The filler table is created before the limit is set, since creating it
    // may need a page, and the page count is read after that. Each step runs only if the previous
    // one succeeded, so a failure leaves full_ false and the test stops at its isFull() check
    // instead of running with room left.
    explicit FullDatabase(const QSqlDatabase& db) : db_(db) {
        QSqlQuery query(db_);
        full_ = query.exec(QStringLiteral("CREATE TABLE filler(b BLOB)")) &&
                query.exec(QStringLiteral("PRAGMA page_count")) && query.next();
        const qint64 pages = full_ ? query.value(0).toLongLong() : 0;
        // With the limit equal to the present page count the file cannot grow. Inserts can still
        // succeed in pages that are already there but free or partly filled, which is why the
        // filling below is needed.
        full_ = full_ && query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        // The free pages and the room left in the filler's go first.
        for (const int size : {4000, 500, 50}) {
            // Each size is inserted until SQLite refuses it. The large blobs use up the big gaps,
            // then 500 and 50 bytes close the smaller ones left in the filler's pages. If the
            // setup above failed, the loop is not entered at all.
            while (
                full_ &&
                query.exec(QStringLiteral("INSERT INTO filler VALUES(randomblob(%1))").arg(size))) {
            }
        }
        // The loops end on a failed insert whatever its cause, so the last error is compared with
        // SQLITE_FULL. An insert refused for another reason, such as a locked database, must not
        // pass for a full disk.
        full_ = full_ && query.lastError().nativeErrorCode() == QString::number(SQLITE_FULL);
    }
    // The limit is raised first and only then is the table dropped, whose pages become free for
    // reuse. The tests go on with the same connection after the block that holds this object, and
    // they expect their next store to find room.
    ~FullDatabase() {
        QSqlQuery query(db_);
        query.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        query.exec(QStringLiteral("DROP TABLE filler"));
    }
    bool isFull() const { return full_; }

private:
    // Copies of a QSqlDatabase share one connection, so the page limit set through this one also
    // holds for the storage under test.
    QSqlDatabase db_;
    bool full_ = false;
};

// SQLite calls this for each transaction about to commit, including the implicit one around a lone
// statement. The result must be 0: another value would turn the commit into a rollback, and the
// counting would change what it measures.
int countCommit(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// Builds a message whose ids all follow from the sender's number: for 7 the server id is 1007 and
// the time key 1700000000007. The ids stand both in the message and in its metaInfo, so a test
// that changes senderMessageId on a copy leaves the metaInfo one as it was.
DownloadedMessage received(qint64 senderMessageId, const QByteArray& data,
                           const QByteArray& mime = CoreApi::MIMETYPE_TEXT,
                           const QByteArray& sender = kPeer, qint64 serverChatId = 0) {
    DownloadedMessage m;
    m.mimeType = mime;
    m.data = data;
    m.senderMessageId = senderMessageId;
    m.chatIdOnServer = serverChatId;
    m.serverMessageId = 1000 + senderMessageId;
    m.metaInfo.senderHash = sender;
    m.metaInfo.senderMessageId = senderMessageId;
    m.metaInfo.serverMessageId = 1000 + senderMessageId;
    m.metaInfo.chatIdOnServer = serverChatId;
    // The key is in milliseconds, below the boundary that messageTime_data tests, so it is taken
    // as it is. Later numbers get later times, which keeps the messages in order.
    m.metaInfo.downloadKey = 1700000000000ULL + quint64(senderMessageId);
    // One receiver, the other side of the chat. The list decides the routing: with a receiver, an
    // unknown server chat id is taken for a single chat; tests that mean a group clear the list
    // first.
    m.receiversCopy = {sender == kMe ? kPeer : kMe};
    return m;
}

// Stops at the first step that does not return Ok, so true means that the data was written and the
// file closed as well. The folder must exist already, which chatFolder() sees to.
bool writeFile(CoreApi::CryptoContainer& container, const QString& path, const QByteArray& data) {
    auto file = container.getFileDescriptor(path);
    return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
           file->write(data) == CoreApi::FileResult::Ok && file->close() == CoreApi::FileResult::Ok;
}

// The sections after the text as the sending side writes them.
QByteArray sections(const std::function<void(QDataStream&)>& write) {
    // The stream version is pinned so that the bytes do not depend on the default of the Qt the
    // test is built with. The writer supplies the tags itself; nothing is added before or after
    // them.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    write(out);
    return bytes;
}

// The text, one zero byte, then sections that each open with a qint8 tag: 1 for the reply (message
// 77 from kMe), 2 for the picture with its name and resizes, 3 for the text entities as JSON.
QByteArray imageData() {
    // Adding the character appends exactly one zero byte. The string literal "\0" would append
    // nothing, and the sections would run into the text.
    return QByteArray("look") + '\0' + sections([](QDataStream& out) {
               out << qint8(1) << qint64(77) << kMe;
               // The third value is the number of resizes and must match the two that follow, 64
               // wide and 640 wide. A larger count would make the reader look for resizes in the
               // entities section.
               out << qint8(2) << qint8(1) << qint8(2) << QStringLiteral("cat.png");
               out << qint32(64) << qint32(48) << qint8(0) << QStringLiteral("s.png");
               out << qint32(640) << qint32(480) << qint8(1) << QStringLiteral("l.jpg");
               out << qint8(3)
                   << TextEntity::listToJson({TextEntity(TextEntity::Bold, 0, 4)},
                                             TextEntity::Compact);
           });
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name, which then runs once per row. Each test that needs a model builds its own Env,
// so no messages carry over from one test or row to the next.
class TestMessageReceiving : public QObject {
    Q_OBJECT

private:
    struct Env {
        // Hands the rig this test's chat info and hooks the commit counter onto the SQLite handle
        // below Qt's driver. SQLite keeps the address of commits, so an Env has to stay where it
        // was built and must not be copied or moved while the connection is open.
        Env() {
            chats = std::make_shared<ChatInfo>();
            rig.chatInfo = chats;
            sqlite3* handle =
                static_cast<sqlite3*>(rig.store.db().driver()->handle().value<void*>());
            sqlite3_commit_hook(handle, &countCommit, &commits);
        }
        UserMessagesModel& model() { return *rig.model; }
        // Asks the messages storage, not the model, and gives null when nothing is found. Tests
        // compare it with getMessageById or getMessageBySenderMessageId to see that storage and
        // model agree. The sender is part of the key, since two senders may use the same number.
        std::shared_ptr<_Message> bySender(qint64 senderMessageId,
                                           const QByteArray& sender = kPeer) {
            auto message = std::make_shared<_Message>();
            return rig.store.messages.getChatMessageBySenderMessageId(senderMessageId, sender,
                                                                      message)
                       ? message
                       : nullptr;
        }
        // Calls the model's handler directly, so whatever it does at once is finished on return.
        // With haveMore the message waits in the pack; without it, it is stored straight away
        // along with what was waiting.
        void deliver(const DownloadedMessage& message, bool haveMore = false) {
            model().onMessageReceivedNotify(qulonglong(message.serverMessageId), message, haveMore);
        }
        // The container with the folder of chat 1.
        CoreApi::CryptoContainer& chatFolder() {
            CoreApi::CryptoContainer& files = rig.store.files();
            // The parent comes before the child because the second folder lies inside the first.
            // The check lets a test call this again, as deliverTwoFiles and deliverFullImage do.
            for (const QString& dir : {QStringLiteral("/.chats"), QStringLiteral("/.chats/1")}) {
                if (!files.pathExist(dir)) files.createDirectory(dir);
            }
            return files;
        }
        // Files of messages 1 (downloaded, at available) and 2 (not yet, its file at notLoaded).
        void deliverTwoFiles(const QString& available, const QString& notLoaded) {
            // Both files really exist in the container. Only that lets a later check tell a file
            // left alone from one that was never there.
            CoreApi::CryptoContainer& files = chatFolder();
            writeFile(files, available, "bytes");
            writeFile(files, notLoaded, "bytes");
            DownloadedMessage withFile = received(1, "", CoreApi::MIMETYPE_DATA);
            // The flag together with the path makes message 1 Available. Message 2 below has a
            // path but no flag and ends up AvailableForDownload, so its path does not count as a
            // file of its own.
            withFile.bodyDecrypted = true;
            withFile.contentPath = available;
            deliver(withFile);
            DownloadedMessage withoutFile = received(2, "", CoreApi::MIMETYPE_DATA);
            withoutFile.contentPath = notLoaded;
            deliver(withoutFile);
        }
        // A voice message of 900 bytes without its content, which the model then asks for.
        DownloadedMessage deliverVoice(qint64 senderMessageId) {
            // Returns the short form so that the caller can copy it, set bodyDecrypted and
            // contentPath, and deliver the copy as the finished download.
            DownloadedMessage voice = received(senderMessageId, "", CoreApi::MIMETYPE_VOICE);
            voice.metaInfo.encryptedSize = 900;
            deliver(voice);
            return voice;
        }
        // A picture "cat.png" of two sizes, its full size downloaded to resizePath.
        DownloadedMessage deliverFullImage(qint64 senderMessageId, const QString& resizePath) {
            // Delivers only the picture's short form and returns the message that reports the
            // finished full size; the caller delivers that one when the test needs it. The file is
            // written beforehand, as it would be after a real download.
            writeFile(chatFolder(), resizePath, "full image");
            DownloadedMessage image =
                received(senderMessageId, imageData(), CoreApi::MIMETYPE_IMAGE);
            // One entry for each of the two resizes in imageData(). Both have a download URL,
            // because a resize without one is dropped, as storedFields shows.
            image.metaInfo.fileList = {DownloadFileInfo{"u0", 10}, DownloadFileInfo{"u1", 20}};
            image.fileName = "cat.png";
            deliver(image);
            DownloadedMessage full = image;
            full.bodyDecrypted = true;
            // Resizes are numbered from 0, so 1 is the 640 wide one, the last of the two.
            full.metaInfo.resizeNumber = 1;
            full.metaInfo.encryptedSize = 10;
            full.contentPath = resizePath;
            return full;
        }

        Rig rig;
        std::shared_ptr<ChatInfo> chats;
        // Counts from the opening of the Env on. Tests set it to 0 right before the step they
        // measure, or the commits of the setup would be counted with it.
        int commits = 0;
    };

private slots:
    // Runs once before the other slots and points QStandardPaths at its test locations, so that a
    // run does not touch the files of an installed client.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A pack is stored when it reaches 100 messages or when its timer fires, each time in a single
    // commit. Up to then the messages exist only in memory: after 99 deliveries the storage still
    // holds none.
    void packOfOneHundred() {
        Env env;
        // Checked in the test itself because a failing QVERIFY only returns from the function it
        // stands in; inside the Env's constructor the test would carry on with a broken rig.
        QVERIFY(env.rig.ready);
        QTimer* timer = env.model().packTimer();
        QVERIFY(timer);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);

        for (int i = 1; i <= 99; ++i) {
            env.deliver(received(i, "m" + QByteArray::number(i)), true);
        }
        QCOMPARE(env.rig.storedCount(1), 0);
        QCOMPARE(env.model().packSize(), 99);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), UserMessagesModel::kPackTimeoutMs);
        QVERIFY(env.model().isPackProcessing());

        env.commits = 0;
        // The hundredth message fills the pack, so it is stored inside this call. One commit
        // covers all 100 rows, yet each message is still announced by itself.
        env.deliver(received(100, "m100"), true);
        QCOMPARE(env.rig.storedCount(1), 100);
        QCOMPARE(env.commits, 1);
        QCOMPARE(added.count(), 100);
        QVERIFY(!timer->isActive());
        // A pack flushed by its size leaves the flag set: more may follow.
        QVERIFY(env.model().isPackProcessing());

        env.deliver(received(101, "m101"), true);
        QCOMPARE(env.model().packSize(), 1);
        QVERIFY(timer->isActive());
        env.commits = 0;
        // Raises the timer's signal by hand, which spares the test the real wait of
        // kPackTimeoutMs. The pack of one is stored like a full one, in one commit.
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QCOMPARE(env.rig.storedCount(1), 101);
        QCOMPARE(env.commits, 1);
        QVERIFY(env.model().isPackProcessing());
    }

    void messageWithoutMoreJoinsTheQueuedPack() {
        Env env;
        QVERIFY(env.rig.ready);
        QList<bool> flagWhileStored;
        // Samples the flag at the moment each message is announced; a check after delivery would
        // only see its final value.
        connect(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded, this,
                [&] { flagWhileStored << env.model().isPackProcessing(); });

        for (int i = 1; i <= 3; ++i) {
            env.deliver(received(i, "queued"), true);
        }
        env.commits = 0;
        // The message without more closes the pack: the three queued ones and this one go into the
        // same commit. The flag is still true while the first three are announced and already
        // false for the last, so a listener can tell the end of a batch.
        env.deliver(received(4, "last"), false);
        QCOMPARE(env.rig.storedCount(1), 4);
        QCOMPARE(env.commits, 1);
        QCOMPARE(flagWhileStored, (QList<bool>{true, true, true, false}));
        QVERIFY(!env.model().packTimer()->isActive());
        QVERIFY(!env.model().isPackProcessing());

        // Alone, each message is stored at once in transactions of its own.
        flagWhileStored.clear();
        env.commits = 0;
        env.deliver(received(5, "alone"), false);
        env.deliver(received(6, "alone"), false);
        QCOMPARE(env.rig.storedCount(1), 6);
        QCOMPARE(flagWhileStored, (QList<bool>{false, false}));
        // Two messages need at least two commits. The exact number is left open, since storing a
        // lone message may take more than one transaction.
        QVERIFY(env.commits >= 2);
    }

    void storedFields() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        DownloadedMessage image = received(7, imageData(), CoreApi::MIMETYPE_IMAGE);
        // imageData() describes two resizes, but the second entry here has an empty URL, so only
        // the 64 wide one is expected in the stored message.
        image.metaInfo.fileList = {DownloadFileInfo{"u-small", 10}, DownloadFileInfo{"", 0}};
        image.metaInfo.encryptedSize = 4096;
        image.attributes = 1;
        image.fileName = "../../etc/passwd";
        env.deliver(image);

        QCOMPARE(added.count(), 1);
        const auto stored = env.bySender(7);
        QVERIFY(stored);
        QCOMPARE(stored->chatId, qint64(1));
        QCOMPARE(stored->contactId, qint64(2));
        QCOMPARE(stored->type, CoreApi::MessageType::Incoming);
        QCOMPARE(stored->text, QStringLiteral("look"));
        QCOMPARE(stored->replyMessageId, qint64(77));
        QCOMPARE(stored->replyMessageSenderHash, kMe);
        QCOMPARE(stored->attributes, quint64(1));
        QCOMPARE(stored->serverMessageId, qint64(1007));
        // Comes from the download key: 1700000000000 plus the sender's number 7, read as
        // milliseconds.
        QCOMPARE(stored->dateTime, QDateTime::fromMSecsSinceEpoch(1700000000007));
        QCOMPARE(stored->deliveryStatus, CoreApi::MessageDeliveryStatus::Delivered);
        QCOMPARE(stored->contentState, CoreApi::MessageContentState::AvailableForDownload);
        // The sender's file name cannot point outside the chat's folder.
        QCOMPARE(stored->contentFileInfo.contentFileName, QStringLiteral("passwd"));
        // The second resize has no download URL and is dropped.
        QCOMPARE(stored->contentFileInfo.resizes.size(), 1);
        QCOMPARE(stored->contentFileInfo.resizes.at(0).width, 64);
        QCOMPARE(stored->contentFileInfo.resizes.at(0).downloadUrl, QByteArray("u-small"));
        QCOMPARE(TextEntity::listFromJson(stored->textEntities).size(), 1);

        // Through the transfer layer's signal, queued.
        emit env.rig.transfer->callbackMessageReceivedNotify(
            1010, received(10, "queued through the signal"), false);
        // The signal reaches the model through a queued connection, so the message is stored only
        // once the event loop runs. QTRY_VERIFY keeps the loop turning until then; a plain QVERIFY
        // would look too early.
        QTRY_VERIFY(env.bySender(10));

        // An own message from another device of the account goes to the chat of its receiver.
        env.deliver(received(8, "mine", CoreApi::MIMETYPE_TEXT, kMe));
        // Looked up under kMe, the sender. The chat comes from the single receiver kPeer instead,
        // whose single chat is 1.
        const auto own = env.bySender(8, kMe);
        QVERIFY(own);
        QCOMPARE(own->type, CoreApi::MessageType::OutgoingFromOtherDevice);
        QCOMPARE(own->chatId, qint64(1));
        QCOMPARE(own->deliveryStatus, CoreApi::MessageDeliveryStatus::Uploaded);
    }

    // A file's name from others shows the extension it has: nothing in it may reorder the
    // letters so that another one shows.
    void receivedFileNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << QByteArray("report.pdf") << "report.pdf";
        // Shown with the override in effect, the letters after it run backwards and the name reads
        // "invoiceexe.pdf", although the file is an .exe. The control character becomes one
        // underscore and the real extension shows again.
        QTest::newRow("right-to-left override")
            << QByteArray("invoice\u202Efdp.exe") << "invoice_fdp.exe";
        // The character that ends the override is replaced as well, so the two controls leave two
        // underscores. A closed override is treated no differently from an open one.
        QTest::newRow("override closed by its pop")
            << QByteArray("\u202Dphoto\u202C.exe") << "_photo_.exe";
        QTest::newRow("right-to-left isolate")
            << QByteArray("cat\u2067gnp.js\u2069") << "cat_gnp.js_";
        // Letters of a right-to-left script are ordinary content and stay as they are; only the
        // invisible direction controls are replaced.
        QTest::newRow("right-to-left letters")
            << QByteArray("\u05D3\u05E0\u05D4.pdf") << QString::fromUtf8("\u05D3\u05E0\u05D4.pdf");
    }
    void receivedFileNames() {
        QFETCH(QByteArray, name);
        QFETCH(QString, stored);
        Env env;
        QVERIFY(env.rig.ready);
        DownloadedMessage image = received(7, imageData(), CoreApi::MIMETYPE_IMAGE);
        image.metaInfo.fileList = {DownloadFileInfo{"u-small", 10}};
        image.fileName = name;
        env.deliver(image);
        // Nothing has been downloaded yet, so contentFileName holds the bare name. Once the
        // content is available the same field holds the path in the container, as
        // fullImageLinkedIntoChat shows.
        const auto message = env.bySender(7);
        QVERIFY(message);
        QCOMPARE(message->contentFileInfo.contentFileName, stored);
    }

    void ownMessagesDropped_data() {
        QTest::addColumn<QList<QByteArray>>("receivers");
        QTest::addColumn<bool>("plain");
        QTest::newRow("no receiver") << QList<QByteArray>{} << false;
        // The same peer twice: an own message needs exactly one receiver to name its single chat,
        // and the entries are counted, not compared with each other.
        QTest::newRow("two receivers") << QList<QByteArray>{kPeer, kPeer} << false;
        QTest::newRow("plain in an encrypted chat") << QList<QByteArray>{kPeer} << true;
    }
    void ownMessagesDropped() {
        QFETCH(QList<QByteArray>, receivers);
        QFETCH(bool, plain);
        Env env;
        QVERIFY(env.rig.ready);
        DownloadedMessage own = received(9, "mine", CoreApi::MIMETYPE_TEXT, kMe);
        own.receiversCopy = receivers;
        own.plain = plain;
        env.deliver(own);
        QVERIFY(!env.bySender(9, kMe));
    }

    void blockedSenderDropped() {
        Env env;
        QVERIFY(env.rig.ready);
        env.deliver(received(1, "queued"), true);
        // Blocked only after the first message was queued. The pack therefore stays at 1: the
        // later message does not join it, and the one already waiting is not thrown out.
        env.rig.converter->blocked << kPeer;
        env.deliver(received(2, "spam"), true);
        QCOMPARE(env.model().packSize(), 1);
        // Also when the single chat's message names a server chat id.
        env.chats->serverIds.insert(1, 500);
        env.deliver(received(3, "spam", CoreApi::MIMETYPE_TEXT, kPeer, 500));
        QVERIFY(!env.bySender(3));
        // Nor when a page of the chat's history brings it from the service; once unblocked, the
        // same page is kept.
        env.rig.dispatcher->setOnlineState(true);
        // Asks for a page of chat 1 and answers it at once through the transfer's result signal.
        // The same request id goes into both, so that the model can match the answer to its
        // request.
        const auto page = [&env](qint64 requestId) {
            env.model().requestChatMessagesFromLastV2(
                requestId, 1, 0, 10,
                UserMessagesModelInterface::MessagesIdsDelegate(
                    DirectDelivery, [](const CoreApi::MessagesIdsResultV2&) {}));
            emit env.rig.transfer->callbackGetChatMessagesResult(
                qulonglong(requestId), Api::ChatMessagesSuccess,
                {std::make_shared<DownloadedMessage>(
                    received(4, "paged", CoreApi::MIMETYPE_TEXT, kPeer, 500))});
        };
        page(7);
        QCOMPARE(env.rig.transfer->historyRequests.size(), 1);
        QVERIFY(!env.bySender(4));
        env.rig.converter->blocked.clear();
        // The same message as in the first page. It is stored now, which shows that dropping it
        // earlier left nothing behind that would keep it out for good.
        page(8);
        QVERIFY(env.bySender(4));
    }

    void messageTime_data() {
        QTest::addColumn<quint64>("key");
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("milliseconds") << quint64(1700000000123) << qint64(1700000000123);
        QTest::newRow("just below the boundary") << quint64(4070908799999) << qint64(4070908799999);
        // From 4070908800000 on a key counts as microseconds and is divided by 1000, giving
        // 4070908800 milliseconds. The row above is one less and is taken unchanged, so the two
        // rows fix the exact switch.
        QTest::newRow("boundary is microseconds") << quint64(4070908800000) << qint64(4070908800);
        // 1700000000123456 divided by 1000 gives 1700000000123; the remaining 456 microseconds are
        // dropped.
        QTest::newRow("microseconds") << quint64(1700000000123456) << qint64(1700000000123);
    }
    void messageTime() {
        QFETCH(quint64, key);
        QFETCH(qint64, msecs);
        QCOMPARE(UserMessagesModel::messageTime(key), QDateTime::fromMSecsSinceEpoch(msecs));
    }

    void duplicatesAndPushReplacement() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        QSignalSpy changed(env.rig.model.get(),
                           &UserMessagesModelInterface::callbackMessageChanged);
        env.deliver(received(1, "once"));
        // The sender and the sender's number are the same as before, so this delivery neither adds
        // a row nor emits a second signal.
        env.deliver(received(1, "once"));
        QCOMPARE(env.rig.storedCount(1), 1);
        QCOMPARE(added.count(), 1);

        // Stored from a push payload and already read, then delivered by the server.
        DownloadedMessage push = received(2, "from push");
        push.fromPush = true;
        bool wasAdded = false;
        env.model().chatMessageReceived(push, true, &wasAdded);
        QVERIFY(wasAdded);
        const auto pushed = env.bySender(2);
        QVERIFY(pushed && pushed->fromPush);
        const qint64 pushedId = pushed->id;
        QVERIFY(env.rig.store.messages.updateDeliveryStatus(2, kPeer, QDateTime::currentDateTime(),
                                                            CoreApi::MessageDeliveryStatus::Read));
        // The line above writes to the storage directly, without the model. The model's own object
        // gets the same status by hand, or the two would disagree about whether the message was
        // read.
        env.model().getMessageById(pushedId)->deliveryStatus = CoreApi::MessageDeliveryStatus::Read;
        added.clear();
        // The server's version takes over the row stored from the push. The row keeps its id,
        // loses fromPush and gets the new text, so the chat still holds 2 messages, and listeners
        // hear of a change instead of an addition.
        env.deliver(received(2, "from server"));
        QCOMPARE(env.rig.storedCount(1), 2);
        QCOMPARE(added.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).toLongLong(), pushedId);
        const auto replaced = env.bySender(2);
        QCOMPARE(replaced->id, pushedId);
        QVERIFY(!replaced->fromPush);
        QCOMPARE(replaced->text, QStringLiteral("from server"));
        // The whole list is compared, so this is the only unread change up to here. The message
        // had already been read when it was replaced, and the correction is a single -1 for chat
        // 1.
        QCOMPARE(env.chats->unreadChanges, (QList<QPair<qint64, int>>{qMakePair(qint64(1), -1)}));

        // A message deleted for everyone does not come back with a late delivery.
        const qint64 hiddenId = env.bySender(1)->id;
        env.model().markMessagesRemoved(1, {hiddenId});
        env.deliver(received(1, "again"));
        QCOMPARE(env.model().getMessageById(hiddenId)->contentFileInfo.fileMimeType,
                 QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN));
        QCOMPARE(added.count(), 0);

        // An own message removed here was deleted, and the service keeps its placeholder: a page
        // bringing that back stores nothing. A peer's placeholder is stored like any message.
        env.model().chatMessageReceived(received(3, "*removed*", CoreApi::MIMETYPE_REMOVED, kMe),
                                        false, &wasAdded);
        QVERIFY(!wasAdded);
        QVERIFY(!env.bySender(3, kMe));
        env.model().chatMessageReceived(received(4, "*removed*", CoreApi::MIMETYPE_REMOVED), false,
                                        &wasAdded);
        QVERIFY(wasAdded);
        QVERIFY(env.bySender(4));
    }

    void pushRowsReplayed() {
        Env env;
        QVERIFY(env.rig.ready);
        PushMessagesStorage pushes(nullptr, env.rig.store.db());
        QVERIFY(pushes.initialize());
        // The storage lives on the stack, so the pointer gets a deleter that does nothing; the
        // usual one would delete a local object. It has to outlive the model, which holds because
        // it is declared before it.
        auto pushStorage =
            std::shared_ptr<PushMessagesStorage>(&pushes, [](PushMessagesStorage*) {});
        // A second model over the same messages storage and transfer as the rig's, this one given
        // the push storage as well. What it stores can therefore be read back through
        // env.bySender().
        UserMessagesModel model(nullptr, env.rig.transfer, env.rig.storage, pushStorage,
                                env.rig.converter, env.rig.store.container.container(), nullptr,
                                nullptr, LazyPtr<ChatInfoInterface>([&env] { return env.chats; }),
                                nullptr);
        QVERIFY(model.initialize());

        // The push rows name the single chat by its server id.
        env.chats->serverIds.insert(1, 500);
        Api::PushMessageDecrypted decrypted;
        decrypted.payloadBytes = kPeer;
        decrypted.payloadValue = 31;
        decrypted.data = "pushed text";
        // The transfer looks payloads up by their bytes. "refused" is deliberately not entered, so
        // the row that carries it has nothing to decrypt to.
        env.rig.transfer->pushPayloads.insert("payload", decrypted);
        // A push that nothing verified only announces its message: nothing is stored from it.
        Api::PushMessageDecrypted unverified = decrypted;
        unverified.payloadValue = 32;
        unverified.data = "forged";
        unverified.decryptionFlag = true;
        env.rig.transfer->pushPayloads.insert("unverified", unverified);
        const QString ts = QString::number(1700000000);
        // Four rows, of which only the first may be stored: the second names chat 0, the third
        // carries the payload without an entry, and the fourth the unverified one. The payloads
        // are kept in base64, and the four-argument arg() fills all places in one pass.
        QVERIFY(encryptedstoragetest::runAll(
            env.rig.store.db(),
            {QStringLiteral("INSERT INTO PushMessages(chatId, messageId, timestamp, data) VALUES "
                            "(500, 9, '%1', '%2'), (0, 9, '%1', '%2'), (500, 9, '%1', '%3'), "
                            "(500, 10, '%1', '%4')")
                 .arg(ts, QString::fromLatin1(QByteArray("payload").toBase64()),
                      QString::fromLatin1(QByteArray("refused").toBase64()),
                      QString::fromLatin1(QByteArray("unverified").toBase64()))}));
        QSignalSpy added(&model, &UserMessagesModelInterface::callbackMessageAdded);
        model.processPushMessages();

        QCOMPARE(added.count(), 1);
        QVERIFY(!env.bySender(32));
        // The message is put together from two sources: the sender kPeer, the number 31 and the
        // text come from the decrypted payload, the server id 9 and the time in seconds from the
        // row.
        const auto stored = env.bySender(31);
        QVERIFY(stored);
        QVERIFY(stored->fromPush);
        QCOMPARE(stored->text, QStringLiteral("pushed text"));
        QCOMPARE(stored->serverMessageId, qint64(9));
        QCOMPARE(stored->dateTime, QDateTime::fromSecsSinceEpoch(1700000000));
        // The table ends up empty, so the rows that stored nothing are removed too and are not
        // tried again at the next start.
        QCOMPARE(encryptedstoragetest::scalar(env.rig.store.db(),
                                              QStringLiteral("SELECT count(*) FROM PushMessages"))
                     .toInt(),
                 0);
        // Called while the push storage and the Env it works with still exist; both are destroyed
        // after the model when the test ends.
        model.deinitialize();
    }

    void voiceMessageFlow() {
        Env env;
        QVERIFY(env.rig.ready);
        const DownloadedMessage shortForm = env.deliverVoice(5);
        // A voice message without content is not stored or shown. The model remembers it as
        // pending under the sender's number and asks the transfer once for the whole message,
        // naming the local chat id.
        QVERIFY(!env.bySender(5));
        QVERIFY(env.model().hasPendingVoiceMessage(5));
        QCOMPARE(env.rig.transfer->fullMessageRequests.size(), 1);
        QCOMPARE(env.rig.transfer->fullMessageRequests.at(0).chatId, qint64(1));

        DownloadedMessage full = shortForm;
        full.bodyDecrypted = true;
        full.contentPath = QStringLiteral("/.chats/1/voice.ogg");
        // The finished download ends the pending state and stores the message for the first time.
        // The request count stays at 1: a message that brings its content is not asked for again.
        env.deliver(full);
        QVERIFY(!env.model().hasPendingVoiceMessage(5));
        QCOMPARE(env.rig.transfer->fullMessageRequests.size(), 1);
        const auto stored = env.model().getMessageBySenderMessageId(kPeer, 5);
        QVERIFY(stored);
        QCOMPARE(stored->contentFileInfo.contentFileName, QStringLiteral("/.chats/1/voice.ogg"));
        QCOMPARE(stored->contentFileInfo.contentFileSize, quint64(900));
        QCOMPARE(stored->contentState, CoreApi::MessageContentState::Available);

        // A download error for a pending voice message stores its short form.
        env.deliver(received(6, "", CoreApi::MIMETYPE_VOICE));
        QVERIFY(!env.bySender(6));
        // When the content cannot be had, the message must not be lost. The pending short form is
        // stored as AvailableForDownload, so the user can see it and try again.
        env.model().onErrorOccurred(Api::Download, 6, Api::ProcessingFailed, kPeer);
        QVERIFY(!env.model().hasPendingVoiceMessage(6));
        const auto shortStored = env.bySender(6);
        QVERIFY(shortStored);
        QCOMPARE(shortStored->contentState, CoreApi::MessageContentState::AvailableForDownload);
    }

    // A voice message its sender deletes or removes for everyone while its content still
    // downloads never shows up: neither the stop's answer nor the download stores it.
    void voiceMessageDeletedWhileDownloading_data() {
        QTest::addColumn<bool>("forEveryone");
        QTest::newRow("deleted") << false;
        QTest::newRow("removed for everyone") << true;
    }
    void voiceMessageDeletedWhileDownloading() {
        QFETCH(bool, forEveryone);
        Env env;
        QVERIFY(env.rig.ready);
        const DownloadedMessage shortForm = env.deliverVoice(5);
        QVERIFY(env.model().hasPendingVoiceMessage(5));
        // The two ways a sender takes a message back: an edit that turns it into the removed
        // placeholder, or a notice of deletion. Both must end the pending download in the same
        // way.
        const auto takeBack = [&env, forEveryone](const QByteArray& sender) {
            if (forEveryone) {
                env.model().onChatMessageEdited(std::make_shared<DownloadedMessage>(
                    received(5, "*removed*", CoreApi::MIMETYPE_REMOVED, sender)));
            } else {
                env.model().onSingleChatMessageDeletedInternal(sender, 5);
            }
        };
        // Another sender's message of the same number is not this one.
        takeBack(kMe);
        QVERIFY(env.model().hasPendingVoiceMessage(5));

        takeBack(kPeer);
        QVERIFY(!env.model().hasPendingVoiceMessage(5));
        // The stop carries -1, not a resize number like the 0 and 1 in removedWhileDownloading: a
        // voice message has no resizes. The key of the block to remove is the short form's own
        // download key.
        QCOMPARE(env.rig.transfer->downloadStops, QList<qint8>{-1});
        QCOMPARE(env.rig.transfer->removedBlocks.size(), 1);
        QCOMPARE(env.rig.transfer->removedBlocks.first().downloadKey,
                 shortForm.metaInfo.downloadKey);
        // For a pending voice message a download error stores the short form, as voiceMessageFlow
        // shows. Here the message is no longer pending, so the answer to the stop must not bring
        // it back.
        env.model().onErrorOccurred(Api::Download, 5, Api::Stopped, kPeer);
        QVERIFY(!env.bySender(5));
    }

    // The content of a message taken back finishes downloading just before the stop reaches
    // the transfer: it stores no new message and leaves no file behind.
    void contentFinishingAfterTheDeletion_data() {
        QTest::addColumn<QByteArray>("mime");
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("file deleted by its sender")
            << QByteArray(CoreApi::MIMETYPE_DATA) << QByteArray("sender");
        QTest::newRow("file deleted here")
            << QByteArray(CoreApi::MIMETYPE_DATA) << QByteArray("here");
        QTest::newRow("file of a cleared chat")
            << QByteArray(CoreApi::MIMETYPE_DATA) << QByteArray("clear");
        QTest::newRow("voice deleted by its sender")
            << QByteArray(CoreApi::MIMETYPE_VOICE) << QByteArray("sender");
    }
    void contentFinishingAfterTheDeletion() {
        QFETCH(QByteArray, mime);
        QFETCH(QByteArray, how);
        Env env;
        QVERIFY(env.rig.ready);
        const QString path = QStringLiteral("/.chats/1/late.bin");
        // The content is already in the container when the message is taken back, which is the
        // state a download leaves behind when it finishes just ahead of the stop.
        writeFile(env.chatFolder(), path, "bytes");
        DownloadedMessage shortForm = received(3, "", mime);
        shortForm.metaInfo.encryptedSize = 5;
        env.deliver(shortForm);
        if (mime == CoreApi::MIMETYPE_VOICE) {
            QVERIFY(env.model().hasPendingVoiceMessage(3));
        } else {
            QVERIFY(env.bySender(3));
        }
        // A pending voice message has no row and so no id. The 0 is not used, because the only row
        // that needs an id, "here", is about a file.
        const qint64 id = mime == CoreApi::MIMETYPE_VOICE ? 0 : env.bySender(3)->id;
        if (how == "sender") {
            env.model().onSingleChatMessageDeletedInternal(kPeer, 3);
        } else if (how == "here") {
            env.model().removeChatMessages(1, {id});
        } else {
            env.model().clearChatMessages(1, true);
        }
        QVERIFY(!env.bySender(3));

        // Created after the removal, so it counts only what the late delivery announces.
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        DownloadedMessage full = shortForm;
        full.bodyDecrypted = true;
        full.contentPath = path;
        env.deliver(full);
        QVERIFY(!env.bySender(3));
        QVERIFY(!env.model().getMessageBySenderMessageId(kPeer, 3));
        QCOMPARE(added.count(), 0);
        // The late file has no message to belong to, so the model has to delete it itself;
        // otherwise it would stay in the chat's folder with nothing pointing to it.
        QVERIFY(!env.rig.store.files().fileExist(path));
        // Another sender's message of the same number still comes in.
        env.deliver(received(3, "hello", CoreApi::MIMETYPE_TEXT, kMe));
        // Deletions are remembered by sender and number together. With the number alone, this
        // message from kMe would be swallowed as well.
        QVERIFY(env.bySender(3, kMe));
    }

    void entities() {
        Env env;
        QVERIFY(env.rig.ready);
        // Stored entities, not the ones the storage's reader would detect on its own.
        const auto storedEntities = [&env](qint64 senderMessageId) {
            return encryptedstoragetest::scalar(
                       env.rig.store.db(),
                       QStringLiteral("SELECT textEntities FROM Messages WHERE senderMessageId = %1")
                           .arg(senderMessageId))
                .toByteArray();
        };
        env.deliver(received(1, "see https://example.org now"));
        // A link in a plain text message is detected on receipt and stored with it. The same text
        // in a MIMETYPE_DATA message below gets no entities, neither in the table nor in the
        // model's object.
        const QList<TextEntity> detected = TextEntity::listFromJson(storedEntities(1));
        QCOMPARE(detected.size(), 1);
        QCOMPARE(detected.at(0).type, TextEntity::InlineUrl);

        env.deliver(received(2, "see https://example.org now", CoreApi::MIMETYPE_DATA));
        QVERIFY(storedEntities(2).isEmpty());
        QVERIFY(env.model().getMessageBySenderMessageId(kPeer, 2)->textEntities.isEmpty());
    }

    void fixUtf8String_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray euro("\xe2\x82\xac");
        const QByteArray smile("\xf0\x9f\x98\x80");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("whole two-byte") << QByteArray("a\xc3\xa9") << QByteArray("a\xc3\xa9");
        QTest::newRow("whole three-byte") << "a" + euro << "a" + euro;
        QTest::newRow("whole four-byte") << "a" + smile << "a" + smile;
        // Three bytes ending in the first byte of a longer character: that byte is removed and
        // "ab" remains.
        QTest::newRow("lone lead byte") << QByteArray("ab\xc3") << QByteArray("ab");
        QTest::newRow("three-byte cut after 2") << "ab" + euro.left(2) << QByteArray("ab");
        QTest::newRow("four-byte cut after 2") << "ab" + smile.left(2) << QByteArray("ab");
        // Three of four bytes are there, and all three have to go. Removing only the last would
        // leave a shorter piece that is still not a whole character.
        QTest::newRow("four-byte cut after 3") << "ab" + smile.left(3) << QByteArray("ab");
        // Input of one or two bytes is left alone even when it ends inside a character. Here "a"
        // and a lead byte stay, while "ab" and the same lead byte above lose it.
        QTest::newRow("two bytes never cut") << QByteArray("a\xc3") << QByteArray("a\xc3");
        QTest::newRow("one byte never cut") << QByteArray("\xe2") << QByteArray("\xe2");
    }
    void fixUtf8String() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Changes the array in place, which is why the fetched input itself is compared
        // afterwards.
        UserMessagesModel::fixUtf8String(input);
        QCOMPARE(input, expected);
    }

    void cutTextStored() {
        Env env;
        QVERIFY(env.rig.ready);
        // The text ends with two of the three bytes of a euro sign, followed by the zero byte that
        // closes the text. The repair has to look at the text before that zero byte; the whole
        // two-byte letter and the space stay.
        env.deliver(received(1, QByteArray("caf\xc3\xa9 \xe2\x82") + '\0'));
        QCOMPARE(env.bySender(1)->text, QString::fromUtf8("caf\xc3\xa9 "));
    }

    void unknownGroupParked() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy unknown(env.rig.model.get(),
                           &ChatsServiceMessagesInterface::callbackMessageFromUnknownGroupChat);
        DownloadedMessage first = received(1, "one", CoreApi::MIMETYPE_TEXT, kPeer, 900);
        // Without receivers the unknown id 900 means a group. Had the list kept kPeer or kMe, the
        // message would be treated as one of a single chat, as in singleChatTakesServerId.
        first.receiversCopy.clear();
        DownloadedMessage second = first;
        second.senderMessageId = 2;
        env.deliver(first);
        env.deliver(second);
        // Announced once per message, not once per group, and chat 1 stays empty: the messages
        // wait in memory under the server's chat id.
        QCOMPARE(unknown.count(), 2);
        QCOMPARE(unknown.at(0).at(0).toLongLong(), qint64(900));
        QCOMPARE(env.rig.storedCount(1), 0);

        // The chat-creating service messages are not parked.
        DownloadedMessage created = first;
        created.senderMessageId = 3;
        created.mimeType = CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4;
        env.deliver(created);
        QCOMPARE(unknown.count(), 2);

        DownloadedMessage last = first;
        last.senderMessageId = 4;
        // Parked like the others but marked differently: the second member of the pair is true for
        // the delivered messages and false for one that came as the chat's last message.
        env.model().onLastMessageReceivedNotify(0, last);
        QCOMPARE(unknown.count(), 3);
        // Hands the messages over in the order of arrival and empties the store for that group, so
        // the count afterwards is 0 and a second call would not return them again.
        const auto parked = env.model().takeUnknownGroupMessages(900);
        QCOMPARE(parked.size(), 3);
        QCOMPARE(parked.at(0).first.senderMessageId, qint64(1));
        QVERIFY(parked.at(0).second);
        QCOMPARE(parked.at(2).first.senderMessageId, qint64(4));
        QVERIFY(!parked.at(2).second);
        QCOMPARE(env.model().unknownGroupMessagesCount(900), 0);

        // A known group's message is stored in its chat.
        DownloadedMessage group = first;
        group.senderMessageId = 5;
        group.chatIdOnServer = kGroupServerId;
        env.deliver(group);
        QCOMPARE(env.bySender(5)->chatId, qint64(3));
    }

    // A chat's last message from the chat changes: announced only when newer than what the chat
    // holds (a chat new to this device stays quiet), and what came between fetched and
    // announced as well.
    void lastMessageOfTheChatChanges_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("missedFrom");
        QTest::addColumn<int>("missed");
        QTest::newRow("chat new here") << 0 << 5 << 0 << 0;
        QTest::newRow("already held") << 1 << 1 << 0 << 0;
        QTest::newRow("the next one") << 1 << 2 << 0 << 0;
        // The chat holds 1 and the newest is 5, so 2, 3 and 4 are missing: the request starts at 2
        // and asks for 3.
        QTest::newRow("three missed before it") << 1 << 5 << 2 << 3;
    }
    void lastMessageOfTheChatChanges() {
        QFETCH(int, held);
        QFETCH(int, last);
        QFETCH(int, missedFrom);
        QFETCH(int, missed);
        Env env;
        QVERIFY(env.rig.ready);
        auto inGroup = [](int n) {
            DownloadedMessage m = received(n, "text " + QByteArray::number(n),
                                           CoreApi::MIMETYPE_TEXT, kPeer, kGroupServerId);
            m.receiversCopy.clear();
            return m;
        };
        if (held > 0) env.deliver(inGroup(held));
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        env.model().onLastMessageReceivedNotify(0, inGroup(last));
        // Rows of the table traced: 0 held and 5 last gives 0, 1 and 1 gives 0, 1 and 2 gives 1.
        // Whether or not it is announced, the message is stored, as the next check shows.
        QCOMPARE(added.count(), held > 0 && last > held ? 1 : 0);
        QCOMPARE(env.bySender(last)->chatId, qint64(3));
        QCOMPARE(env.rig.transfer->historyRequests.size(), missed > 0 ? 1 : 0);
        // Only the row with a gap has a request to look at; first() on an empty list would be
        // invalid.
        if (missed == 0) return;
        const auto request = env.rig.transfer->historyRequests.first();
        QCOMPARE(request->chatIdOnServer, kGroupServerId);
        // The request counts in server ids, which received() sets to 1000 plus the number, so the
        // first missing message 2 is 1002.
        QCOMPARE(request->fromMessageId, qint64(1000 + missedFrom));
        QCOMPARE(request->count, missed);
        QList<std::shared_ptr<DownloadedMessage>> answer;
        for (int n = missedFrom; n < missedFrom + missed; ++n)
            answer << std::make_shared<DownloadedMessage>(inGroup(n));
        // The answer repeats the request's opaqueData, by which the model finds out which request
        // it belongs to.
        emit env.rig.transfer->callbackGetChatMessagesResult(request->opaqueData,
                                                             Api::ChatMessagesSuccess, answer);
        QCOMPARE(added.count(), 1 + missed);
        // For the row with a gap: 1 held, 1 last and 3 fetched make 5 rows, while the signals come
        // to 4, because the held message was delivered before the spy existed.
        QCOMPARE(env.rig.storedCount(3), held + 1 + missed);
    }

    // The chats' changes name the chat's newest message; when the disk refuses it, the chat
    // must not count as up to date, or no later start asks for that message again.
    void chatChangesRefusedByAFullDiskComeAgain_data() {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("in the changes") << false;
        QTest::newRow("downloaded after them") << true;
    }
    void chatChangesRefusedByAFullDiskComeAgain() {
        QFETCH(bool, downloaded);
        Env env;
        QVERIFY(env.rig.ready);
        // The real chats storage, so the times checked below are the ones a later start would
        // read.
        env.chats->times = &env.rig.store.chats;
        const QDateTime taken = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
        QVERIFY(env.rig.store.chats.setChatModifiedTimestamp(3, taken));
        const QDateTime changed = taken.addSecs(60);
        // Long enough to need pages of its own.
        DownloadedMessage last =
            received(1, QByteArray(20000, 'x'), CoreApi::MIMETYPE_TEXT, kPeer, kGroupServerId);
        last.receiversCopy.clear();
        // The key is written in microseconds, 1700000060000 times 1000. That is above the
        // boundary, so messageTime divides it back to the very time the chat changed.
        last.metaInfo.downloadKey = quint64(changed.toMSecsSinceEpoch()) * 1000;
        CoreApi::ApiV2::ChatChangesInfo info;
        info.chatId = kGroupServerId;
        info.changed = changed;
        info.lastMessageId = last.serverMessageId;
        if (!downloaded) info.lastMessages << last;
        // One round of the server's answer, used with the disk full and again with room. The
        // newest message comes either inside the changes or in a call of its own after them, and
        // both ways must leave the chat's time right.
        const auto sync = [&] {
            emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {info});
            if (downloaded) env.model().onLastMessageReceivedNotify(0, last);
        };
        {
            FullDatabase full(env.rig.store.db());
            QVERIFY(full.isFull());
            sync();
        }
        QVERIFY(!env.bySender(1));
        // This run's next connection and the next start ask from before the message.
        QVERIFY(env.rig.store.chats.getMaxChatsModifiedTimestamp() < changed);
        // The time may not move on to the refused message, but it must not fall behind the earlier
        // state either: then more than needed would be asked for again.
        QVERIFY(env.rig.store.chats.getMaxChatsModifiedTimestamp() >= taken);
        QVERIFY(env.rig.transfer->changesAskedFrom < changed);

        // With room again the changes come once more and are taken.
        sync();
        QVERIFY(env.bySender(1));
        QCOMPARE(env.bySender(1)->text.size(), 20000);
        // Only now that the message is stored does the chat count as up to date, in the storage
        // and in what the transfer is told to ask from.
        QCOMPARE(env.rig.store.chats.getMaxChatsModifiedTimestamp(), changed);
        QCOMPARE(env.rig.transfer->changesAskedFrom, changed);
    }

    // A live message the disk refused is not named by the chat's next changes once a later one
    // is stored: that store asks for it again.
    void liveMessageRefusedByAFullDiskComesWithTheNextStored() {
        Env env;
        QVERIFY(env.rig.ready);
        auto inGroup = [](int n, int size) {
            DownloadedMessage m = received(n, QByteArray(size, 'a' + n), CoreApi::MIMETYPE_TEXT,
                                           kPeer, kGroupServerId);
            m.receiversCopy.clear();
            return m;
        };
        {
            FullDatabase full(env.rig.store.db());
            QVERIFY(full.isFull());
            // 20000 bytes need pages of their own, which the full database cannot give, so both
            // messages are refused.
            env.deliver(inGroup(1, 20000));
            env.deliver(inGroup(2, 20000));
        }
        QVERIFY(!env.bySender(1));
        QVERIFY(!env.bySender(2));
        // A refusal alone asks for nothing: with the disk still full, the answer would be refused
        // again.
        QVERIFY(env.rig.transfer->historyRequests.isEmpty());
        // The first message stored after the refusals starts the request for both missing ones:
        // from server id 1001, two messages.
        env.deliver(inGroup(3, 10));
        QVERIFY(env.bySender(3));
        QCOMPARE(env.rig.transfer->historyRequests.size(), 1);
        const auto request = env.rig.transfer->historyRequests.first();
        QCOMPARE(request->chatIdOnServer, kGroupServerId);
        QCOMPARE(request->fromMessageId, qint64(1001));
        QCOMPARE(request->count, 2);
        emit env.rig.transfer->callbackGetChatMessagesResult(
            request->opaqueData, Api::ChatMessagesSuccess,
            {std::make_shared<DownloadedMessage>(inGroup(1, 20000)),
             std::make_shared<DownloadedMessage>(inGroup(2, 20000))});
        QVERIFY(env.bySender(1));
        QVERIFY(env.bySender(2));
        QCOMPARE(env.rig.storedCount(3), 3);
        // Nothing is asked for twice.
        env.deliver(inGroup(4, 10));
        QCOMPARE(env.rig.transfer->historyRequests.size(), 1);
    }

    void singleChatTakesServerId() {
        Env env;
        QVERIFY(env.rig.ready);
        // Unknown server id, receivers listed: a single chat, which learns its server id.
        env.deliver(received(1, "hello", CoreApi::MIMETYPE_TEXT, kPeer, 700));
        QCOMPARE(env.bySender(1)->chatId, qint64(1));
        QCOMPARE(env.chats->serverIds.value(1), qint64(700));
        // From now on the id names the known single chat.
        DownloadedMessage next = received(2, "again", CoreApi::MIMETYPE_TEXT, kPeer, 700);
        // With no receivers this would count as a group message if the id were unknown. Chat 1
        // took 700 from the message before, so the lookup by server id now finds it.
        next.receiversCopy.clear();
        env.deliver(next);
        QCOMPARE(env.bySender(2)->chatId, qint64(1));
    }

    void edits() {
        Env env;
        QVERIFY(env.rig.ready);
        env.deliver(received(1, "before"));
        const qint64 id = env.bySender(1)->id;
        QSignalSpy edited(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);
        QSignalSpy changed(env.rig.model.get(),
                           &UserMessagesModelInterface::callbackMessageChanged);
        QSignalSpy last(env.rig.model.get(),
                        &UserMessagesModelInterface::callbackLastMessageChanged);

        // An edit has the sender and number of the message it changes; nothing else ties the two
        // together.
        auto edit = std::make_shared<DownloadedMessage>(received(1, "after"));
        edit->editTime = QDateTime::fromMSecsSinceEpoch(1700000009000);
        env.model().onChatMessageEdited(edit);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(changed.count(), 0);
        // The edited message is the chat's only one, hence also its last, so the chat's preview
        // has to be refreshed as well.
        QCOMPARE(last.count(), 1);
        const auto stored = env.bySender(1);
        QCOMPARE(stored->text, QStringLiteral("after"));
        QVERIFY(stored->edited);
        QCOMPARE(env.model().getMessageById(id)->text, QStringLiteral("after"));

        // A failing step rolls the others back.
        QVERIFY(encryptedstoragetest::runAll(
            env.rig.store.db(),
            {QStringLiteral("CREATE TRIGGER refuseMime BEFORE UPDATE OF fileMimeType ON Messages "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")}));
        auto failing = std::make_shared<DownloadedMessage>(received(1, "lost"));
        failing->editTime = QDateTime::fromMSecsSinceEpoch(1700000010000);
        // The trigger refuses the update of fileMimeType, one step of the edit. The text must then
        // stay "after" in the storage and also in the model's object, which may change only once
        // the whole edit is written.
        env.model().onChatMessageEdited(failing);
        QCOMPARE(env.bySender(1)->text, QStringLiteral("after"));
        QCOMPARE(env.model().getMessageById(id)->text, QStringLiteral("after"));
        // The removal below changes the mime type, and with the trigger still in place it would be
        // refused too.
        QVERIFY(encryptedstoragetest::runAll(env.rig.store.db(),
                                             {QStringLiteral("DROP TRIGGER refuseMime")}));

        // Removed for everyone by its sender: a change, not an edit.
        auto removed = std::make_shared<DownloadedMessage>(
            received(1, "*removed*", CoreApi::MIMETYPE_REMOVED));
        removed->editTime = QDateTime::fromMSecsSinceEpoch(1700000011000);
        edited.clear();
        changed.clear();
        env.model().onChatMessageEdited(removed);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(changed.count(), 1);

        // Unknown messages and messages hidden here are left alone.
        changed.clear();
        env.model().onChatMessageEdited(std::make_shared<DownloadedMessage>(received(99, "x")));
        // The signals were cleared before this call, so the sum below also shows that hiding the
        // message here emits neither an edit nor a change.
        env.model().markMessagesRemoved(1, {id});
        env.model().onChatMessageEdited(std::make_shared<DownloadedMessage>(received(1, "x")));
        QCOMPARE(edited.count() + changed.count(), 0);
    }

    // Notices of changes may come in another order than the changes: the latest edit wins, and
    // nothing brings back a message its sender removed for everyone.
    void editsOutOfOrder_data() {
        QTest::addColumn<QStringList>("texts");  // in the order they arrive; "" is the removal
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QString>("shown");  // "" for the removed message
        QTest::addColumn<int>("announced");
        const qint64 t = 1700000009000;
        QTest::newRow("in order") << QStringList{"first", "second"} << QList<qint64>{t, t + 1}
                                  << "second" << 2;
        // The newer edit arrives first and is shown. The other has the earlier time t and is
        // ignored without a signal, which makes 1 announcement.
        QTest::newRow("older edit last")
            << QStringList{"second", "first"} << QList<qint64>{t + 1, t} << "second" << 1;
        QTest::newRow("earlier edit after the removal")
            << QStringList{"", "first"} << QList<qint64>{t + 1, t} << "" << 1;
        // Time does not matter once the message is removed: even an edit dated after the removal
        // leaves the placeholder in place.
        QTest::newRow("later edit after the removal")
            << QStringList{"", "again"} << QList<qint64>{t, t + 1} << "" << 1;
        // The removal is dated before the edit already shown and still takes effect, so both
        // arrivals are announced.
        QTest::newRow("removal older than the edit")
            << QStringList{"second", ""} << QList<qint64>{t + 1, t} << "" << 2;
    }

    void editsOutOfOrder() {
        QFETCH(QStringList, texts);
        QFETCH(QList<qint64>, times);
        QFETCH(QString, shown);
        QFETCH(int, announced);
        Env env;
        QVERIFY(env.rig.ready);
        env.deliver(received(1, "before"));
        const qint64 id = env.bySender(1)->id;
        QSignalSpy edited(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);
        QSignalSpy changed(env.rig.model.get(),
                           &UserMessagesModelInterface::callbackMessageChanged);
        for (int i = 0; i < texts.size(); ++i) {
            auto edit = std::make_shared<DownloadedMessage>(
                texts.at(i).isEmpty() ? received(1, "*removed*", CoreApi::MIMETYPE_REMOVED)
                                      : received(1, texts.at(i).toUtf8()));
            edit->editTime = QDateTime::fromMSecsSinceEpoch(times.at(i));
            env.model().onChatMessageEdited(edit);
        }
        const QByteArray mime = shown.isEmpty() ? QByteArray(CoreApi::MIMETYPE_REMOVED)
                                                : QByteArray(CoreApi::MIMETYPE_TEXT);
        const auto stored = env.bySender(1);
        QCOMPARE(stored->contentFileInfo.fileMimeType, mime);
        QCOMPARE(env.model().getMessageById(id)->contentFileInfo.fileMimeType, mime);
        // For a removed message only the type is compared; the rows make no statement about what
        // its text then is.
        if (!shown.isEmpty()) {
            QCOMPARE(stored->text, shown);
            QCOMPARE(env.model().getMessageById(id)->text, shown);
        }
        // An edit raises callbackMessageEdited and a removal callbackMessageChanged, so only the
        // sum says how many arrivals had an effect.
        QCOMPARE(edited.count() + changed.count(), announced);
    }

    void deletions() {
        Env env;
        QVERIFY(env.rig.ready);
        CoreApi::CryptoContainer& files = env.chatFolder();
        const QString available = QStringLiteral("/.chats/1/here.bin");
        const QString notLoaded = QStringLiteral("/.chats/1/elsewhere.bin");
        env.deliverTwoFiles(available, notLoaded);
        QVERIFY(files.fileExist(available) && files.fileExist(notLoaded));
        QCOMPARE(env.bySender(1)->contentState, CoreApi::MessageContentState::Available);
        QCOMPARE(env.bySender(2)->contentState, CoreApi::MessageContentState::AvailableForDownload);
        const qint64 firstId = env.bySender(1)->id;

        QSignalSpy deleted(env.rig.model.get(),
                           &UserMessagesModelInterface::callbackMessagesDeleted);
        env.model().onSingleChatMessageDeletedInternal(kPeer, 1);
        // A deletion that comes by the group route with chat 0 still finds the message by sender
        // and number. The call after it names number 42, which does not exist, and emits nothing:
        // two signals for three calls.
        env.model().onGroupChatMessageDeletedInternal(0, kPeer, 2);
        env.model().onSingleChatMessageDeletedInternal(kPeer, 42);
        QCOMPARE(deleted.count(), 2);
        QCOMPARE(deleted.at(0).at(1).value<QList<qint64>>(), QList<qint64>{firstId});
        QVERIFY(!files.fileExist(available));
        // Message 2 was not downloaded, so the path it names is not its own file and deleting the
        // message must leave it. The file of message 1 goes together with its row.
        QVERIFY(files.fileExist(notLoaded));
        QVERIFY(!env.bySender(1));
        QVERIFY(!env.model().getMessageById(firstId));
    }

    // Taken back by its sender, a message leaves no file of it behind here ("Files and media"
    // would still offer it), as a deletion does; a file never downloaded is not touched.
    void removedForEveryoneTakesItsFiles() {
        Env env;
        QVERIFY(env.rig.ready);
        CoreApi::CryptoContainer& files = env.chatFolder();
        const QString available = QStringLiteral("/.chats/1/here.bin");
        const QString notLoaded = QStringLiteral("/.chats/1/elsewhere.bin");
        const QString resizePath = QStringLiteral("/.chats/1/l.jpg");
        env.deliverTwoFiles(available, notLoaded);
        QCOMPARE(env.bySender(1)->contentState, CoreApi::MessageContentState::Available);
        // The inner call delivers the picture's short form, the outer one its finished full size.
        // After both, the picture has its resize file and a link under its own name.
        env.deliver(env.deliverFullImage(3, resizePath));
        const QString linked = QStringLiteral("/.chats/1/cat.png");
        QCOMPARE(env.bySender(3)->contentFileInfo.contentFileName, linked);
        QVERIFY(files.fileExist(linked));

        for (const qint64 senderMessageId : {1, 2, 3}) {
            auto removed = std::make_shared<DownloadedMessage>(
                received(senderMessageId, "*removed*", CoreApi::MIMETYPE_REMOVED));
            removed->editTime = QDateTime::fromMSecsSinceEpoch(1700000011000);
            env.model().onChatMessageEdited(removed);
            QCOMPARE(env.bySender(senderMessageId)->contentFileInfo.fileMimeType,
                     QByteArray(CoreApi::MIMETYPE_REMOVED));
        }
        QVERIFY(!files.fileExist(available));
        QVERIFY(files.fileExist(notLoaded));
        // Both names have to go: the link cat.png and the resize file l.jpg. Deleting only one
        // would leave the picture in the container under the other.
        QVERIFY(!files.fileExist(linked));
        QVERIFY(!files.fileExist(resizePath));
    }

    void fullImageLinkedIntoChat() {
        Env env;
        QVERIFY(env.rig.ready);
        CoreApi::CryptoContainer& files = env.chatFolder();
        // The name is taken already: the link gets the next free one.
        QVERIFY(writeFile(files, QStringLiteral("/.chats/1/cat.png"), "older"));
        const DownloadedMessage full = env.deliverFullImage(7, QStringLiteral("/.chats/1/l.jpg"));
        // The model's own object, fetched before the full size arrives. The checks after the
        // delivery read the same object, so they also show that it is updated in place.
        const auto stored = env.model().getMessageBySenderMessageId(kPeer, 7);
        QVERIFY(stored);
        QCOMPARE(stored->contentFileInfo.resizes.size(), 2);

        QSignalSpy resizeState(env.rig.model.get(),
                               &UserMessagesModelInterface::callbackMessageResizeStateChanged);
        QSignalSpy resizeResult(env.rig.model.get(),
                                &UserMessagesModelInterface::resizeDownloadingResult);
        env.deliver(full);

        QCOMPARE(resizeState.count(), 1);
        QCOMPARE(resizeState.at(0).at(2).value<qint8>(), qint8(1));
        QCOMPARE(resizeResult.count(), 1);
        QCOMPARE(stored->contentFileInfo.resizes.at(1).state,
                 CoreApi::MessageResizeState::Available);
        // cat.png is taken by an older file, which must not be overwritten, so the number goes in
        // before the extension: cat(1).png.
        QCOMPARE(stored->contentFileInfo.contentFileName, QStringLiteral("/.chats/1/cat(1).png"));
        QCOMPARE(stored->contentState, CoreApi::MessageContentState::Available);
        QVERIFY(files.fileExist(QStringLiteral("/.chats/1/cat(1).png")));
        // The file carries the id of its message as an attribute, which leads from the file back
        // to the message without a search by name.
        QCOMPARE(files.getExtAttributes(stored->contentFileInfo.contentFileName,
                                        QStringLiteral("messageID"))
                     .value,
                 QString::number(stored->id));
        QCOMPARE(env.bySender(7)->contentFileInfo.contentFileName,
                 QStringLiteral("/.chats/1/cat(1).png"));
    }

    // A picture removed while the viewer downloads it: its downloads stop, and one that ends
    // before its stop brings no file back to a placeholder.
    void removedWhileDownloading_data() {
        QTest::addColumn<QString>("removal");
        QTest::newRow("removed for everyone by the sender") << "sender's placeholder";
        QTest::newRow("removed for everyone here") << "everyone";
        QTest::newRow("deleted here") << "delete";
        QTest::newRow("deleted by the sender") << "sender";
    }
    void removedWhileDownloading() {
        QFETCH(QString, removal);
        Env env;
        QVERIFY(env.rig.ready);
        CoreApi::CryptoContainer& files = env.chatFolder();
        const QString resizePath = QStringLiteral("/.chats/1/l.jpg");
        const DownloadedMessage full = env.deliverFullImage(7, resizePath);
        const auto stored = env.model().getMessageBySenderMessageId(kPeer, 7);
        QVERIFY(stored);
        QCOMPARE(env.model().startResizeDownloading(stored->id, 0),
                 UserMessagesModelInterface::MessagesResult::Success);
        // Started with -1 instead of a resize number. The stops expected below are 0 and 1, so for
        // this picture the content is fetched as the full size, resize 1.
        env.model().startContentDownloading(stored->id, -1);
        QCOMPARE(stored->contentState, CoreApi::MessageContentState::Downloading);

        const bool placeholder = removal == QLatin1String("sender's placeholder");
        if (placeholder) {
            auto removed = std::make_shared<DownloadedMessage>(
                received(7, "*removed*", CoreApi::MIMETYPE_REMOVED));
            removed->editTime = QDateTime::fromMSecsSinceEpoch(1700000011000);
            env.model().onChatMessageEdited(removed);
        } else if (removal == QLatin1String("everyone")) {
            env.model().markMessagesRemoved(1, {stored->id});
            QCOMPARE(env.bySender(7)->contentFileInfo.fileMimeType,
                     QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN));
        } else if (removal == QLatin1String("delete")) {
            env.model().removeChatMessages(1, {stored->id});
        } else {
            env.model().onSingleChatMessageDeletedInternal(kPeer, 7);
        }
        QList<qint8> stopped = env.rig.transfer->downloadStops;
        // Sorted and without repeats, because neither the order of the stops nor a second stop of
        // the same download matters, only that both downloads were stopped.
        std::sort(stopped.begin(), stopped.end());
        stopped.erase(std::unique(stopped.begin(), stopped.end()), stopped.end());
        QCOMPARE(stopped, (QList<qint8>{0, 1}));
        // The two rows that delete the message leave no row to check, and
        // contentFinishingAfterTheDeletion covers late content for those. The rows that leave a
        // placeholder go on.
        if (!env.bySender(7)) {
            return;
        }
        // The full picture arrives before its stop.
        env.deliver(full);
        QVERIFY(!files.fileExist(resizePath));
        QVERIFY(!files.fileExist(QStringLiteral("/.chats/1/cat.png")));
        // The placeholder must not become Available again, or it would offer content whose files
        // have just been checked to be gone.
        QVERIFY(env.bySender(7)->contentState != CoreApi::MessageContentState::Available);
    }

    void errors_data() {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<qint64>("chatId");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        using S = CoreApi::MessageDeliveryStatus;
        using C = CoreApi::MessageContentState;
        QTest::newRow("upload failed") << int(Api::Upload) << qint64(1) << int(Api::CannotSend)
                                       << int(S::Error) << int(C::AvailableForUpload);
        // In the private chat a missing own device is not a failure: the message ends as Read with
        // its content Available. The same code in another chat, in the next row, is an ordinary
        // upload error.
        QTest::newRow("no own device, private chat")
            << int(Api::Upload) << qint64(2) << int(Api::NoOwnCertificates) << int(S::Read)
            << int(C::Available);
        QTest::newRow("no own device, other chat")
            << int(Api::Upload) << qint64(1) << int(Api::NoOwnCertificates) << int(S::Error)
            << int(C::AvailableForUpload);
        // A status of -1 means that the delivery status must stay as it was, since a download says
        // nothing about delivery. Stopping is no error either, so the content is simply offered
        // again, unlike HashFailed below.
        QTest::newRow("download stopped") << int(Api::Download) << qint64(1) << int(Api::Stopped)
                                          << -1 << int(C::AvailableForDownload);
        QTest::newRow("download failed") << int(Api::Download) << qint64(1) << int(Api::HashFailed)
                                         << -1 << int(C::DownloadError);
    }
    void errors() {
        QFETCH(int, opcode);
        QFETCH(qint64, chatId);
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(int, state);
        Env env;
        QVERIFY(env.rig.ready);
        const bool upload = opcode == Api::Upload;
        auto data = messagestest::message(11, "x");
        data.chatId = chatId;
        // Chat, contact, sender and type have to agree with the direction: an upload is an own
        // message, a download one from the peer. The error handler looks the message up by that
        // sender.
        data.contactId = upload ? 1 : 2;
        data.senderHash = upload ? kMe : kPeer;
        data.type = upload ? CoreApi::MessageType::Outgoing : CoreApi::MessageType::Incoming;
        const qint64 id = env.rig.add(data, CoreApi::MIMETYPE_DATA);
        QVERIFY(id);
        // A transfer in flight.
        QVERIFY(env.rig.store.messages.updateContentState(
            11, data.senderHash, messagestest::at(5000),
            upload ? CoreApi::MessageContentState::Uploading
                   : CoreApi::MessageContentState::Downloading));
        if (upload) {
            QVERIFY(env.rig.setStatus(data, CoreApi::MessageDeliveryStatus::Uploading));
        }
        const auto before = env.model().getMessageById(id);
        // Kept as a value, because before and after may point to the same object in the model;
        // comparing the two pointers' fields later would then compare the status with itself.
        const auto statusBefore = before->deliveryStatus;

        // For an upload the sender is left empty and the model takes the message as an own one; a
        // download names the peer.
        env.model().onErrorOccurred(Api::OperationType(opcode), 11, Api::Result(code),
                                    upload ? QByteArray() : kPeer);
        const auto after = env.model().getMessageById(id);
        QCOMPARE(int(after->contentState), state);
        QCOMPARE(int(after->deliveryStatus), status < 0 ? int(statusBefore) : status);
        // An unknown id changes nothing.
        env.model().onErrorOccurred(Api::OperationType(opcode), 12, Api::Result(code), kPeer);
    }

    void messageDataSurvivesDamage() {
        DownloadedMessage image = received(7, imageData(), CoreApi::MIMETYPE_IMAGE);
        const QList<DownloadFileInfo> files{DownloadFileInfo{"a", 1}, DownloadFileInfo{"b", 2}};
        const QByteArray whole = imageData();
        UserMessagesModel::MessageDataSections full;
        // The undamaged bytes first: without a clean reading of two resizes and the name, the
        // limits checked on damaged input would prove little.
        UserMessagesModel::readMessageData(whole, files, full);
        QVERIFY(!full.truncated && !full.unknownTag);
        QCOMPARE(full.resizes.size(), 2);
        QCOMPARE(full.displayName, QStringLiteral("cat.png"));

        // Damaged input may give odd values, but no more text, resizes or entities than it has
        // bytes. A reader that believed a false count would go past that limit.
        const auto check = [&files](const QByteArray& bytes) {
            UserMessagesModel::MessageDataSections out;
            UserMessagesModel::readMessageData(bytes, files, out);
            return out.text.size() <= bytes.size() && out.resizes.size() <= bytes.size() &&
                   out.textEntities.size() <= bytes.size();
        };
        // Cuts the data at each length from 0 to one byte short of the whole, so the end falls
        // once inside each field. A cut may lose resizes but must not invent any.
        for (int n = 0; n < whole.size(); ++n) {
            QVERIFY2(check(whole.left(n)), qPrintable(QString::number(n)));
            UserMessagesModel::MessageDataSections cut;
            UserMessagesModel::readMessageData(whole.left(n), files, cut);
            QVERIFY(cut.resizes.size() <= full.resizes.size());
        }
        // The fixed seed gives the same 3000 inputs in each run, so a failure can be repeated.
        QRandomGenerator random(42);
        for (int i = 0; i < 3000; ++i) {
            QByteArray bytes = whole;
            // bounded(4) gives 0 to 3, so 1 to 4 bytes are overwritten. A hit may land on the same
            // place twice or write the value already there.
            for (int k = 0, hits = 1 + random.bounded(4); k < hits; ++k) {
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            }
            QVERIFY(check(bytes));
        }
        // A huge resize count in a few bytes is refused before anything is read.
        const QByteArray lying = QByteArray("t") + '\0' + sections([](QDataStream& out) {
                                     // Claims 127 resizes with only an empty name after it. The
                                     // reader has to weigh the count against the bytes left and
                                     // report the data as truncated with no resize kept.
                                     out << qint8(2) << qint8(0) << qint8(127) << QString();
                                 });
        UserMessagesModel::MessageDataSections refused;
        UserMessagesModel::readMessageData(lying, files, refused);
        QVERIFY(refused.truncated);
        QVERIFY(refused.resizes.isEmpty());

        // An unknown tag keeps the sections read before it.
        const QByteArray unknown = QByteArray("t") + '\0' + sections([](QDataStream& out) {
                                       out << qint8(1) << qint64(5) << kPeer << qint8(9);
                                   });
        UserMessagesModel::MessageDataSections partial;
        UserMessagesModel::readMessageData(unknown, files, partial);
        // Tag 9 has no known length, so the reader cannot skip it and stops there. The reply to
        // message 5 was read before and is kept.
        QVERIFY(partial.unknownTag);
        QCOMPARE(partial.replyMessageId, qint64(5));
        Q_UNUSED(image);
    }
};

// Supplies main() with a QCoreApplication: timers and queued signals work, and no display is
// needed.
QTEST_GUILESS_MAIN(TestMessageReceiving)
#include "tst_messagereceiving.moc"
