/*
 * Reads and writes chats, their members and the values kept per chat. Simple writes pass their
 * values through execKept, which fetches the slot's kept statement, binds, runs and finishes it;
 * reads and inserts that need the new id handle the query themselves and finish it last. Writes
 * that belong together, such as a single chat and its member, share one transaction and are rolled
 * back on the first failure. The rarer operations on times, first messages and service messages
 * use local queries instead. Lists stored in one column are packed and unpacked by the helpers at
 * the top.
 */
#include <QDataStream>
#include <QIODevice>
#include <QSqlQuery>
#include <QSqlRecord>

#include "chatslocalstorage.h"
#include "core/utils/boundedstream.h"

namespace {

// Lists kept in one column are QDataStream version 16, big-endian.
constexpr int kListStreamVersion = 16;

// Bit 0 of Chats.options.
constexpr qint64 kMutedOption = 1;

// The property flags that mark a single chat and a chat with oneself.
constexpr std::size_t kSingleChatFlag = 9;
// Both constants are positions in properties.flags, not bit masks.
constexpr std::size_t kOwnChatFlag = 10;

// A null string binds NULL, which a NOT NULL text column (draft after an old migration)
// refuses and which a DEFAULT '' column would not hold.
QString text(const QString& value) {
    // An empty string that is not null passes unchanged; only a null one is replaced.
    return value.isNull() ? QStringLiteral("") : value;
}

// Writes a 4-byte count followed by 8 bytes per id: two ids take 20 bytes, and an empty list still
// takes 4.
QByteArray encodeMentionIds(const QList<qint64>& ids) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must match the version set in decodeMentionIds, or stored values could be read differently.
    stream.setVersion(kListStreamVersion);
    stream << qint32(ids.size());
    for (qint64 id : ids) {
        stream << id;
    }
    return bytes;
}

// A value that ends early, or a negative count, is an empty list.
QList<qint64> decodeMentionIds(const QByteArray& bytes) {
    QList<qint64> ids;
    // NULL and the column default '' both arrive as empty bytes and mean no mentions.
    if (bytes.isEmpty()) {
        return ids;
    }
    QDataStream stream(bytes);
    stream.setVersion(kListStreamVersion);
    // A negative count cannot fit in the bytes left, so it fails like a short value.
    nuvaro::stream::readList(stream, ids);
    return ids;
}

// Writes a 4-byte count, then for each pair the 4-byte number, a 4-byte length and the bytes. One
// certificate of 3 bytes takes 4 + 4 + 4 + 3 = 15 bytes.
QByteArray encodeCertificates(const QList<QPair<quint32, QByteArray>>& certificates) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kListStreamVersion);
    stream << qint32(certificates.size());
    for (const auto& certificate : certificates) {
        stream << certificate.first << certificate.second;
    }
    return bytes;
}

QList<QPair<quint32, QByteArray>> decodeCertificates(const QByteArray& bytes) {
    QList<QPair<quint32, QByteArray>> certificates;
    // A chat whose knownCertificates was never written holds NULL and gives an empty list here.
    if (bytes.isEmpty()) {
        return certificates;
    }
    QDataStream stream(bytes);
    stream.setVersion(kListStreamVersion);
    nuvaro::stream::readList(stream, certificates);
    return certificates;
}

// The fallback for a missing modification time. It equals the column default 0, so callers get a
// valid date instead of a null one.
QDateTime utcEpoch() {
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

}  // namespace

// A statement that could not be prepared arrives as null and gives false. True means that the
// statement ran, not that a row matched: an UPDATE for an unknown chat id succeeds too. The query
// is finished on return, so use this only where no result or new id is read afterwards.
bool ChatsLocalStorage::execKept(Statement slot, const QString& sql,
                                 const QVector<Binding>& values) {
    return execBound(statement(slot, sql), values);
}

// Creating chats

