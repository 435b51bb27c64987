// Chat queries of the chats facade over the real chats, messages and contacts models.

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

#include "chatsfacadetestsupport.h"

using chatsfacadetest::SendingRig;
using CoreApi::ChatMemberRole;

namespace {

// Beside the rig's own chats: the chat with oneself, a single chat with a person known by
// phone, and a group whose members' names test the display order.
struct QueriesRig {
    QueriesRig() : rig([this](SendingRig& r) { return addChats(r); }) {}

    qint64 named(SendingRig& r, const QString& login, const QString& name) {
        const qint64 id = r.contacts.addLogin(login);
        r.contacts.model->updateContactNameStrings(id, name, QString(), false);
        return id;
    }

    bool addChats(SendingRig& r) {
        ContactsModelInterface& contacts = *r.contacts.model;
        qint64 phoneId = 0;
        contacts.addNewContact({{CoreApi::CredentialType::Phone, QStringLiteral("+4915112345678")}},
                               true, phoneId);
        contacts.updateContactNameStrings(phoneId, QStringLiteral("Phoebe"), QString(), false);
        phonePeer = phoneId;
        zed = named(r, QStringLiteral("zed1"), QStringLiteral("Zed"));
        bob = named(r, QStringLiteral("bob1"), QStringLiteral("Bob"));
        annUpper = named(r, QStringLiteral("ann1"), QStringLiteral("Ann"));
        annLower = named(r, QStringLiteral("ann2"), QStringLiteral("ann"));
        sam1 = named(r, QStringLiteral("sam1"), QStringLiteral("Sam"));
        sam2 = named(r, QStringLiteral("sam2"), QStringLiteral("Sam"));

        ChatsLocalStorageInterface::ChatInfo info;
        info.idOnServer = 701;
        info.chatName = QStringLiteral("Team");
        info.chatAvatar = QByteArrayLiteral("team avatar");
        ChatsLocalStorageInterface::ChatInfo samsInfo;
        samsInfo.idOnServer = 702;
        samsInfo.chatName = QStringLiteral("Sams");
        using M = ChatsLocalStorageInterface::MemberInfo;
        // Only chats the server knows (or local ones) make the list.
        return r.chatsStorage->addNewSingleChat(r.me, privateChat) &&
               r.chatsStorage->updateChatIdOnServer(privateChat, 801) &&
               r.chatsStorage->addNewSingleChat(phonePeer, phoneChat) &&
               r.chatsStorage->updateChatIdOnServer(phoneChat, 802) &&
               r.chatsStorage->addNewGroupChat(info, &team) &&
               r.chatsStorage->addMembersToChat(
                   team,
                   {M{zed, ChatMemberRole::Admin, QString()},
                    M{bob, ChatMemberRole::Admin, QString()}, M{annUpper, ChatMemberRole::User, {}},
                    M{annLower, ChatMemberRole::User, {}}, M{r.me, ChatMemberRole::User, {}}}) &&
               r.chatsStorage->addNewGroupChat(samsInfo, &sams) &&
               r.chatsStorage->addMembersToChat(
                   sams, {M{sam1, ChatMemberRole::User, {}}, M{sam2, ChatMemberRole::User, {}}});
    }

    CoreApi::ChatsController& facade() { return *rig.controller; }

    qint64 privateChat = 0;
    qint64 phoneChat = 0;
    qint64 team = 0;
    qint64 sams = 0;
    qint64 phonePeer = 0;
    qint64 zed = 0;
    qint64 bob = 0;
    qint64 annUpper = 0;
    qint64 annLower = 0;
    qint64 sam1 = 0;
    qint64 sam2 = 0;
    SendingRig rig;
};

enum class Target { Private, Single, PhoneSingle, Group, Team };

QList<qint64> ids(QueriesRig& q, const QList<Target>& targets) {
    QList<qint64> out;
    for (Target t : targets) {
        switch (t) {
            case Target::Private:
                out << q.privateChat;
                break;
            case Target::Single:
                out << q.rig.single;
                break;
            case Target::PhoneSingle:
                out << q.phoneChat;
                break;
            case Target::Group:
                out << q.rig.group;
                break;
            case Target::Team:
                out << q.team;
                break;
        }
    }
    return out;
}

QList<qint64> sorted(QList<qint64> list) {
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Target>)

class TstChatsQueries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filterKeepsMatchingChats_data();
    void filterKeepsMatchingChats();
    void filterKeepsListOrder();
    void namesAvatarsAndColours();
    void membersInDisplayOrder();
    void suggestionsForMentions_data();
    void suggestionsForMentions();
    void rolesOfMembersAndOutsiders();
    void unknownPeer();
    void gettersOfUnknownChats();
    void settersReachTheModel();
    void peerEventsReachTheirSingleChat();
    void activityGoesToTheSingleChatsPeerOnly();
};

