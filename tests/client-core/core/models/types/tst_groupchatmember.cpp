/*
 * Pins the byte layout of a stored member list and checks how its reader treats damage. The two
 * helpers fix the stream version on both sides, so the bytes don't depend on the Qt in use. A
 * refused list must leave the output empty.
 */
#include "core/models/types/groupchatmember.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QtTest>

namespace {
QByteArray writeList(const QList<GroupChatMember>& members) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    groupchatmember::writeList(out, members);
    return bytes;
}

bool readList(const QByteArray& bytes, QList<GroupChatMember>& members) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    return groupchatmember::readList(in, members);
}

const QList<GroupChatMember> kMembers{{QByteArray("ab"), 3, QByteArray("d")},
                                      {QByteArray(32, 'h'), -1, QByteArray()}};
}  // namespace

class TestGroupChatMember : public QObject {
    Q_OBJECT
private slots:
    void knownBytes();
    void roleIsThirtyTwoBits();
    void damagedListsAreRefused();
};

void TestGroupChatMember::knownBytes() {
    const QByteArray bytes = writeList(kMembers.mid(0, 1));
    // Four bytes of count, then the member: length 2 and "ab", the role 3 in one byte, length 1
    // and "d".
    QCOMPARE(bytes.toHex(), QByteArray("00000001"
                                       "000000026162"
                                       "03"
                                       "0000000164"));
    QList<GroupChatMember> members;
    // The second member brings a negative role and a null byte array through the round trip.
    QVERIFY(readList(writeList(kMembers), members));
    QCOMPARE(members, kMembers);
}

void TestGroupChatMember::roleIsThirtyTwoBits() {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Streamed by itself the role takes four bytes, unlike the single byte inside a list.
        out << CoreApi::ChatMemberRole::PendingUser;
    }
    QCOMPARE(bytes.toHex(), QByteArray("00000003"));
    QDataStream in(bytes);
    CoreApi::ChatMemberRole role = CoreApi::ChatMemberRole::Admin;
    in >> role;
    QCOMPARE(role, CoreApi::ChatMemberRole::PendingUser);
}

void TestGroupChatMember::damagedListsAreRefused() {
    const QByteArray whole = writeList(kMembers);
    QList<GroupChatMember> members;
    for (int size = 0; size < whole.size(); ++size) {
        QVERIFY2(!readList(whole.left(size), members), qPrintable(QString::number(size)));
        QVERIFY(members.isEmpty());
    }
    // A count far beyond the bytes is refused before anything is reserved.
    QVERIFY(!readList(QByteArray::fromHex("7fffffff000000016103"), members));

    // The fixed seed repeats the same damage on every run.
    QRandomGenerator random(41);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = whole;
        for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
            damaged[random.bounded(damaged.size())] = char(random.bounded(256));
        }
        // members may still hold the previous round's list, so the empty check below also proves
        // that a refusal clears it.
        if (readList(damaged, members)) {
            // A member takes at least 9 bytes: two four-byte lengths and the role.
            QVERIFY(members.size() <= damaged.size() / 9);
        } else {
            QVERIFY(members.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestGroupChatMember)
#include "tst_groupchatmember.moc"