bool ChatsLocalStorage::addNewGroupChat(const ChatInfo& info, qint64* chatId) {
    // Binds by hand instead of using execKept because the new id has to be read before the query
    // is finished. This is a single insert without members, so it opens no transaction.
    QSqlQuery* query = statement(
        Statement::AddNewGroupChat,
        QStringLiteral("INSERT INTO Chats(idOnServer, chatName, chatAvatar, type, properties, "
                       "parentUrl, referrer, hidden, temporary) VALUES(:idOnServer, :chatName, "
                       ":chatAvatar, :type, :properties, :parentUrl, :referrer, :hidden, "
                       ":temporary)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":idOnServer"), info.idOnServer);
    // A null name becomes '', while the avatar is bound as it is, since its column has no default
    // and accepts NULL.
    query->bindValue(QStringLiteral(":chatName"), text(info.chatName));
    query->bindValue(QStringLiteral(":chatAvatar"), info.chatAvatar);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(info.type));
    query->bindValue(QStringLiteral(":properties"), packChatPropertiesIntoBits(info.properties));
    query->bindValue(QStringLiteral(":parentUrl"), text(info.parentUrl));
    query->bindValue(QStringLiteral(":referrer"), text(info.referrer));
    query->bindValue(QStringLiteral(":hidden"), info.hidden);
    query->bindValue(QStringLiteral(":temporary"), info.temporary);
    const bool ok = exec(*query, false);
    // Callers that don't need the id pass a null pointer. After a failed insert the target keeps
    // its old value.
    if (ok && chatId) {
        *chatId = query->lastInsertId().toLongLong();
    }
    // Has to follow lastInsertId, which gives nothing once the query is inactive.
    query->finish();
    return ok;
}

// The caller chooses the id, for instance one obtained from reserveNextChatId; an id already in
// use fails on the primary key. Columns not named here, such as parentUrl, hidden and temporary,
// get their defaults.
bool ChatsLocalStorage::addNewGroupChatWithId(CoreApi::ChatType type, qint64 idOnServer,
                                              const QString& chatName, const QByteArray& chatAvatar,
                                              const CoreApi::ChatTypeProperties& properties,
                                              qint64 id) {
    return execKept(Statement::AddNewGroupChatWithId,
                    QStringLiteral("INSERT INTO Chats(id, idOnServer, chatName, chatAvatar, type, "
                                   "properties) VALUES(:id, :idOnServer, :chatName, :chatAvatar, "
                                   ":type, :properties)"),
                    {{QStringLiteral(":id"), id},
                     {QStringLiteral(":idOnServer"), idOnServer},
                     {QStringLiteral(":chatName"), text(chatName)},
                     {QStringLiteral(":chatAvatar"), chatAvatar},
                     {QStringLiteral(":type"), static_cast<int>(type)},
                     {QStringLiteral(":properties"), packChatPropertiesIntoBits(properties)}});
}

// Inserts the chat and its one member in one transaction, so no single chat is left behind without
// its contact. The chat starts with the default idOnServer of 0, which updateChatIdOnServer can
// replace later.
bool ChatsLocalStorage::addNewSingleChat(qint64 contactId, qint64& chatId) {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery* query = statement(Statement::AddNewSingleChat,
                                 QStringLiteral("INSERT INTO Chats(type) VALUES(:type)"));
    // From here on each early return has to roll back first, or the transaction would stay open.
    if (!query) {
        rollbackTransaction();
        return false;
    }
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::ChatType::Single));
    if (!exec(*query, false)) {
        query->finish();
        rollbackTransaction();
        return false;
    }
    // Assigned before the member is added, because the member row needs it. The caller may use
    // chatId only when the result is true: a later failure removes the row but leaves the number.
    chatId = query->lastInsertId().toLongLong();
    query->finish();

    MemberInfo member;
    member.contactId = contactId;
    member.role = CoreApi::ChatMemberRole::User;
    // Uses the variant without a transaction, since the one opened above already covers the
    // insert.
    if (!addMembersToChatNoTransaction(chatId, {member})) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Works like addNewSingleChat, but with an id and properties supplied by the caller.