void TstChatsQueries::initTestCase() {
    qRegisterMetaType<CoreApi::ChatActivity>();
    qRegisterMetaType<CoreApi::ChatDraftV2>();
}

void TstChatsQueries::filterKeepsMatchingChats_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("privateChatName");
    QTest::addColumn<QList<Target>>("kept");
    const QString standard = QStringLiteral("Private messages");
    QTest::newRow("private chat by its label")
        << "PRIV" << standard << QList<Target>{Target::Private};
    QTest::newRow("private chat by its label, lower case")
        << "priv" << standard << QList<Target>{Target::Private};
    QTest::newRow("private chat by a label of the caller")
        << "notes"
        << "My notes" << QList<Target>{Target::Private};
    QTest::newRow("peer's phone number")
        << "5112345" << standard << QList<Target>{Target::PhoneSingle};
    QTest::newRow("peer's name") << "PHOE" << standard << QList<Target>{Target::PhoneSingle};
    QTest::newRow("peer's name, whole") << "Peer" << standard << QList<Target>{Target::Single};
    QTest::newRow("group name") << "tEaM" << standard << QList<Target>{Target::Team};
    QTest::newRow("nothing") << "xyzzy" << standard << QList<Target>{};
}

void TstChatsQueries::filterKeepsMatchingChats() {
    QFETCH(QString, filter);
    QFETCH(QString, privateChatName);
    QFETCH(QList<Target>, kept);
    QueriesRig q;
    QVERIFY(q.rig.ready);
    const QList<qint64> found = privateChatName == QLatin1String("Private messages")
                                    ? q.facade().getChatsListFiltered(filter)
                                    : q.facade().getChatsListFiltered2(filter, privateChatName);
    QCOMPARE(sorted(found), sorted(ids(q, kept)));
}

void TstChatsQueries::filterKeepsListOrder() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    const QList<qint64> all = q.facade().getChatsList();
    QVERIFY(all.contains(q.team) && all.contains(q.privateChat));
    QCOMPARE(q.facade().getChatsListFiltered(QString()), all);
    // Every rig group is called "group"; each chat comes once, in list order.
    QList<qint64> groups;
    for (qint64 id : all) {
        if (id == q.rig.group || id == q.rig.otherGroup || id == q.rig.excludedGroup) {
            groups << id;
        }
    }
    QCOMPARE(q.facade().getChatsListFiltered(QStringLiteral("GROUP")), groups);
}

void TstChatsQueries::namesAvatarsAndColours() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    ContactsModelInterface& contacts = *q.rig.contacts.model;

    QCOMPARE(f.getChatName(q.team).result, 0);
    QCOMPARE(f.getChatName(q.team).value, QStringLiteral("Team"));
    QString peerName;
    QCOMPARE(contacts.getContactDisplayName(q.phonePeer, peerName), 0);
    QCOMPARE(f.getChatName(q.phoneChat).value, peerName);
    QCOMPARE(f.getChatName(9999).result, 1);
    QVERIFY(f.getChatName(9999).value.isEmpty());

    // Group avatars are the chat's, single ones the peer's.
    QCOMPARE(f.getChatSmallAvatarV2(q.team).result, 0);
    QCOMPARE(f.getChatSmallAvatarV2(q.team).value, QByteArrayLiteral("team avatar"));
    QCOMPARE(f.isChatSmallAvatarEmpty(q.phoneChat).result, 0);
    QCOMPARE(f.isChatSmallAvatarEmpty(q.phoneChat).value, true);
    QCOMPARE(
        contacts.updateContactSmallAvatar(q.phonePeer, QByteArrayLiteral("small"), false, false),
        0);
    QCOMPARE(f.getChatSmallAvatarV2(q.phoneChat).value, QByteArrayLiteral("small"));
    QCOMPARE(f.isChatSmallAvatarEmpty(q.phoneChat).value, false);
    // Only the small avatar is at hand: it stands in for the big one.
    const CoreApi::ByteArrayResult big = f.getChatBigAvatarV2(q.phoneChat);
    QCOMPARE(big.result, 0);
    QCOMPARE(big.value, QByteArrayLiteral("small"));
    QCOMPARE(f.getChatBigAvatarV2(9999).result, 1);
    QCOMPARE(f.isChatSmallAvatarEmpty(9999).result, 1);

    QCOMPARE(f.getChatColorId(q.team).result, 0);
    QCOMPARE(f.getChatColorId(q.team).value, qint64(701));
    qint64 colour = -1;
    QCOMPARE(contacts.getContactColorId(q.phonePeer, colour), 0);
    QCOMPARE(f.getChatColorId(q.phoneChat).result, 0);
    QCOMPARE(f.getChatColorId(q.phoneChat).value, colour);
    QCOMPARE(f.getChatColorId(9999).result, 1);
    QCOMPARE(f.getChatColorId(9999).value, qint64(0));
}

