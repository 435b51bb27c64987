// The stored forms of read pointers and deletions, and the chat changes made of the two
// modified-chats answer forms.

#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/cacheddeletion.h"
#include "core/api/messages/cachedreadpointer.h"
#include "core/api/messages/cachedservicereadpointers.h"
#include "core/api/messages/chatchangesconversion.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "serialization/chatuserinfodata.h"

using namespace CoreApi::ApiV2;

class TestSyncRecords : public QObject {
    Q_OBJECT
private slots:
    void storedFormsAreExactBytes();
    void damagedStoredFormsReadNothingWrong();
    void modifiedChatsItem_data();
    void modifiedChatsItem();
    void chatUserInfo();
};

void TestSyncRecords::storedFormsAreExactBytes() {
    CachedReadPointer pointer{0x8000000000000002ull, -5};
    QCOMPARE(pointer.toByteArray().toHex(), QByteArray("8000000000000002fffffffffffffffb"));

    CachedServiceReadPointers set;
    set.pointers << qMakePair(qint64(7), QByteArray("ab"));
    QCOMPARE(set.toByteArray().toHex(), QByteArray("00000001"
                                                   "0000000000000007"
                                                   "00000002"
                                                   "6162"));

    CachedDeletion deletion;
    deletion.deleteEverywhere = true;
    deletion.messages << DeletedMessage{QByteArray("h"), 3};
    QCOMPARE(deletion.toByteArray().toHex(), QByteArray("01"
                                                        "00000001"
                                                        "00000001"
                                                        "68"
                                                        "0000000000000003"));

    const auto readDeletion = CachedDeletion::fromByteArray(deletion.toByteArray());
    QVERIFY(readDeletion);
    QCOMPARE(readDeletion->deleteEverywhere, true);
    QCOMPARE(readDeletion->messages, deletion.messages);
    QCOMPARE(CachedServiceReadPointers::fromByteArray(set.toByteArray())->pointers, set.pointers);
    QCOMPARE(CachedReadPointer::fromByteArray(pointer.toByteArray())->lastReadMessageId,
             qint64(-5));
}

// Every cut and a few thousand mutations: nothing crashes, a cut never reads as a whole record,
// and no count asks for more items than the bytes hold.
void TestSyncRecords::damagedStoredFormsReadNothingWrong() {
    CachedServiceReadPointers set;
    CachedDeletion deletion;
    for (int i = 0; i < 5; ++i) {
        set.pointers << qMakePair(qint64(i), QByteArray(i, 'p'));
        deletion.messages << DeletedMessage{QByteArray(i, 's'), i};
    }
    const QByteArray pointerBytes = CachedReadPointer{1, 2}.toByteArray();
    const QByteArray setBytes = set.toByteArray();
    const QByteArray deletionBytes = deletion.toByteArray();
    for (int n = 0; n < pointerBytes.size(); ++n) {
        QVERIFY(!CachedReadPointer::fromByteArray(pointerBytes.left(n)));
    }
    for (int n = 0; n < setBytes.size(); ++n) {
        QVERIFY(!CachedServiceReadPointers::fromByteArray(setBytes.left(n)));
    }
    for (int n = 0; n < deletionBytes.size(); ++n) {
        QVERIFY(!CachedDeletion::fromByteArray(deletionBytes.left(n)));
    }
    QRandomGenerator random(38);
    for (int round = 0; round < 3000; ++round) {
        QByteArray a = setBytes;
        QByteArray b = deletionBytes;
        for (int k = 0; k < 3; ++k) {
            a[int(random.bounded(a.size()))] = char(random.bounded(256));
            b[int(random.bounded(b.size()))] = char(random.bounded(256));
        }
        if (const auto s = CachedServiceReadPointers::fromByteArray(a)) {
            QVERIFY(s->pointers.size() <= a.size() / 12);
        }
        if (const auto d = CachedDeletion::fromByteArray(b)) {
            QVERIFY(d->messages.size() <= b.size() / 12);
        }
    }
}