bool ChatsLocalStorage::addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                               const CoreApi::ChatTypeProperties& properties) {
    // Checked before the transaction opens, so a chat that is not marked as single is refused with
    // nothing to undo.
    if (!properties.flags[kSingleChatFlag]) {
        return false;
    }
    if (!beginTransaction()) {
        return false;
    }
    // Flag 10 picks the type: flags 9 and 10 together give Private, flag 9 alone gives Single.
    const CoreApi::ChatType type =
        properties.flags[kOwnChatFlag] ? CoreApi::ChatType::Private : CoreApi::ChatType::Single;
    if (!execKept(Statement::AddNewSingleChatWithId,
                  QStringLiteral("INSERT INTO Chats(id, idOnServer, type, properties) VALUES(:id, "
                                 ":idOnServer, :type, :properties)"),
                  {{QStringLiteral(":id"), id},
                   {QStringLiteral(":idOnServer"), idOnServer},
                   {QStringLiteral(":type"), static_cast<int>(type)},
                   {QStringLiteral(":properties"), packChatPropertiesIntoBits(properties)}})) {
        rollbackTransaction();
        return false;
    }
    MemberInfo member;
    member.contactId = contactId;
    member.role = CoreApi::ChatMemberRole::User;
    if (!addMembersToChatNoTransaction(id, {member})) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Takes the next id by advancing SQLite's own counter, so a later automatic insert goes past it.
// Right after seeding the counter is 1: this returns 2 and stores 2, and the next automatic insert
// gets 3. The read and the write are two statements, which relies on callers staying on the
// storage's thread.
bool ChatsLocalStorage::reserveNextChatId(qint64& id) {
    QSqlQuery* select =
        statement(Statement::ReserveNextChatIdSelect,
                  QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Chats'"));
    if (!select) {
        return false;
    }
    // Without a counter row there is nothing to advance and the call fails; seedChatIds puts that
    // row in place.
    if (!exec(*select, false) || !select->next()) {
        select->finish();
        return false;
    }
    const qint64 next = select->value(0).toLongLong() + 1;
    // Closes the read cursor on sqlite_sequence before the same table is updated. The value has
    // been copied by then.
    select->finish();
    if (!execKept(Statement::ReserveNextChatIdUpdate,
                  QStringLiteral("UPDATE sqlite_sequence SET seq = :seq WHERE name = 'Chats'"),
                  {{QStringLiteral(":seq"), next}})) {
        return false;
    }
    // Set only after the counter was stored, so a failed call hands out no id.
    id = next;
    return true;
}

// Single properties of a chat

bool ChatsLocalStorage::deleteChat(qint64 chatId) {
    // Deletes only the row in Chats. The chat's ChatUsers rows follow through ON DELETE CASCADE,
    // which SQLite applies only on connections with foreign keys enabled.
    return execKept(Statement::DeleteChat, QStringLiteral("DELETE FROM Chats WHERE id = :id"),
                    {{QStringLiteral(":id"), chatId}});
}

// A null name is stored as ''.
bool ChatsLocalStorage::updateChatName(qint64 chatId, const QString& name) {
    return execKept(Statement::UpdateChatName,
                    QStringLiteral("UPDATE Chats SET chatName = :chatName WHERE id = :id"),
                    {{QStringLiteral(":chatName"), text(name)}, {QStringLiteral(":id"), chatId}});
}

// A separate column and slot from the big avatar, so replacing one leaves the other as it was.
bool ChatsLocalStorage::updateChatSmallAvatar(qint64 chatId, const QByteArray& avatar) {
    return execKept(Statement::UpdateChatSmallAvatar,
                    QStringLiteral("UPDATE Chats SET chatAvatar = :chatAvatar WHERE id = :id"),
                    {{QStringLiteral(":chatAvatar"), avatar}, {QStringLiteral(":id"), chatId}});
}

bool ChatsLocalStorage::updateChatBigAvatar(qint64 chatId, const QByteArray& avatar) {
    return execKept(Statement::UpdateChatBigAvatar,
                    QStringLiteral("UPDATE Chats SET chatBigAvatar=:chatBigAvatar WHERE id=:id"),
                    {{QStringLiteral(":chatBigAvatar"), avatar}, {QStringLiteral(":id"), chatId}});
}

bool ChatsLocalStorage::updateSenderDisplayName(qint64 chatId, const QString& name) {
    return execKept(
        Statement::UpdateSenderDisplayName,
        QStringLiteral("UPDATE Chats SET senderDisplayName = :senderDisplayName WHERE id = :id"),
        {{QStringLiteral(":senderDisplayName"), text(name)}, {QStringLiteral(":id"), chatId}});
}

// Writes the four draft columns in one statement, so text, entities, reply id and type stay
// consistent with each other. Clearing a draft means passing an empty one, as no column keeps its
// earlier value.
bool ChatsLocalStorage::updateChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) {
    return execKept(Statement::UpdateChatDraftV2,
                    QStringLiteral("UPDATE Chats SET draft = :draft, draftTextEntities = "
                                   ":draftTextEntities, draftReplyId = :draftReplyId, draftType = "
                                   ":draftType WHERE id = :id"),
                    {{QStringLiteral(":draft"), text(draft.text)},
                     {QStringLiteral(":draftTextEntities"), draft.textEntities},
                     {QStringLiteral(":draftReplyId"), draft.replyId},
                     {QStringLiteral(":draftType"), static_cast<int>(draft.type)},
                     {QStringLiteral(":id"), chatId}});
}

// options is a bit field, so each statement changes bit 0 and keeps the rest: 4 becomes 5 when
// muted, and 5 becomes 4 when unmuted. The 1 in the SQL is the same bit as kMutedOption, which
// getChatsList tests; change them together. The two SQL texts need two slots.
bool ChatsLocalStorage::updateChatMuted(qint64 chatId, bool muted) {
    if (muted) {
        return execKept(Statement::SetChatMuted,
                        QStringLiteral("UPDATE Chats SET options=options | 1 WHERE id = :id"),
                        {{QStringLiteral(":id"), chatId}});
    }
    return execKept(Statement::ClearChatMuted,
                    QStringLiteral("UPDATE Chats SET options=options & ~1 WHERE id = :id"),
                    {{QStringLiteral(":id"), chatId}});
}

// A chat marked temporary is deleted by the next getChatsList call with purge set, even if it has
// members.
bool ChatsLocalStorage::updateChatTemporary(qint64 chatId, bool temporary) {
    return execKept(Statement::UpdateChatTemporary,
                    QStringLiteral("UPDATE Chats SET temporary = :temporary WHERE id = :id"),
                    {{QStringLiteral(":temporary"), temporary}, {QStringLiteral(":id"), chatId}});
}

// Stores the total as given; it is not added to the old count.
bool ChatsLocalStorage::updateUnreadMessagesCount(qint64 chatId, int count) {
    return execKept(
        Statement::UpdateUnreadMessagesCount,
        QStringLiteral(
            "UPDATE Chats SET unreadMessagesCount = :unreadMessagesCount WHERE id = :id"),
        {{QStringLiteral(":unreadMessagesCount"), count}, {QStringLiteral(":id"), chatId}});
}

// Count and ids are written together but not compared, so count may differ from the number of ids.
// The new list replaces the stored one.
bool ChatsLocalStorage::updateUnreadMentionsCount(qint64 chatId, int count,
                                                  QList<qint64> messageIds) {
    return execKept(Statement::UpdateUnreadMentionsCount,
                    QStringLiteral("UPDATE Chats SET unreadMentionsCount = :unreadMentionsCount, "
                                   "unreadMentionMessageIds = :unreadMentionMessageIds WHERE id = "
                                   ":id"),
                    {{QStringLiteral(":unreadMentionsCount"), count},
                     {QStringLiteral(":unreadMentionMessageIds"), encodeMentionIds(messageIds)},
                     {QStringLiteral(":id"), chatId}});
}

// Like the unread count, this is a total that replaces the old one, so passing 0 resets it.
bool ChatsLocalStorage::updateMissedCallsCount(qint64 chatId, int count) {
    return execKept(
        Statement::UpdateMissedCallsCount,
        QStringLiteral("UPDATE Chats SET missedCallsCount = :missedCallsCount WHERE id = :id"),
        {{QStringLiteral(":missedCallsCount"), count}, {QStringLiteral(":id"), chatId}});
}

// Stores the id without comparing it with the old one, so a smaller id also replaces a larger one.
bool ChatsLocalStorage::setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) {
    return execKept(Statement::SetChatLastReadMessage,
                    QStringLiteral("UPDATE Chats SET lastReadServerMessageId = "
                                   ":lastReadServerMessageId WHERE id = :id"),
                    {{QStringLiteral(":lastReadServerMessageId"), serverMessageId},
                     {QStringLiteral(":id"), chatId}});
}