void TstChatsQueries::membersInDisplayOrder() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();

    // Administrators first; then names by code unit, so upper case before lower.
    CoreApi::Int64ListResult members = f.getChatMembersList(q.team);
    QCOMPARE(members.result, 0);
    QCOMPARE(members.value, (QList<qint64>{q.bob, q.zed, q.annUpper, q.annLower, q.rig.me}));

    // Equal names follow their credential hashes.
    QByteArray hash1;
    QByteArray hash2;
    q.rig.contacts.model->getContactHash(q.sam1, hash1);
    q.rig.contacts.model->getContactHash(q.sam2, hash2);
    QVERIFY(!hash1.isEmpty() && hash1 != hash2);
    const QList<qint64> byHash =
        hash1 < hash2 ? QList<qint64>{q.sam1, q.sam2} : QList<qint64>{q.sam2, q.sam1};
    QCOMPARE(f.getChatMembersList(q.sams).value, byHash);

    // A single chat shows the peer only; the chat with oneself keeps the user.
    QCOMPARE(f.getChatMembersList(q.rig.single).value, QList<qint64>{q.rig.peer});
    QCOMPARE(f.getChatMembersList(q.privateChat).value, QList<qint64>{q.rig.me});
    QCOMPARE(f.getChatMembersList(9999).result, 1);
    QVERIFY(f.getChatMembersList(9999).value.isEmpty());
}

void TstChatsQueries::suggestionsForMentions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("everyone, the user included")
        << QString() << QStringList{"Ann", "Bob", "Zed", "ann", "me"};
    QTest::newRow("part of a name in another case") << "AN" << QStringList{"Ann", "ann"};
    QTest::newRow("no one") << "q" << QStringList{};
}

void TstChatsQueries::suggestionsForMentions() {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QueriesRig q;
    QVERIFY(q.rig.ready);
    const CoreApi::Int64ListResult found = q.facade().getChatSuggestedContacts(q.team, text);
    QCOMPARE(found.result, 0);
    QStringList foundNames;
    for (qint64 id : found.value) {
        QString name;
        q.rig.contacts.model->getContactName(id, name);
        foundNames << name;
    }
    QCOMPARE(foundNames, names);
    QCOMPARE(q.facade().getChatSuggestedContacts(9999, text).result, 1);
}

void TstChatsQueries::rolesOfMembersAndOutsiders() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    QCOMPARE(f.getChatMemberRoleInChat(q.team, q.zed).result, 0);
    QCOMPARE(f.getChatMemberRoleInChat(q.team, q.zed).value, ChatMemberRole::Admin);
    // Someone outside the chat is reported as excluded, not as a failure.
    QCOMPARE(f.getChatMemberRoleInChat(q.team, q.rig.peer).result, 0);
    QCOMPARE(f.getChatMemberRoleInChat(q.team, q.rig.peer).value, ChatMemberRole::Excluded);
    QCOMPARE(f.getChatMemberInfo(q.team, q.rig.peer).result, 0);
    QCOMPARE(f.getChatMemberInfo(q.team, q.rig.peer).value.role, ChatMemberRole::Excluded);
    QCOMPARE(f.getChatMemberInfo(q.team, q.annLower).value.role, ChatMemberRole::User);
    QCOMPARE(f.getChatMemberRoleInChat(9999, q.zed).result, 1);
    QCOMPARE(f.getChatMemberInfo(9999, q.zed).result, 1);
}