void TestSyncRecords::modifiedChatsItem_data() {
    QTest::addColumn<QByteArray>("lastServiceBytes");
    QTest::addColumn<QString>("lastServiceText");
    QTest::addColumn<bool>("lastServiceNull");
    QTest::addColumn<qint32>("unread");
    QTest::addColumn<qint64>("unreadReported");

    QTest::newRow("null text") << QByteArray() << QString() << true << 4 << qint64(4);
    QTest::newRow("empty text") << QByteArray("") << QString("") << false << 0 << qint64(0);
    QTest::newRow("text up to its NUL") << QByteArray(
                                               "a\xe9"
                                               "b\0tail",
                                               7)
                                        << QString::fromLatin1(
                                               "a\xe9"
                                               "b")
                                        << false << 1 << qint64(1);
    QTest::newRow("negative counter")
        << QByteArray("x") << QString("x") << false << -3 << qint64(0);
}

void TestSyncRecords::modifiedChatsItem() {
    QFETCH(QByteArray, lastServiceBytes);
    QFETCH(QString, lastServiceText);
    QFETCH(bool, lastServiceNull);
    QFETCH(qint32, unread);
    QFETCH(qint64, unreadReported);

    ModifiedChatsInfoV6Item item;
    item.chatId = 77;
    item.lastReadMessageId = 12;
    item.unreadMessageCount = unread;
    item.firstMessageId = 3;
    item.unnamedText = QString::fromUtf8("első").toUtf8();
    item.firstServiceMessageId = lastServiceBytes;
    item.modifiedTimestamp = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    item.unreadMentionCount = 2;
    item.unreadMentionMessageIds = {10, 11};

    const ChatChangesInfo r = chatChangesFromModifiedChatsItem(item);
    QCOMPARE(r.chatId, qint64(77));
    QCOMPARE(r.lastReadMessageId, qint64(12));
    QCOMPARE(r.unreadMessagesCount, unreadReported);
    QCOMPARE(r.firstMessageId, qint64(3));
    QCOMPARE(r.firstServiceMessageId, QString::fromUtf8("első"));
    QCOMPARE(r.lastServiceMessageId, lastServiceText);
    QCOMPARE(r.lastServiceMessageId.isNull(), lastServiceNull);
    QCOMPARE(r.changed, item.modifiedTimestamp);
    QCOMPARE(r.unreadMentionsCount, qint64(2));
    QCOMPARE(r.unreadMentionMessageIds, (QList<qint64>{10, 11}));
    QCOMPARE(r.maxReadMessageId, qint64(0));
    QCOMPARE(r.muted, false);
    QVERIFY(r.lastMessages.isEmpty());
}

void TestSyncRecords::chatUserInfo() {
    Messenger::ChatUserInfoData_v2 chat;
    chat.chatId = 5;
    chat.changed = 1700000000456;
    chat.unreadMessageCount = -2;
    chat.firstMessageId = 9;
    chat.firstServiceMessageId = Messenger::Uuid(0x1234, 0x5678);
    chat.lastReadMessageId = 20;
    chat.maxReadMessageId = 21;
    chat.muted = true;

    const ChatChangesInfo r = chatChangesFromChatUserInfo(chat);
    QCOMPARE(r.chatId, qint64(5));
    QCOMPARE(r.changed, QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC));
    // Clamping a negative counter is the caller's, after it reported it.
    QCOMPARE(r.unreadMessagesCount, qint64(-2));
    QCOMPARE(r.firstMessageId, qint64(9));
    QCOMPARE(r.firstServiceMessageId,
             QString::fromLatin1(Messenger::Uuid(0x1234, 0x5678).toString()));
    QCOMPARE(r.lastServiceMessageId, QString::fromLatin1(Messenger::Uuid().toString()));
    QCOMPARE(r.lastReadMessageId, qint64(20));
    QCOMPARE(r.maxReadMessageId, qint64(21));
    QCOMPARE(r.muted, true);
}

QTEST_GUILESS_MAIN(TestSyncRecords)
#include "tst_syncrecords.moc"