// The id written here is the one by which updateChatsFirstMessages finds a chat.
bool ChatsLocalStorage::updateChatIdOnServer(qint64 chatId, qint64 idOnServer) {
    return execKept(Statement::UpdateChatIdOnServer,
                    QStringLiteral("UPDATE Chats SET idOnServer = :idOnServer WHERE id = :id"),
                    {{QStringLiteral(":idOnServer"), idOnServer}, {QStringLiteral(":id"), chatId}});
}

// Members

bool ChatsLocalStorage::addMembersToChatNoTransaction(qint64 chatId,
                                                      const QList<MemberInfo>& members) {
    // Runs the same kept statement once per member. A contact already in the chat violates
    // UNIQUE(chatId,contactId) and ends the loop, while the rows inserted before it stay until the
    // caller rolls back. An empty list is a success.
    for (const MemberInfo& member : members) {
        if (!execKept(Statement::AddMember,
                      QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role, description) "
                                     "VALUES(:chatId, :contactId, :role, :description)"),
                      {{QStringLiteral(":chatId"), chatId},
                       {QStringLiteral(":contactId"), member.contactId},
                       {QStringLiteral(":role"), static_cast<int>(member.role)},
                       {QStringLiteral(":description"), text(member.description)}})) {
            return false;
        }
    }
    return true;
}

// Adds either the whole list or nothing: if the second of three members is a duplicate, the first
// one is undone as well.
bool ChatsLocalStorage::addMembersToChat(qint64 chatId, const QList<MemberInfo>& members) {
    if (!beginTransaction()) {
        return false;
    }
    if (!addMembersToChatNoTransaction(chatId, members)) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// All removals share one transaction. A contact that is not a member matches no row and does not
// count as a failure, so the result is false only when a statement or the transaction itself
// fails.
bool ChatsLocalStorage::removeMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) {
    if (!beginTransaction()) {
        return false;
    }
    for (qint64 contactId : contactIds) {
        if (!execKept(
                Statement::RemoveMember,
                QStringLiteral("DELETE FROM ChatUsers WHERE chatId = :chatId AND contactId "
                               "= :contactId"),
                {{QStringLiteral(":chatId"), chatId}, {QStringLiteral(":contactId"), contactId}})) {
            rollbackTransaction();
            return false;
        }
    }
    return commitTransaction();
}

// A single DELETE is atomic by itself, so no transaction is opened. The chat row stays, but unless
// it is hidden a purge in getChatsList would then remove it.
bool ChatsLocalStorage::removeAllMembersFromChat(qint64 chatId) {
    return execKept(Statement::RemoveAllMembersFromChat,
                    QStringLiteral("DELETE FROM ChatUsers WHERE chatId = :chatId"),
                    {{QStringLiteral(":chatId"), chatId}});
}

// The pair of chat and contact identifies at most one row. For a contact outside the chat nothing
// changes and the result is still true.
bool ChatsLocalStorage::updateMemberRole(qint64 chatId, qint64 contactId,
                                         CoreApi::ChatMemberRole role) {
    return execKept(Statement::UpdateMemberRole,
                    QStringLiteral("UPDATE ChatUsers SET role = :role WHERE chatId = :chatId AND "
                                   "contactId = :contactId"),
                    {{QStringLiteral(":role"), static_cast<int>(role)},
                     {QStringLiteral(":chatId"), chatId},
                     {QStringLiteral(":contactId"), contactId}});
}

// A null description is stored as '', the same value that the column has by default.
bool ChatsLocalStorage::updateMemberDescription(qint64 chatId, qint64 contactId,
                                                const QString& description) {
    return execKept(Statement::UpdateMemberDescription,
                    QStringLiteral("UPDATE ChatUsers SET description = :description WHERE chatId "
                                   "= :chatId AND contactId = :contactId"),
                    {{QStringLiteral(":description"), text(description)},
                     {QStringLiteral(":chatId"), chatId},
                     {QStringLiteral(":contactId"), contactId}});
}