void TstChatsQueries::unknownPeer() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    ContactsModelInterface& contacts = *q.rig.contacts.model;
    QCOMPARE(f.isSingleChatWithUnknownContact(q.rig.single).result, 0);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.rig.single).value, false);

    QCOMPARE(contacts.updateContactHidden(q.rig.peer, true, true), 0);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.rig.single).value, true);
    QCOMPARE(contacts.updateContactBlocked(q.rig.peer, true, true), 0);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.rig.single).result, 0);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.rig.single).value, false);

    QCOMPARE(f.isSingleChatWithUnknownContact(q.privateChat).result, 0);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.privateChat).value, false);
    QCOMPARE(f.isSingleChatWithUnknownContact(q.team).result, 1);
    QCOMPARE(f.isSingleChatWithUnknownContact(9999).result, 1);
}

void TstChatsQueries::gettersOfUnknownChats() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    const qint64 unknown = 9999;
    QCOMPARE(f.getChatUnreadMessageCount(unknown).result, 1);
    QCOMPARE(f.getChatUnreadMentionCount(unknown).value, 0);
    QCOMPARE(f.getChatMissedCallsCount(unknown).result, 1);
    QCOMPARE(f.getChatType(unknown).result, 1);
    const CoreApi::ChatTypeResultV2 typeV2 = f.getChatTypeV2(unknown);
    QCOMPARE(typeV2.result, 1);
    QVERIFY(typeV2.properties == CoreApi::ChatTypeProperties());
    QVERIFY(f.getChatCreationDate(unknown).value.isNull());
    const CoreApi::ChatDraftV2Result draft = f.getChatDraftV2Struct(unknown);
    QCOMPARE(draft.result, 1);
    QVERIFY(draft.value.text.isEmpty() && draft.value.textEntities.isEmpty());
    QCOMPARE(draft.value.replyId, qint64(0));
    QCOMPARE(f.getChatMuted(unknown).result, 1);
    QCOMPARE(f.getChatIdOnServer(unknown).value, qint64(0));
    QCOMPARE(f.getChatId(123456).result, 1);
    QCOMPARE(f.getChatReferrerUrl(unknown).result, 1);
    QCOMPARE(f.getChatJoined(unknown).value, false);
    QCOMPARE(f.getChatLastMessageId(unknown).result, 1);
    QCOMPARE(f.isChatPrivate(unknown), false);

    // And the known ones.
    QCOMPARE(f.getChatType(q.privateChat).value, CoreApi::ChatType::Private);
    QVERIFY(f.isChatPrivate(q.privateChat));
    QVERIFY(!f.isChatPrivate(q.rig.single));
    QCOMPARE(f.getChatTypeV2(q.team).value, CoreApi::ChatType::Group);
    QCOMPARE(f.getChatIdOnServer(q.rig.group).value, qint64(601));
    QCOMPARE(f.getChatId(601).value, q.rig.group);
    QCOMPARE(f.getChatJoined(q.team).result, 0);
    QCOMPARE(f.getChatJoined(q.team).value, true);
    const qint64 sent = q.rig.sent(q.team, QStringLiteral("last"));
    QCOMPARE(f.getChatLastMessageId(q.team).result, 0);
    QCOMPARE(f.getChatLastMessageId(q.team).value, sent);

    // Payments are not offered.
    QCOMPARE(f.getPaymentTransactionInfo(sent).result, 1);
    QCOMPARE(f.getPaymentInvoiceInfo(sent).result, 1);
    QCOMPARE(f.addNewPaymentTransaction(q.team, {}).result, 1);
    QCOMPARE(f.addNewPaymentInvoice(q.team, {}).value, false);
}

