#include <QDataStream>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

#include "standin/frontendcalls.h"
#include "standin/frontendchats.h"
#include "standin/frontendcontacts.h"
#include "standin/messageservice/messagestore.h"
#include "standin/standincontrol.h"
#include "standin/statefile.h"

using nuvaro::standin::CallService;
using nuvaro::standin::ChatLastMessage;
using nuvaro::standin::ChatService;
using nuvaro::standin::ContactCard;
using nuvaro::standin::ContactEntry;
using nuvaro::standin::ContactService;
using nuvaro::standin::MessageStore;
using nuvaro::standin::StandinControl;
using nuvaro::standin::StateFile;

// What the stand-in keeps of its accounts' contact area, read back by a new program on the same
// data folder: without it a restart lost every published card, so chats showed "Not Loaded".
class TestStandinState : public QObject {
    Q_OBJECT

    std::shared_ptr<StateFile> openState() {
        auto file = std::make_shared<StateFile>();
        return file->open(dir_.filePath(QStringLiteral("service-state.sqlite"))) ? file : nullptr;
    }

    QTemporaryDir dir_;

private slots:
    void contactsOutliveARestart() {
        QVERIFY(dir_.isValid());
        qint64 stamp = 0;
        {
            ContactService before;
            QVERIFY(before.attachState(openState()));
            before.setOwnCard("anna", {"anna's card", "anna's photo"}, {"bert", "carl"});
            before.saveContactCard("anna", "bert", {"what anna calls bert", QByteArray()});
            before.addContact("anna", "bert");
            before.addContact("anna", "carl");
            QVERIFY(before.removeContact("anna", "carl"));
            QVERIFY(before.block("anna", "dora"));
            QVERIFY(before.block("anna", "emil"));
            QVERIFY(before.unblock("anna", "emil"));
            stamp = before.contactsSince("anna", 0).last().updateTimestamp;
        }
        ContactService after;
        QVERIFY(after.attachState(openState()));
        const std::optional<ContactCard> own = after.ownCard("anna");
        QVERIFY(own);
        QCOMPARE(own->vCard, QByteArray("anna's card"));
        QCOMPARE(own->avatar, QByteArray("anna's photo"));
        QCOMPARE(after.ownCardContacts("anna"), (QList<QByteArray>{"bert", "carl"}));
        QCOMPARE(after.contactCard("anna", "bert")->vCard, QByteArray("what anna calls bert"));
        const QList<ContactEntry> list = after.contactsSince("anna", 0);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).loginHash, QByteArray("bert"));
        QCOMPARE(list.at(1).loginHash, QByteArray("carl"));
        QVERIFY(list.at(1).flags & ContactService::kRemoved);
        QCOMPARE(after.blocked("anna"), QList<QByteArray>{"dora"});
        // Changes after the restart come later than every change before it.
        after.addContact("anna", "fred");
        QVERIFY(after.contactsSince("anna", stamp).last().updateTimestamp > stamp);
    }

    // A chat's last messages reach a device that was away through its modified-chats answer:
    // one that came after the chat's last request was lost with a restart, and the device's
    // chat list showed neither it nor its unread count until the chat was opened. They are kept
    // as they come without the chats being written again for each: a long run wrote them all
    // once more per message, slower with every one.
    void lastMessagesOutliveARestart() {
        QVERIFY(dir_.isValid());
        StandinControl control;
        constexpr int kTexts = 1000;
        const QDateTime sent = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        const auto text = [&](qint64 id) {
            ChatLastMessage m;
            m.messageId = id;
            m.data = "text " + QByteArray::number(id);
            m.senderHash = "anna";
            m.senderMessageId = 7 + id;
            m.sent = sent.addMSecs(id);
            return m;
        };
        const std::shared_ptr<StateFile> file = openState();
        QVERIFY(file);
        qint64 chatId = 0;
        QByteArray live;
        {
            ChatService before(control);
            QVERIFY(before.attachState(file));
            chatId = before.createGroupChat("anna", "Team", {{"bert", "Bert"}});
            before.setLastMessage(chatId, text(1));
            before.persist();
            const QByteArray snapshot = file->load(QStringLiteral("front-end-chats"));
            for (qint64 id = 2; id <= kTexts; ++id) before.addLastMessage(chatId, text(id));
            before.editLastMessage(chatId, 5, "edited", true);
            QCOMPARE(file->load(QStringLiteral("front-end-chats")), snapshot);
            QCOMPARE(before.unreadCount("bert", chatId), qint64(kTexts));
            // The chats as they are now, saved whole elsewhere.
            const auto elsewhere = std::make_shared<StateFile>();
            QVERIFY(elsewhere->open(QString()));
            QVERIFY(before.attachState(elsewhere));
            before.persist();
            live = elsewhere->load(QStringLiteral("front-end-chats"));
        }
        ChatService after(control);
        QVERIFY(after.attachState(openState()));
        QCOMPARE(after.unreadCount("bert", chatId), qint64(kTexts));
        after.persist();
        QCOMPARE(file->load(QStringLiteral("front-end-chats")), live);
        ChatService again(control);
        QVERIFY(again.attachState(openState()));
        QCOMPARE(again.unreadCount("bert", chatId), qint64(kTexts));
        // Setting a chat's last message replaces those before it, also after a restart.
        again.setLastMessage(chatId, text(kTexts + 1));
        ChatService replaced(control);
        QVERIFY(replaced.attachState(openState()));
        QCOMPARE(replaced.unreadCount("bert", chatId), qint64(1));
    }

    // The message service's messages, kept as they come without the rest of its state being
    // written again with all of them for each; a data folder of an earlier version, whose
    // snapshot held the messages, keeps them and what comes later.
    void messagesOutliveARestart_data() {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("new folder") << false;
        QTest::newRow("earlier version's folder") << true;
    }

    void messagesOutliveARestart() {
        QFETCH(bool, earlierVersion);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("state.sqlite"));
        const auto open = [&] {
            auto file = std::make_shared<StateFile>();
            return file->open(path) ? file : nullptr;
        };
        const QString name = QStringLiteral("message-service");
        const auto post = [](MessageStore& store, qint64 senderMessageId, const QByteArray& text,
                             qint64 edit) {
            // Braces balanced on each line: moc reads the class body.
            QByteArray body = "{\"__data_version__\":3,\"chatId\":7}";
            body.insert(body.size() - 1,
                        ",\"senderMessageId\":" + QByteArray::number(senderMessageId) +
                            ",\"data\":\"" + text + '"');
            if (edit)
                body.insert(body.size() - 1, ",\"editMessageId\":" + QByteArray::number(edit));
            return store.postChatMessage("anna", body).status;
        };
        if (earlierVersion) {
            // As an earlier version saved it: the chat with one message in the snapshot.
            QByteArray snapshot;
            QDataStream out(&snapshot, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << quint32(1) << QHash<QByteArray, QByteArray>() << quint32(1) << qint64(7)
                << QSet<QByteArray>{"anna", "bert"} << quint32(1) << qint64(1) << qint64(100)
                << QByteArray("anna") << qint64(1700000000000) << qint64(1700000000000)
                << QByteArray("kept from before") << false << false << quint32(0)
                << quint32(0)
                // No service messages, headers or files; sequence, last send time, no devices.
                << quint32(0) << quint32(0) << quint32(0) << quint64(0) << qint64(1700000000000)
                << quint32(0);
            const std::shared_ptr<StateFile> file = open();
            QVERIFY(file && file->save(name, snapshot));
        }
        constexpr int kTexts = 300;
        QList<MessageStore::ChatMessage> live;
        {
            MessageStore before;
            QVERIFY(before.attachState(open()));
            if (!earlierVersion) before.addChat(7, {"anna", "bert"});
            const std::shared_ptr<StateFile> file = open();
            QCOMPARE(post(before, 1000, "first", 0), 200);
            const int length = file->load(name).size();
            for (int n = 1; n < kTexts; ++n) {
                QCOMPARE(post(before, 1000 + n, "text " + QByteArray::number(n), 0), 200);
            }
            QCOMPARE(file->load(name).size(), length);
            // An edit of the first message, the earlier version's too.
            QCOMPARE(post(before, 100, "edited", 1), 200);
            live = before.chatMessages(7);
        }
        QCOMPARE(live.size(), kTexts + (earlierVersion ? 1 : 0));
        QCOMPARE(live.first().message, QByteArray("edited"));
        for (int restart = 0; restart < 2; ++restart) {
            MessageStore after;
            QVERIFY(after.attachState(open()));
            const QList<MessageStore::ChatMessage> read = after.chatMessages(7);
            QCOMPARE(read.size(), live.size());
            for (int i = 0; i < read.size(); ++i) {
                const MessageStore::ChatMessage& a = read.at(i);
                const MessageStore::ChatMessage& b = live.at(i);
                QCOMPARE(a.messageId, b.messageId);
                QCOMPARE(a.senderMessageId, b.senderMessageId);
                QCOMPARE(a.senderId, b.senderId);
                QCOMPARE(a.created, b.created);
                QCOMPARE(a.changed, b.changed);
                QCOMPARE(a.message, b.message);
            }
            // Posting goes on where it was.
            QCOMPARE(post(after, 5000 + restart, "later", 0), 200);
            live = after.chatMessages(7);
        }
    }

    // Clients keep their call history by the call's id: a call of a later run with an id of an
    // earlier one was not stored, and its line in the chat showed the old call's duration.
    void callIdsOfANewRunAreNew() {
        quint64 last = 0;
        quint64 lastGroup = 0;
        {
            CallService before;
            for (int n = 0; n < 3; ++n) last = before.startCall("anna", 1, "pem", "bert").id;
            lastGroup = before.startGroupCall(7, "anna").id;
        }
        const auto newRun = [&] {
            CallService after;
            const quint64 first = after.startCall("anna", 1, "pem", "bert").id;
            const quint64 group = after.startGroupCall(7, "anna").id;
            return first > last && group > lastGroup && group != first;
        };
        QTRY_VERIFY(newRun());
    }

    // A date in a time zone this machine does not know is damage: taken in, the chats' next
    // save ended the stand-in, as Qt cannot write such a date again.
    void dateOfAnUnknownZoneIsRefused_data() {
        QTest::addColumn<bool>("record");
        QTest::newRow("in the snapshot") << false;
        QTest::newRow("in a record after it") << true;
    }
    void dateOfAnUnknownZoneIsRefused() {
        QFETCH(bool, record);
        const QString name = QStringLiteral("front-end-chats");
        StandinControl control;
        ChatLastMessage last;
        last.messageId = 3;
        last.data = "last";
        last.sent = QDateTime(QDate(2026, 12, 31), QTime(23, 0), QTimeZone("Europe/Berlin"));
        QVERIFY(last.sent.isValid());
        const auto written = std::make_shared<StateFile>();
        QVERIFY(written->open(QString()));
        {
            ChatService service(control);
            QVERIFY(service.attachState(written));
            const qint64 chatId = service.createGroupChat("anna", "Team", {{"bert", "Bert"}});
            record ? service.addLastMessage(chatId, last) : service.setLastMessage(chatId, last);
        }
        // The zone's name, as it is written, turned into one of the same length nobody knows.
        const auto named = [](const char* id) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << QString::fromLatin1(id);
            return bytes;
        };
        const auto unknown = [&](QByteArray bytes) {
            return bytes.replace(named("Europe/Berlin"), named("Nowhere/Never"));
        };
        const QByteArray snapshot = written->load(name);
        QList<QByteArray> records;
        QVERIFY(written->records(name, records));
        QCOMPARE(records.size(), record ? 1 : 0);
        const QByteArray dated = record ? records.first() : snapshot;
        const QByteArray damage = unknown(dated);
        QVERIFY(damage != dated);
        const auto damaged = std::make_shared<StateFile>();
        QVERIFY(damaged->open(QString()));
        QVERIFY(damaged->save(name, record ? snapshot : damage));
        if (record) QVERIFY(damaged->append(name, damage));

        ChatService service(control);
        QVERIFY(!service.attachState(damaged));
        service.persist();
        QCOMPARE(damaged->load(name), record ? snapshot : damage);
    }

    // A snapshot from elsewhere is refused, not half taken.
    void damagedSnapshotIsRefused() {
        QTemporaryDir dir;
        auto file = std::make_shared<StateFile>();
        QVERIFY(file->open(dir.filePath(QStringLiteral("state.sqlite"))));
        QVERIFY(file->save(QStringLiteral("front-end-contacts"), QByteArray("\0\0\0\1short", 9)));
        ContactService service;
        QVERIFY(!service.attachState(file));
        QVERIFY(!service.ownCard("anna"));
    }
};

QTEST_GUILESS_MAIN(TestStandinState)
#include "tst_standinstate.moc"