// Members with role 0 stay; each other role value is removed.
bool ChatsLocalStorage::removeNotAdminMembersFromChat(qint64 chatId) {
    return execKept(Statement::RemoveNotAdminMembersFromChat,
                    QStringLiteral("DELETE FROM ChatUsers WHERE chatId = :chatId AND role <> 0"),
                    {{QStringLiteral(":chatId"), chatId}});
}

bool ChatsLocalStorage::getMembersList(qint64 chatId,
                                       QHash<qint64, CoreApi::ChatMemberInfo>& members) {
    // Has its own slot, so getChatsList can call this while its query over Chats is still open.
    QSqlQuery* query = statement(Statement::SelectMembers,
                                 QStringLiteral("SELECT * FROM ChatUsers WHERE chatId = :chatId"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    const bool ok = exec(*query, false);
    // A failed query leaves members untouched and gives false. A chat without members gives true
    // and adds nothing.
    if (ok) {
        // The column positions are looked up once, before the rows are read, because they are the
        // same for each row.
        const QSqlRecord record = query->record();
        const int contactColumn = record.indexOf(QStringLiteral("contactId"));
        const int roleColumn = record.indexOf(QStringLiteral("role"));
        const int descriptionColumn = record.indexOf(QStringLiteral("description"));
        while (query->next()) {
            CoreApi::ChatMemberInfo member;
            member.role = static_cast<CoreApi::ChatMemberRole>(query->value(roleColumn).toInt());
            member.description = query->value(descriptionColumn).toString();
            // Keyed by contact id. An entry that the caller already holds for that contact is
            // replaced.
            members.insert(query->value(contactColumn).toLongLong(), member);
        }
    }
    query->finish();
    return ok;
}

// Reading the chats

bool ChatsLocalStorage::getChatsList(QList<_Chat>& chats, bool purge) {
    // Purging comes before the SELECT so that removed chats don't appear in the list. Its result
    // is not used: when it fails, the chats are still read. A hidden chat without members stays
    // unless it is temporary, while a temporary one goes even with members. NOT IN works here
    // because chatId is NOT NULL; a NULL in the subquery would keep the condition from ever being
    // true.
    if (purge) {
        // By SQL precedence: (no member and not hidden) or temporary.
        execKept(Statement::PurgeChats,
                 QStringLiteral("DELETE FROM Chats WHERE id NOT IN (SELECT cu.chatId FROM "
                                "ChatUsers cu) AND hidden = 0 OR temporary = 1"),
                 {});
    }
    // This query stays open during the loop below. The queries run for each chat therefore need
    // slots of their own: running this one again would restart the outer list.
    QSqlQuery* query = statement(Statement::SelectChats, QStringLiteral("SELECT * FROM Chats"));
    if (!query) {
        return false;
    }
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    const QSqlRecord record = query->record();
    // Finds columns by name because their order differs between databases: a new table has
    // chatBigAvatar right after chatAvatar, while a migrated one has it where ALTER TABLE appended
    // it. A name that is not found gives -1, which reads as an empty value.
    const auto column = [&record](const char* name) { return record.indexOf(QLatin1String(name)); };
    const int idColumn = column("id");
    const int idOnServerColumn = column("idOnServer");
    const int nameColumn = column("chatName");
    const int senderColumn = column("senderDisplayName");
    const int draftColumn = column("draft");
    const int draftEntitiesColumn = column("draftTextEntities");
    const int draftReplyColumn = column("draftReplyId");
    const int draftTypeColumn = column("draftType");
    const int typeColumn = column("type");
    const int avatarColumn = column("chatAvatar");
    const int bigAvatarColumn = column("chatBigAvatar");
    const int unreadColumn = column("unreadMessagesCount");
    const int mentionsColumn = column("unreadMentionsCount");
    const int missedColumn = column("missedCallsCount");
    const int mentionIdsColumn = column("unreadMentionMessageIds");
    const int parentUrlColumn = column("parentUrl");
    const int referrerColumn = column("referrer");
    const int hiddenColumn = column("hidden");
    const int temporaryColumn = column("temporary");
    const int lastReadColumn = column("lastReadServerMessageId");
    const int propertiesColumn = column("properties");
    const int optionsColumn = column("options");

    // Chats are appended to the caller's list, which is not cleared first.
    while (query->next()) {
        _Chat chat;
        chat.id = query->value(idColumn).toLongLong();
        chat.idOnServer = query->value(idOnServerColumn).toLongLong();
        chat.chatName = query->value(nameColumn).toString();
        chat.senderDisplayName = query->value(senderColumn).toString();
        chat.draft.text = query->value(draftColumn).toString();
        chat.draft.textEntities = query->value(draftEntitiesColumn).toByteArray();
        chat.draft.replyId = query->value(draftReplyColumn).toLongLong();
        // The column has no default, so a chat that never had a draft holds NULL, which reads as
        // 0.
        chat.draft.type = query->value(draftTypeColumn).toInt();
        chat.type = static_cast<CoreApi::ChatType>(query->value(typeColumn).toInt());
        chat.chatAvatar = query->value(avatarColumn).toByteArray();
        chat.chatBigAvatar = query->value(bigAvatarColumn).toByteArray();
        chat.unreadMessagesCount = query->value(unreadColumn).toInt();
        chat.unreadMentionsCount = query->value(mentionsColumn).toInt();
        chat.missedCallsCount = query->value(missedColumn).toInt();
        // Unpacks what updateUnreadMentionsCount stored. The count itself comes from its own
        // column, not from the length of this list.
        chat.unreadMentionMessageIds =
            decodeMentionIds(query->value(mentionIdsColumn).toByteArray());
        chat.parentUrl = query->value(parentUrlColumn).toString();
        chat.referrer = query->value(referrerColumn).toString();
        chat.hidden = query->value(hiddenColumn).toBool();
        chat.temporary = query->value(temporaryColumn).toBool();
        chat.lastReadServerMessageId = query->value(lastReadColumn).toLongLong();
        // Reverses packChatPropertiesIntoBits, which the inserts use; both must agree on the
        // position of each flag.
        unpackChatPropertiesFromBits(chat.properties, query->value(propertiesColumn).toLongLong());
        // Looks at bit 0 alone: options 5 means muted, options 4 does not.
        chat.muted = (query->value(optionsColumn).toLongLong() & kMutedOption) != 0;

        // In local time, like the message times it is taken from; no messages give the epoch.
        chat.creationDate = QDateTime::fromMSecsSinceEpoch(0);
        // MIN over no rows still returns one row holding NULL, which reads as 0 and gives the
        // epoch. When the statement can't be prepared or run, the date set above remains and the
        // chat is still listed.
        if (QSqlQuery* earliest = statement(
                Statement::SelectChatCreationTime,
                QStringLiteral("SELECT MIN(dateTime) FROM Messages WHERE chatId=:chatId"))) {
            earliest->bindValue(QStringLiteral(":chatId"), chat.id);
            if (exec(*earliest, false) && earliest->next()) {
                chat.creationDate = QDateTime::fromMSecsSinceEpoch(earliest->value(0).toLongLong());
            }
            // Frees the cursor so that the slot can be bound again for the next chat.
            earliest->finish();
        }

        // A chat whose members cannot be read is left out instead of being listed with none; the
        // result stays true for the others.
        if (getMembersList(chat.id, chat.members)) {
            chats.append(chat);
        }
    }
    query->finish();
    return true;
}

// Orders chats by their newest message, latest first: if chat 4 ends at 300 and chat 7 at 500, the
// result is 7, 4. Chats without messages do not appear. The ids are appended to the caller's list.
bool ChatsLocalStorage::getChatsIdsOrdered(QList<qint64>& ids) {
    QSqlQuery* query = statement(
        Statement::GetChatsIdsOrdered,
        QStringLiteral("SELECT chatId FROM Messages GROUP BY chatId ORDER BY MAX(dateTime) DESC"));
    if (!query) {
        return false;
    }
    const bool ok = exec(*query, false);
    // Testing ok first keeps next() from being called on a query that did not run.
    while (ok && query->next()) {
        ids.append(query->value(0).toLongLong());
    }
    query->finish();
    return ok;
}

// Cached certificates

bool ChatsLocalStorage::getChatCachedCertificates(qint64 chatId,
                                                  QList<QPair<quint32, QByteArray>>& certificates) {
    QSqlQuery* query =
        statement(Statement::GetChatCachedCertificates,
                  QStringLiteral("SELECT knownCertificates FROM Chats WHERE id = :id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":id"), chatId);
    const bool ok = exec(*query, false);
    // For an unknown chat the caller's list stays as it was and the result is still true. For a
    // known chat the list is replaced, by an empty one when nothing was stored.
    if (ok && query->next()) {
        certificates = decodeCertificates(query->value(0).toByteArray());
    }
    query->finish();
    return ok;
}

// Replaces the stored list as a whole; to add one certificate, a caller passes the existing ones
// along with it.
bool ChatsLocalStorage::updateChatCachedCertificates(
    qint64 chatId, const QList<QPair<quint32, QByteArray>>& certificates) {
    return execKept(Statement::UpdateChatCachedCertificates,
                    QStringLiteral("UPDATE Chats SET knownCertificates = :certs WHERE id = :id"),
                    {{QStringLiteral(":certs"), encodeCertificates(certificates)},
                     {QStringLiteral(":id"), chatId}});
}

// Modification time, history horizons and the last service message. Rare: each call prepares
// its statement and runs it on the calling thread.

bool ChatsLocalStorage::setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) {
    // The WHERE clause lets the time move forward only. With 500 stored, 400 or 500 changes
    // nothing and the call still returns true, while 600 is written. To lower it, use
    // setChatsModifiedTimestampsBackTo.
    const qint64 ms = time.toMSecsSinceEpoch();
    qCDebug(lcChatsLocalStorage) << objectName() << "setChatModifiedTimestamp chatid:" << chatId
                                 << time.toString(Qt::ISODateWithMs) << ms;
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral("UPDATE Chats SET modifiedTimestamp = :modifiedTimestamp "
                                      "WHERE id = :id AND modifiedTimestamp < "
                                      ":modifiedTimestamp2;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatModifiedTimestamp" << query.lastError().text();
        return false;
    }
    query.bindValue(QStringLiteral(":modifiedTimestamp"), ms);
    query.bindValue(QStringLiteral(":id"), chatId);
    // The same value again, under a second name, because the SQL uses it in two places.
    query.bindValue(QStringLiteral(":modifiedTimestamp2"), ms);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatModifiedTimestamp" << query.lastError().text();
        return false;
    }
    return true;
}

// Cuts later times down to the given one and leaves the rest: with 500, the stored times 300, 500
// and 700 become 300, 500 and 500. It covers all chats in one statement, the opposite direction to
// setChatModifiedTimestamp.
bool ChatsLocalStorage::setChatsModifiedTimestampsBackTo(const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral("UPDATE Chats SET modifiedTimestamp = :modifiedTimestamp "
                                      "WHERE modifiedTimestamp > :modifiedTimestamp2;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatsModifiedTimestampsBackTo" << query.lastError().text();
        return false;
    }
    query.bindValue(QStringLiteral(":modifiedTimestamp"), ms);
    query.bindValue(QStringLiteral(":modifiedTimestamp2"), ms);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatsModifiedTimestampsBackTo" << query.lastError().text();
        return false;
    }
    return true;
}

// Gives the latest modification time of all chats. A failure also yields the epoch, so the caller
// can't tell it from chats that still have the default 0; the log shows the difference.
QDateTime ChatsLocalStorage::getMaxChatsModifiedTimestamp() {
    QSqlQuery query(database_);
    // When prepare fails, exec is skipped, so the error logged is the one from prepare.
    if (!query.prepare(QStringLiteral("SELECT MAX(modifiedTimestamp) FROM Chats;")) ||
        !query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "getMaxChatsModifiedTimestamp" << query.lastError().text();
        return utcEpoch();
    }
    if (!query.next()) {
        qCDebug(lcChatsLocalStorage) << objectName() << "getMaxChatsModifiedTimestamp"
                                     << "no record found";
        return utcEpoch();
    }
    // On an empty table MAX returns one row with NULL, which becomes 0 and thus the epoch. The
    // date is built in UTC, unlike creationDate in getChatsList.
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
    qCDebug(lcChatsLocalStorage) << objectName() << "getMaxChatsModifiedTimestamp" << result;
    return result;
}

// Returns nothing, so a failure shows only in the log and the old id stays. An unknown chat
// matches no row and is not logged.
void ChatsLocalStorage::setChatLastServiceMessageId(qint64 chatId,
                                                    const QString& serviceMessageId) {
    qCDebug(lcChatsLocalStorage) << objectName() << "chat: " << chatId
                                 << "serviceMessageId: " << serviceMessageId;
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral(
            "UPDATE Chats SET lastServiceMessageId = :lastServiceMessageId WHERE id = :id;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatLastServiceMessageId" << query.lastError().text();
        return;
    }
    // A null id is stored as '', which clears the value.
    query.bindValue(QStringLiteral(":lastServiceMessageId"), text(serviceMessageId));
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatLastServiceMessageId" << query.lastError().text();
    }
}