void TstChatsQueries::settersReachTheModel() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    QSignalSpy drafts(&f, &CoreApi::ChatsGeneratedInterface::callbackChatDraftChanged);
    QSignalSpy mutes(&f, &CoreApi::ChatsGeneratedInterface::callbackChatMuteChanged);

    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("draft");
    draft.type = 1;
    draft.replyId = 7;
    draft.textEntities = QByteArrayLiteral("[]");
    QVERIFY(f.updateChatDraftV2Struct(q.team, draft));
    QCOMPARE(drafts.count(), 1);
    QCOMPARE(f.getChatDraftV2Struct(q.team).value.text, QStringLiteral("draft"));
    QCOMPARE(f.getChatDraftV2Struct(q.team).value.replyId, qint64(7));
    QVERIFY(f.clearChatDraft(q.team));
    const CoreApi::ChatDraftV2 cleared = f.getChatDraftV2Struct(q.team).value;
    QVERIFY(cleared.text.isEmpty() && cleared.textEntities.isEmpty());
    QCOMPARE(cleared.type, 0);
    QCOMPARE(cleared.replyId, qint64(0));
    QVERIFY(!f.updateChatDraftV2Struct(9999, draft));
    QVERIFY(!f.clearChatDraft(9999));

    QVERIFY(f.setChatMuted(q.team, true));
    QTRY_COMPARE(mutes.count(), 1);
    QCOMPARE(mutes.at(0).at(0).toLongLong(), q.team);
    QCOMPARE(f.getChatMuted(q.team).value, true);
    f.setChatMuted(q.privateChat, true);
    QCOMPARE(f.getChatMuted(q.privateChat).result, 0);
    QCOMPARE(f.getChatMuted(q.privateChat).value, false);
    QVERIFY(!f.setChatMuted(9999, true));

    QVERIFY(f.updateChatMissedCallsCount(q.rig.single, 3));
    QCOMPARE(f.getChatMissedCallsCount(q.rig.single).value, 3);
    QVERIFY(!f.updateChatMissedCallsCount(9999, 3));
    QVERIFY(f.updateChatSenderDisplayName(q.team, QStringLiteral("Me at work")));
    QVERIFY(!f.updateChatSenderDisplayName(9999, QStringLiteral("x")));
}

void TstChatsQueries::peerEventsReachTheirSingleChat() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    ContactsModelInterface& contacts = *q.rig.contacts.model;
    QSignalSpy activity(&f, &CoreApi::ChatsGeneratedInterface::callbackChatActivityStatusChanged);
    QSignalSpy names(&f, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatName);
    QSignalSpy avatars(&f, &CoreApi::ChatsGeneratedInterface::callbackUpdateChatAvatar);

    emit contacts.callbackUserActivityReceived(q.rig.peer, CoreApi::ChatActivity(3));
    QCOMPARE(activity.count(), 1);
    QCOMPARE(activity.at(0).at(0).toLongLong(), q.rig.single);
    QCOMPARE(activity.at(0).at(1).toLongLong(), q.rig.peer);
    QCOMPARE(activity.at(0).at(2).value<CoreApi::ChatActivity>(), CoreApi::ChatActivity(3));
    // Someone without a single chat: nothing to show it in.
    emit contacts.callbackUserActivityReceived(q.zed, CoreApi::ChatActivity(3));
    QCOMPARE(activity.count(), 1);

    emit contacts.callbackContactChanged(q.rig.peer, CoreApi::ContactChangedField::NameOrCompany);
    emit contacts.callbackContactChanged(q.rig.peer, CoreApi::ContactChangedField::Avatar);
    emit contacts.callbackContactChanged(q.rig.peer, CoreApi::ContactChangedField::Blocked);
    emit contacts.callbackContactChanged(q.zed, CoreApi::ContactChangedField::NameOrCompany);
    QCOMPARE(names.count(), 1);
    QCOMPARE(names.at(0).at(0).toLongLong(), q.rig.single);
    QCOMPARE(avatars.count(), 1);
    QCOMPARE(avatars.at(0).at(0).toLongLong(), q.rig.single);

    // A real rename through the contacts model reaches the chat's name.
    QCOMPARE(
        contacts.updateContactNameStrings(q.rig.peer, QStringLiteral("Petra"), QString(), true), 0);
    QTRY_VERIFY(names.count() >= 2);
    QCOMPARE(f.getChatName(q.rig.single).value, QStringLiteral("Petra"));
}

QTEST_GUILESS_MAIN(TstChatsQueries)
// A single chat's activity goes to its peer through the contacts model; groups go through the
// chats model, private chats and unknown chats send nothing.
void TstChatsQueries::activityGoesToTheSingleChatsPeerOnly() {
    QueriesRig q;
    QVERIFY(q.rig.ready);
    CoreApi::ChatsController& f = q.facade();
    auto& api = *q.rig.contacts.api;
    api.clear();
    f.sendChatActivityStatus(q.rig.single, CoreApi::ChatActivity(1));
    QCOMPARE(api.count("activity"), 1);
    QCOMPARE(api.calls("activity").first().hash, contactstest::hashOf(QStringLiteral("peer")));
    QCOMPARE(api.calls("activity").first().number, quint64(1));
    f.sendChatActivityStatus(q.team, CoreApi::ChatActivity(1));
    f.sendChatActivityStatus(q.privateChat, CoreApi::ChatActivity(1));
    f.sendChatActivityStatus(9999, CoreApi::ChatActivity(1));
    QCOMPARE(api.count("activity"), 1);
}

#include "tst_chatsqueries.moc"