// Returns a null string when the query fails or the chat is unknown, and an empty one when the
// chat has no id stored. Test with isEmpty to cover both.
QString ChatsLocalStorage::getChatLastServiceMessageId(qint64 chatId) {
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral("SELECT lastServiceMessageId FROM Chats WHERE id = :id;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "getChatLastServiceMessageId" << query.lastError().text();
        return QString();
    }
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "getChatLastServiceMessageId" << query.lastError().text();
        return QString();
    }
    if (!query.next()) {
        qCDebug(lcChatsLocalStorage)
            << objectName() << "getChatLastServiceMessageId" << chatId << "value: not found";
        return QString();
    }
    const QString value = query.value(0).toString();
    qCDebug(lcChatsLocalStorage) << objectName() << "getChatLastServiceMessageId" << chatId
                                 << "value:" << value;
    return value;
}

// Writes both values without comparing them with the stored ones, so the first message can move
// either way. updateChatsFirstMessages accepts smaller ids only. chatId is the local id here.
void ChatsLocalStorage::setChatFirstMessages(qint64 chatId, qint64 firstMessageId,
                                             const QString& firstServiceMessageId) {
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral("UPDATE Chats SET firstServiceMessage = "
                                      ":firstServiceMessage,  firstMessageId = :firstMessage "
                                      "WHERE id = :id;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatFirstMessages" << query.lastError().text();
        return;
    }
    query.bindValue(QStringLiteral(":firstServiceMessage"), text(firstServiceMessageId));
    query.bindValue(QStringLiteral(":firstMessage"), firstMessageId);
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "setChatFirstMessages" << query.lastError().text();
    }
}

// Starts from 0 and a null string, and returns that pair on an error or for an unknown chat. A
// chat that still has its defaults also gives 0, so the result alone does not separate these
// cases.
QPair<qint64, QString> ChatsLocalStorage::getChatFirstMessages(qint64 chatId) {
    QPair<qint64, QString> result(0, QString());
    QSqlQuery query(database_);
    if (!query.prepare(QStringLiteral(
            "SELECT firstMessageId, firstServiceMessage FROM Chats WHERE id = :id;"))) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "getChatFirstMessages" << query.lastError().text();
        return result;
    }
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec()) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "getChatFirstMessages" << query.lastError().text();
        return result;
    }
    if (query.next()) {
        result = qMakePair(query.value(0).toLongLong(), query.value(1).toString());
    } else {
        qCDebug(lcChatsLocalStorage)
            << objectName() << "getChatFirstMessages" << chatId << "no record found";
    }
    qCDebug(lcChatsLocalStorage) << objectName() << "getChatFirstMessages" << chatId << result.first
                                 << result.second;
    return result;
}

// Lists the first messages of all chats, with an empty list on failure.
QList<ChatFirstMessagesInfo> ChatsLocalStorage::getChatsFirstMessages() {
    QList<ChatFirstMessagesInfo> horizons;
    QSqlQuery query(database_);
    if (!query.prepare(
            QStringLiteral("SELECT idOnServer, firstMessageId, firstServiceMessage FROM Chats")) ||
        !query.exec()) {
        qCritical() << objectName() << "getChatsFirstMessages" << query.lastError().text();
        return horizons;
    }
    while (query.next()) {
        ChatFirstMessagesInfo horizon;
        // chatId holds idOnServer here, not the local id. That is the form
        // updateChatsFirstMessages expects, so a list read here can be passed to it.
        horizon.chatId = query.value(0).toLongLong();
        horizon.firstMessageId = query.value(1).toLongLong();
        horizon.firstServiceMessageId = query.value(2).toString();
        horizons.append(horizon);
    }
    return horizons;
}

// Merges a list of first messages keyed by server id into the local chats and reports those that
// changed. Each entry stands alone: no transaction is opened here, and one that fails or matches
// no chat is skipped while the others are still applied.
void ChatsLocalStorage::updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& horizons) {
    QSqlQuery select(database_);
    QSqlQuery update(database_);
    // The second statement is prepared only if the first one succeeded; otherwise its error text
    // in the log is empty.
    const bool prepared =
        select.prepare(
            QStringLiteral("SELECT id, firstMessageId FROM Chats WHERE idOnServer = ?")) &&
        update.prepare(QStringLiteral("UPDATE Chats SET firstMessageId =:firstMessageId, "
                                      "firstServiceMessage=:firstServiceMessage WHERE id=:id"));
    if (!prepared) {
        qCCritical(lcChatsLocalStorage) << objectName() << "updateChatsFirstMessages"
                                        << select.lastError().text() << update.lastError().text();
    }

    QList<ChatFirstMessagesInfo> updated;
    // Without prepared statements the loop runs over an empty list instead of returning, so the
    // signal at the end is still emitted.
    for (const ChatFirstMessagesInfo& horizon :
         prepared ? horizons : QList<ChatFirstMessagesInfo>()) {
        // The chatId of the input is the server id. The placeholder has no name, so it is bound by
        // its position, counted from 0.
        select.bindValue(0, horizon.chatId);
        if (!select.exec()) {
            qCCritical(lcChatsLocalStorage)
                << objectName() << "updateChatsFirstMessages" << select.lastError().text();
            continue;
        }
        // A chat unknown to this database is skipped without a log entry. When several rows share
        // the server id, only the first one returned is used.
        if (!select.next()) {
            continue;
        }
        const qint64 localId = select.value(0).toLongLong();
        const qint64 storedFirstMessageId = select.value(1).toLongLong();
        // Ends the read on Chats before the same table is updated; both values have been copied by
        // now.
        select.finish();
        // Only a smaller id is accepted: with 120 stored, 80 is written while 120 and 200 are
        // skipped. A stored 0, the column default, likewise stays when the incoming id is
        // positive.
        if (horizon.firstMessageId >= storedFirstMessageId) {
            continue;
        }
        update.bindValue(QStringLiteral(":firstMessageId"), horizon.firstMessageId);
        update.bindValue(QStringLiteral(":firstServiceMessage"),
                         text(horizon.firstServiceMessageId));
        update.bindValue(QStringLiteral(":id"), localId);
        if (!update.exec()) {
            // Not applied: reporting it would make the model show a horizon the storage lacks.
            qCCritical(lcChatsLocalStorage)
                << objectName() << "updateChatsFirstMessages" << update.lastError().text();
            continue;
        }
        ChatFirstMessagesInfo applied;
        // Reports the local id, although the input carried the server id, so receivers can find
        // the chat directly.
        applied.chatId = localId;
        applied.firstMessageId = horizon.firstMessageId;
        applied.firstServiceMessageId = horizon.firstServiceMessageId;
        updated.append(applied);
    }
    // Any input that is not empty leads to one signal, even if nothing was applied and the list is
    // empty. An empty input emits nothing.
    if (!horizons.isEmpty()) {
        emit callbackChatFirstMessagesUpdatedViaImport(updated);
    }
}
