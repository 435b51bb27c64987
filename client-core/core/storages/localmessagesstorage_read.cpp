// Reading messages: records with their statuses, history pages, single lookups, unread and
// reply ids, full-text search and the read pointers.

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/utils/logger.h"
#include "localmessagesstorage.h"
#include "sqlvalues.h"

namespace {

// Status words of MessageStatuses: delivery status + 1 in bits 0-7.
constexpr int kWordUploaded = 1;
// The queries compare the whole status column with these words, so they match rows whose content
// and edit bits are zero. readStatus takes one off to get the delivery state: word 3 gives 2, word
// 5 gives 4.
constexpr int kWordDelivered = 2;
constexpr int kWordRead = 3;
constexpr int kWordError = 5;

// The inner join with MessagesText leaves out a message that has no text row, while thumbnail and
// preview may be missing and then read as null. The closing blank is needed, since callers append
// their WHERE directly.
const QString kFrom = QStringLiteral(
    " FROM Messages INNER JOIN  MessagesText ON MessagesText.rowid = Messages.id LEFT OUTER JOIN "
    "Thumbnails ON messages.thumbnailId = thumbnails.id LEFT OUTER JOIN MessagePreviews ON "
    "messages.id = MessagePreviews.messageId ");

// The value of a column of the row; a column the statement does not select reads as null.
QVariant column(const QSqlRecord& record, const QString& name) {
    // indexOf gives -1 for a name not in the row. A null QVariant converts to 0, false or an empty
    // string, so fillMessage can serve each column set of messageSelect without asking which one
    // it got.
    const int index = record.indexOf(name);
    return index < 0 ? QVariant() : record.value(index);
}

// In local time: callers show the time of day and group by the date as they get them.
QDateTime dateFrom(const QVariant& value) {
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

// The filters that keep the hidden messages out of the history pages, by position.
void bindHiddenFilters(QSqlQuery& query) {
    // Fills the three placeholders of the filter in getChatMessages in the order they stand there,
    // so values bound before and after have to keep their places too. The Qt types matter: a
    // QByteArray is bound as a blob and a QString as text, and SQLite does not find a blob equal
    // to a text even when the bytes agree.
    query.addBindValue(static_cast<int>(CoreApi::MessageType::Service));
    // Service messages keep their MIME type as the bytes they were inserted with.
    query.addBindValue(QByteArray(CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN));
    // A hidden message got its MIME type as text from updateMime.
    query.addBindValue(QString::fromLatin1(CoreApi::MIMETYPE_REMOVED_HIDDEN));
}

// Characters that split the search text into pieces.
bool isSearchSeparator(QChar c) {
    // The ranges hold the ASCII punctuation; the single codes add the long dash and the two angle
    // quotes. The double quote, 0x22, must stay among them, because searchTerm puts words in
    // quotes without escaping. Blanks are not separators here: buildSearchRequest splits at them
    // within a piece.
    const ushort u = c.unicode();
    return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
           (u >= 0x7b && u <= 0x7e) || u == 0x2014 || u == 0xab || u == 0xbb;
}

// A word the tokenizer keeps something of; others would be empty terms, which the full-text
// engine treats inconsistently.
bool hasToken(const QString& word) {
    // Code points are tested instead of QChars, so a letter outside the basic plane, which takes
    // two QChars, is judged as one character. An ellipsis or a lone emoji is neither letter nor
    // number and makes no word.
    const QVector<uint> codePoints = word.toUcs4();
    for (const uint c : codePoints) {
        if (QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Other_PrivateUse) {
            return true;
        }
    }
    return false;
}

// Letters written for one another that the tokenizer tells apart: Russian writes е in place of
// ё, and Turkish capitalises ı as I, which the tokenizer folds to i. Empty for other letters.
QString spellingsOf(QChar c) {
    switch (c.unicode()) {
        case 0x0435:
        case 0x0451:
        case 0x0415:
        case 0x0401:
            return QStringLiteral("\u0435\u0451");
        case 0x0049:
        case 0x0131:
            return QStringLiteral("i\u0131");
        default:
            return QString();
    }
}

// Each such letter doubles the spellings looked for; the ones past this stay as typed.
constexpr int kMaxTwoWayLetters = 5;

// Greek vowels without and with the tonos, in the same order. Capitals are written without it,
// and the tokenizer keeps it, so a word is looked for with it on any one vowel or on none.
const QString kGreekVowels =
    QStringLiteral("\u03b1\u03b5\u03b7\u03b9\u03bf\u03c5\u03c9\u03ca\u03cb");
// A letter here is the accented form of the one at the same index in kGreekVowels: ά at 0 belongs
// to α, ΰ at 8 to ϋ. searchTerm converts in both directions by index, so a letter added to one
// string needs its partner at the same place in the other.
const QString kGreekVowelsWithTonos =
    QStringLiteral("\u03ac\u03ad\u03ae\u03af\u03cc\u03cd\u03ce\u0390\u03b0");

// The vowels past this get no tonos in the spellings looked for.
constexpr int kMaxTonosPlaces = 10;

bool isGreek(QChar c) {
    return c.unicode() >= 0x0370 && c.unicode() <= 0x03ff;
}

// A quoted term of the word, or an OR group of its spellings.
QString searchTerm(const QString& word, bool prefix) {
    // variants holds the spellings built so far, starting from one empty string, and each letter
    // of the word lengthens them all. For ёж the first letter splits it into е and ё, the next
    // makes еж and ёж, and with prefix set the result is ("еж"* OR "ёж"*). vowels keeps the places
    // where a tonos may go.
    QStringList variants{QString()};
    QList<int> vowels;
    int twoWay = 0;
    for (QChar c : word) {
        if (isGreek(c)) {
            // Lower case comes first because the vowel strings hold small letters alone. A typed
            // accent is then taken off and the place noted, so Λόγος and ΛΟΓΟΣ give the same vowel
            // places, 1 and 3.
            c = c.toLower();
            const int withTonos = kGreekVowelsWithTonos.indexOf(c);
            if (withTonos >= 0) c = kGreekVowels.at(withTonos);
            if (kGreekVowels.contains(c) && vowels.size() < kMaxTonosPlaces) {
                // Each letter adds one QChar to each variant, so they are equally long, and the
                // length of the first gives the place of this vowel in all of them.
                vowels << variants.first().size();
            }
        }
        const QString spellings = spellingsOf(c);
        if (!spellings.isEmpty() && twoWay < kMaxTwoWayLetters) {
            ++twoWay;
            // count is taken before the list grows, so variants added here are not doubled again.
            // The copy with the second spelling has to be made before variants[i] itself takes the
            // first. Five such letters give 2^5 = 32 variants.
            const int count = variants.size();
            for (int i = 0; i < count; ++i) {
                variants << variants.at(i) + spellings.at(1);
                variants[i] += spellings.at(0);
            }
        } else {
            for (QString& variant : variants) variant += c;
        }
    }
    if (!vowels.isEmpty()) {
        const QStringList plain = variants;
        // Adds, beside each unaccented variant, one copy per noted vowel with the tonos on that
        // vowel alone: λογος is joined by λόγος and λογός. The loop walks a copy because variants
        // grows inside it. At most 32 * 10 accented spellings join the 32 plain ones, 352 terms
        // for one word.
        for (const QString& variant : plain) {
            for (const int at : qAsConst(vowels)) {
                QString accented = variant;
                accented[at] = kGreekVowelsWithTonos.at(kGreekVowels.indexOf(variant.at(at)));
                variants << accented;
            }
        }
    }
    const QString end = prefix ? QStringLiteral("\"*") : QStringLiteral("\"");
    // Quoted, a typed AND, OR or NOT is a word to look for and not an operator of the full-text
    // query. The star has to stand outside the quotes to mean a prefix.
    for (QString& variant : variants) variant = QLatin1Char('"') + variant + end;
    if (variants.size() == 1) {
        return variants.first();
    }
    return QLatin1Char('(') + variants.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

}  // namespace

// Builds the statement up to its joins; callers add the condition and the order. The text comes
// from MessagesText, where step 9 copied it. fillMessage finds columns by name, so a renamed one
// would quietly read as null. Fields that a column set leaves out come back as defaults, or for
// the entities as detected from the text, and say nothing about the stored row.
QString LocalMessagesStorage::messageSelect(MessageColumns columns) {
    QString sql = QStringLiteral(
        "SELECT messages.id,chatId,contactId,MessagesText.text,type,dateTime,destructionDateTime,"
        "contentFileName, contentFileSize,fileMimeType, thumbnailid, storageFileId,"
        "storageFileName,encryptedFileSize,storageDevId,senderMessageId,senderDevHash, "
        "senderHash,storageAddr,attributes,replyMessageId,replyMessageSenderHash,blocksCount, "
        "thumbnails.thumbnail, ");
    if (columns != MessageColumns::WithoutServerMessageId) {
        sql += QStringLiteral("serverMessageId, ");
    }
    if (columns != MessageColumns::WithoutEntitiesAndPush) {
        sql += QStringLiteral("textEntities, pushType, mentioned, ");
    }
    sql += QStringLiteral(
        "MessagePreviews.url, MessagePreviews.normalizedUrl, MessagePreviews.title, "
        "MessagePreviews.scaledImage, MessagePreviews.fullImage, MessagePreviews.imageWidth, "
        "MessagePreviews.imageHeight, MessagePreviews.imageUrl, MessagePreviews.description, "
        "MessagePreviews.valid, MessagePreviews.sign");
    return sql + kFrom;
}

// Turns a row into a message except for delivery state, content state and edit marks. readStatus
// adds those afterwards from the sender hash, sender message id and file name set here, so it has
// to run second. Filling may run getMessageResizes, which is why the row comes as a detached
// record and not as an open query.
void LocalMessagesStorage::fillMessage(const QSqlRecord& record, _Message& message) {
    message.id = column(record, QStringLiteral("id")).toLongLong();
    message.chatId = column(record, QStringLiteral("chatId")).toLongLong();
    message.contactId = column(record, QStringLiteral("contactId")).toLongLong();
    message.text = column(record, QStringLiteral("text")).toString();
    message.type =
        static_cast<CoreApi::MessageType>(column(record, QStringLiteral("type")).toInt());
    message.dateTime = dateFrom(column(record, QStringLiteral("dateTime")));
    message.destructionDateTime = dateFrom(column(record, QStringLiteral("destructionDateTime")));
    ContentFileInfo& content = message.contentFileInfo;
    content.contentFileName = column(record, QStringLiteral("contentFileName")).toString();
    content.contentFileSize =
        sqlvalues::toUnsigned(column(record, QStringLiteral("contentFileSize")));
    content.fileMimeType = column(record, QStringLiteral("fileMimeType")).toByteArray();
    content.thumbnail = column(record, QStringLiteral("thumbnail")).toByteArray();
    content.thumbnailId = column(record, QStringLiteral("thumbnailid")).toLongLong();
    // The record can be one the caller has used before, and getMessageResizes appends, so the old
    // list has to go first. If the resizes cannot be read, the rest of the message is still
    // filled.
    content.resizes.clear();
    // Compared up to the first zero byte.
    if (qstrcmp(content.fileMimeType.constData(), CoreApi::MIMETYPE_IMAGE) == 0) {
        getMessageResizes(message.id, content.resizes);
    }

    message.storageFileId = sqlvalues::toUnsigned(column(record, QStringLiteral("storageFileId")));
    message.storageFileName =
        sqlvalues::toUnsigned(column(record, QStringLiteral("storageFileName")));
    message.encryptedFileSize =
        sqlvalues::toUnsigned(column(record, QStringLiteral("encryptedFileSize")));
    message.storageDevId = sqlvalues::toUnsigned(column(record, QStringLiteral("storageDevId")));
    message.storageAddr = column(record, QStringLiteral("storageAddr")).toString();
    message.blocksCount =
        static_cast<quint16>(column(record, QStringLiteral("blocksCount")).toUInt());
    message.senderMessageId = column(record, QStringLiteral("senderMessageId")).toLongLong();
    message.senderDevHash = sqlvalues::toUnsigned(column(record, QStringLiteral("senderDevHash")));
    message.senderHash = column(record, QStringLiteral("senderHash")).toByteArray();
    message.attributes = sqlvalues::toUnsigned(column(record, QStringLiteral("attributes")));
    message.replyMessageId = column(record, QStringLiteral("replyMessageId")).toLongLong();
    message.replyMessageSenderHash =
        column(record, QStringLiteral("replyMessageSenderHash")).toByteArray();
    message.serverMessageId = column(record, QStringLiteral("serverMessageId")).toLongLong();
    message.textEntities = column(record, QStringLiteral("textEntities")).toByteArray();
    if (message.textEntities.isEmpty()) {
        // Older messages, and those read without their entities, get the links of their text.
        message.textEntities = TextEntity::listToJson(
            TextEntityUtils::detectEntities(message.text, {}), TextEntity::Compact);
    }

    const QVariant url = column(record, QStringLiteral("url"));
    // Previews come through an outer join, so a message without one has null here. An empty url
    // counts as no preview as well, whatever the other columns hold.
    if (!url.isNull() && !url.toString().isEmpty()) {
        auto preview = std::make_shared<CoreApi::MessagePreviewInfo>();
        preview->url = url.toString();
        preview->normalizedUrl = column(record, QStringLiteral("normalizedUrl")).toString();
        preview->title = column(record, QStringLiteral("title")).toString();
        preview->scaledImage = column(record, QStringLiteral("scaledImage")).toByteArray();
        preview->imageWidth =
            static_cast<qint32>(column(record, QStringLiteral("imageWidth")).toUInt());
        preview->imageHeight =
            static_cast<qint32>(column(record, QStringLiteral("imageHeight")).toUInt());
        preview->imageUrl = column(record, QStringLiteral("imageUrl")).toString();
        preview->description = column(record, QStringLiteral("description")).toString();
        preview->valid = column(record, QStringLiteral("valid")).toInt() != 0;
        preview->sign = column(record, QStringLiteral("sign")).toByteArray();
        message.previewInfo = std::move(preview);
        const QVariant fullImage = column(record, QStringLiteral("fullImage"));
        if (!fullImage.isNull()) {
            message.previewImage = std::make_shared<QByteArray>(fullImage.toByteArray());
        }
    }

    message.downloadUrl = column(record, QStringLiteral("downloadUrl")).toString();
    // One number sets two flags: 0 sets neither, 1 sets fromPush, 2 sets both fromPush and
    // pushType2.
    const int pushType = column(record, QStringLiteral("pushType")).toInt();
    message.fromPush = pushType > 0;
    message.pushType2 = pushType == 2;
    message.mentioned = column(record, QStringLiteral("mentioned")).toInt() != 0;
}

// Folds the status rows of a message, oldest first, into one state. A row is a word with delivery
// + 1 in bits 0-7, content + 1 in bits 8-15 and the edit value in bits 16-17; a zero part says
// nothing on its point. Rows 2, 1024, 3 and 131072 give in turn delivery 1, content state 3,
// delivery 2 and edited. False means that the rows could not be read.
bool LocalMessagesStorage::readStatus(_Message& message) {
    QSqlQuery* query = statement(
        Statement::ReadStatus,
        QStringLiteral("SELECT status, lastStatusChange FROM MessageStatuses WHERE senderHash = "
                       ":senderHash AND senderMessageId = :senderMessageId ORDER BY "
                       "lastStatusChange"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":senderHash"), message.senderHash);
    query->bindValue(QStringLiteral(":senderMessageId"), message.senderMessageId);
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    // A message without delivery rows never got anywhere.
    message.deliveryStatus = CoreApi::MessageDeliveryStatus::Error;
    while (query->next()) {
        const quint32 word = query->value(0).toUInt();
        const qint64 time = query->value(1).toLongLong();
        const quint32 delivery = word & 0xff;
        const quint32 content = (word >> 8) & 0xff;
        const quint32 edit = (word >> 16) & 0x3;
        // A read message stays read whatever arrives later.
        if (delivery != 0 && message.deliveryStatus != CoreApi::MessageDeliveryStatus::Read) {
            // Until a Read row has been seen, the latest delivery row wins: word 1 followed by 5
            // ends as the error state, while 3 followed by 5 stays Read.
            message.deliveryStatus = static_cast<CoreApi::MessageDeliveryStatus>(delivery - 1);
        }
        if (content != 0) {
            message.contentState = static_cast<CoreApi::MessageContentState>(content - 1);
        }
        // Content counts as available only while its file is in the container.
        if (message.contentState == CoreApi::MessageContentState::Available && container_ &&
            !container_->fileExist(message.contentFileInfo.contentFileName)) {
            message.contentState = CoreApi::MessageContentState::AvailableForDownload;
        }
        if (edit != 0) {
            message.edited = edit == 2;
        }
        // An edited message carries the time of the last change read while it counts as edited.
        if (message.edited) {
            message.editedDateTime = QDateTime::fromMSecsSinceEpoch(time);
        }
    }
    query->finish();
    return true;
}

// Appends the resizes in the order of their resizeId and does not clear the list. A message
// without resizes gives true and adds nothing; false means the statement could not be run.
bool LocalMessagesStorage::getMessageResizes(qint64 messageId, QList<ResizeInfoInternal>& resizes) {
    QSqlQuery* query = statement(
        Statement::GetMessageResizes,
        QStringLiteral("SELECT width, height, format, path, downloadUrl, downloadSize, state FROM "
                       "MessageResizes WHERE messageId = :messageId ORDER BY resizeId;"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":messageId"), messageId);
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    while (query->next()) {
        ResizeInfoInternal resize;
        resize.width = query->value(0).toInt();
        resize.height = query->value(1).toInt();
        resize.format = static_cast<qint8>(query->value(2).toInt());
        resize.path = query->value(3).toString();
        resize.downloadUrl = query->value(4).toByteArray();
        resize.downloadSize = query->value(5).toLongLong();
        resize.state = static_cast<CoreApi::MessageResizeState>(query->value(6).toInt());
        // An available resize counts as fully loaded. One in another state is kept if it has a URL
        // to load it from and is dropped otherwise.
        if (resize.state == CoreApi::MessageResizeState::Available) {
            resize.downloadedSize = resize.downloadSize;
            resizes.append(resize);
        } else if (!resize.downloadUrl.isEmpty()) {
            resizes.append(resize);
        }
    }
    query->finish();
    return true;
}

// Appends the messages of an executed query in row order. A message whose statuses cannot be read
// is left out and the caller is not told, so the list can grow by less than the number of rows.
void LocalMessagesStorage::readMessages(QSqlQuery& query,
                                        QList<std::shared_ptr<_Message>>& messages) {
    // Rows first: filling a record runs further statements.
    QList<QSqlRecord> rows;
    while (query.next()) {
        rows.append(query.record());
    }
    query.finish();
    for (const QSqlRecord& row : qAsConst(rows)) {
        auto message = std::make_shared<_Message>();
        fillMessage(row, *message);
        if (readStatus(*message)) {
            messages.append(std::move(message));
        }
    }
}

// Expects an executed query and reads its first row alone, so the order in the statement decides
// which message that is. Null stands both for no row and for statuses that could not be read.
std::shared_ptr<_Message> LocalMessagesStorage::readFirstMessage(QSqlQuery& query) {
    if (!query.next()) {
        query.finish();
        return nullptr;
    }
    const QSqlRecord row = query.record();
    query.finish();
    auto message = std::make_shared<_Message>();
    fillMessage(row, *message);
    return readStatus(*message) ? message : nullptr;
}

// Fills the record behind message in place, so others that share the pointer see the new values.
// query may be null, which lets callers pass on what statement gave them. If no row is found the
// record stays as it was; if the statuses fail, it has been filled already although the result is
// false.
bool LocalMessagesStorage::readIntoCallerRecord(QSqlQuery* query,
                                                std::shared_ptr<_Message>& message) {
    if (!query) {
        return false;
    }
    if (!exec(*query, false) || !query->next()) {
        query->finish();
        return false;
    }
    const QSqlRecord row = query->record();
    query->finish();
    if (!message) {
        NUVARO_DCHECK(false, "getChatMessage needs a record to fill");
        return false;
    }
    fillMessage(row, *message);
    return readStatus(*message);
}

bool LocalMessagesStorage::getChatMessage(qint64 id, std::shared_ptr<_Message>& message) {
    QSqlQuery* query =
        statement(Statement::GetChatMessage, messageSelect(MessageColumns::All) +
                                                 QStringLiteral("WHERE messages.id = :messageId "));
    if (query) {
        query->bindValue(QStringLiteral(":messageId"), id);
    }
    return readIntoCallerRecord(query, message);
}

bool LocalMessagesStorage::getChatMessageBySenderMessageId(qint64 senderMessageId,
                                                           const QByteArray& senderHash,
                                                           std::shared_ptr<_Message>& message) {
    // A sender message id identifies a message only together with the sender's hash, as the UNIQUE
    // key of the Messages table of step 6 has it, so both are bound and at most one row fits.
    QSqlQuery* query =
        statement(Statement::GetChatMessageBySenderMessageId,
                  messageSelect(MessageColumns::All) +
                      QStringLiteral("WHERE senderMessageId = :senderMessageId AND senderHash = "
                                     ":senderHash; "));
    if (query) {
        query->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
        query->bindValue(QStringLiteral(":senderHash"), senderHash);
    }
    return readIntoCallerRecord(query, message);
}

std::shared_ptr<_Message> LocalMessagesStorage::getChatMessageByServerMessageId(
    qint64 chatId, qint64 serverMessageId) {
    // This column set has no textEntities, pushType or mentioned: the message comes back with
    // mentioned and fromPush false and with entities detected from its text, whatever the row
    // holds.
    QSqlQuery* query = statement(
        Statement::GetChatMessageByServerMessageId,
        messageSelect(MessageColumns::WithoutEntitiesAndPush) +
            QStringLiteral("WHERE chatId = :chatId AND serverMessageId = :serverMessageId; "));
    if (!query) {
        return nullptr;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":serverMessageId"), serverMessageId);
    if (!exec(*query, false)) {
        query->finish();
        return nullptr;
    }
    return readFirstMessage(*query);
}

std::shared_ptr<_Message> LocalMessagesStorage::getChatIncomingMessageAfterServerMessageId(
    qint64 chatId, qint64 serverMessageId) {
    // Finds the incoming message with the next higher server id; the one at serverMessageId itself
    // is excluded. The statement has no LIMIT, and readFirstMessage takes the first row and closes
    // it.
    QSqlQuery* query = statement(
        Statement::GetChatIncomingMessageAfterServerMessageId,
        messageSelect(MessageColumns::WithoutEntitiesAndPush) +
            QStringLiteral("WHERE chatId = :chatId AND serverMessageId > :serverMessageId AND "
                           "type = :type ORDER BY serverMessageId; "));
    if (!query) {
        return nullptr;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":serverMessageId"), serverMessageId);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::MessageType::Incoming));
    if (!exec(*query, false)) {
        query->finish();
        return nullptr;
    }
    return readFirstMessage(*query);
}

// The inner select lists the incoming messages of the chat that have a Read row, and the earliest
// one not on that list is returned. With 10 read, 11 delivered and 12 without a status row, in
// that order of time, the result is 11. mentionsOnly changes the SQL, so each value needs a slot
// of its own, as the two callers below pass.
std::shared_ptr<_Message> LocalMessagesStorage::getFirstUnread(Statement slot, bool mentionsOnly,
                                                               qint64 chatId) {
    QSqlQuery* query = statement(
        slot, messageSelect(MessageColumns::All) +
                  QStringLiteral("WHERE chatId = :chatId1 AND type = :type1 ") +
                  (mentionsOnly ? QStringLiteral("AND mentioned = 1 ") : QString()) +
                  QStringLiteral(
                      "AND Messages.id NOT IN ( SELECT Messages.id FROM Messages INNER JOIN "
                      "MessageStatuses ON Messages.senderHash = MessageStatuses.senderHash AND "
                      "Messages.senderMessageId = MessageStatuses.senderMessageId WHERE "
                      "Messages.chatId = :chatId2 AND Messages.type = :type2 AND "
                      "MessageStatuses.status = :status GROUP BY Messages.id ) ORDER BY dateTime "
                      "LIMIT 1"));
    if (!query) {
        return nullptr;
    }
    const int incoming = static_cast<int>(CoreApi::MessageType::Incoming);
    query->bindValue(QStringLiteral(":chatId1"), chatId);
    query->bindValue(QStringLiteral(":type1"), incoming);
    query->bindValue(QStringLiteral(":chatId2"), chatId);
    query->bindValue(QStringLiteral(":type2"), incoming);
    query->bindValue(QStringLiteral(":status"), kWordRead);
    if (!exec(*query, false)) {
        query->finish();
        return nullptr;
    }
    return readFirstMessage(*query);
}

std::shared_ptr<_Message> LocalMessagesStorage::getChatFirstUnreadMessage(qint64 chatId) {
    return getFirstUnread(Statement::GetChatFirstUnreadMessage, false, chatId);
}

std::shared_ptr<_Message> LocalMessagesStorage::getChatFirstUnreadMentionMessage(qint64 chatId) {
    return getFirstUnread(Statement::GetChatFirstUnreadMentionMessage, true, chatId);
}

// Sending means that no status row says uploaded, error, delivered or read, so a message without
// status rows, or with a content row alone, belongs here too. Messages are appended oldest first,
// and their serverMessageId is 0 because the column set leaves it out.
bool LocalMessagesStorage::getChatSendingMessages(qint64 chatId,
                                                  QList<std::shared_ptr<_Message>>& messages) {
    QSqlQuery* query = statement(
        Statement::GetChatSendingMessages,
        messageSelect(MessageColumns::WithoutServerMessageId) +
            QStringLiteral(
                "WHERE chatId = :chatId1 AND type = :type1 AND messages.id NOT IN ( SELECT "
                "Messages.id FROM Messages INNER JOIN MessageStatuses ON Messages.senderHash = "
                "MessageStatuses.senderHash AND Messages.senderMessageId = "
                "MessageStatuses.senderMessageId WHERE Messages.chatId = :chatId2 AND "
                "Messages.type = :type2 AND (MessageStatuses.status = :status1 OR "
                "MessageStatuses.status = :status2      OR MessageStatuses.status = :status3 OR "
                "MessageStatuses.status = :status4) GROUP BY Messages.id ) ORDER BY dateTime, "
                "messages.id"));
    if (!query) {
        return false;
    }
    const int outgoing = static_cast<int>(CoreApi::MessageType::Outgoing);
    query->bindValue(QStringLiteral(":chatId1"), chatId);
    query->bindValue(QStringLiteral(":type1"), outgoing);
    query->bindValue(QStringLiteral(":chatId2"), chatId);
    query->bindValue(QStringLiteral(":type2"), outgoing);
    query->bindValue(QStringLiteral(":status1"), kWordUploaded);
    query->bindValue(QStringLiteral(":status2"), kWordError);
    query->bindValue(QStringLiteral(":status3"), kWordDelivered);
    query->bindValue(QStringLiteral(":status4"), kWordRead);
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    readMessages(*query, messages);
    return true;
}

bool LocalMessagesStorage::getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                                  QList<std::shared_ptr<_Message>>& messages) {
    // Beyond this many ids a bound list costs more than reading the chat's sending messages.
    constexpr int kMaxAmong = 500;
    // A longer list is answered by the whole-chat query and filtered here, which keeps the order
    // by date. In both ways an id of another chat, or of a message that is no longer sending, is
    // passed over without an error.
    if (among.size() > kMaxAmong) {
        QList<std::shared_ptr<_Message>> all;
        if (!getChatSendingMessages(chatId, all)) {
            return false;
        }
        const QSet<qint64> wanted(among.cbegin(), among.cend());
        for (const std::shared_ptr<_Message>& message : qAsConst(all)) {
            if (wanted.contains(message->id)) {
                messages.append(message);
            }
        }
        return true;
    }
    if (among.isEmpty()) {
        return true;
    }
    // Same test as the whole-chat query, probed per row through the statuses' sender index. The
    // unary plus keeps SQLite from walking the chat's index in date order instead of the ids.
    QString placeholders = QStringLiteral("?");
    // One question mark stands already, so the loop adds size - 1 more: three ids give ?,?,?. An
    // empty list has to be turned away before this. At the limit, 2 + 500 + 4 = 506 values are
    // bound.
    for (int i = 1; i < among.size(); ++i) {
        placeholders += QStringLiteral(",?");
    }
    QSqlQuery query(database_);
    query.prepare(messageSelect(MessageColumns::WithoutServerMessageId) +
                  QStringLiteral("WHERE +chatId = ? AND +type = ? AND messages.id IN (") +
                  placeholders +
                  QStringLiteral(
                      ") AND NOT EXISTS ( SELECT 1 FROM MessageStatuses WHERE "
                      "MessageStatuses.senderHash = messages.senderHash AND "
                      "MessageStatuses.senderMessageId = messages.senderMessageId AND "
                      "MessageStatuses.status IN (?, ?, ?, ?) ) ORDER BY +dateTime"));
    // The placeholders have no names, so the values must be bound in the order of the text: chat,
    // type, ids, then the four status words.
    query.addBindValue(chatId);
    query.addBindValue(static_cast<int>(CoreApi::MessageType::Outgoing));
    for (qint64 id : among) {
        query.addBindValue(id);
    }
    query.addBindValue(kWordUploaded);
    query.addBindValue(kWordError);
    query.addBindValue(kWordDelivered);
    query.addBindValue(kWordRead);
    if (!exec(query, false)) {
        query.finish();
        return false;
    }
    readMessages(query, messages);
    return true;
}

bool LocalMessagesStorage::getChatCallServiceMessages(qint64 chatId,
                                                      QList<std::shared_ptr<_Message>>& messages) {
    QSqlQuery* query =
        statement(Statement::GetChatCallServiceMessages,
                  messageSelect(MessageColumns::WithoutServerMessageId) +
                      QStringLiteral("WHERE chatId = :chatId1 AND fileMimeType = :fileMimeType"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId1"), chatId);
    query->bindValue(QStringLiteral(":fileMimeType"), QByteArray(CoreApi::MIMETYPE_SERVICE_CALL));
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    readMessages(*query, messages);
    return true;
}

// Messages of one millisecond, as the several of a forward are, are ordered by id, the order they
// were written in; by time alone SQLite hands ties back in reverse when it walks the index down.
bool LocalMessagesStorage::getChatMessages(qint64 chatId, QDateTime from, int count,
                                           QList<std::shared_ptr<_Message>>& messages) {
    // In SQL a comparison of NULL with != is not true, so the last test asks for IS NULL first;
    // without it a message that has no MIME type would vanish from the history. bindHiddenFilters
    // fills these placeholders.
    const QString filter = QStringLiteral(
        "AND (type != ? OR fileMimeType != ?) AND (fileMimeType IS NULL OR fileMimeType != ?) ");
    // The sign of count picks the direction. With messages at 10, 20, 30 and 40, from = 40 and
    // count = 2 picks 30 and 20 and returns them as 20, 30; from = 10 and count = -2 also returns
    // 20, 30. Both comparisons are strict, so a message at from itself is excluded. The outer
    // ORDER BY says id without a table name, because outside the inner select messages.id no
    // longer exists.
    if (count > 0) {
        // The count newest messages before from, delivered oldest first.
        return getChatMessagesImpl(
            Statement::GetChatMessagesOlder,
            QStringLiteral("SELECT * FROM (") + messageSelect(MessageColumns::All) +
                QStringLiteral("WHERE chatId = ? AND dateTime< ? ") + filter +
                QStringLiteral(
                    "ORDER BY dateTime DESC, messages.id DESC LIMIT ?) ORDER BY dateTime, id"),
            chatId, from, count, messages);
    }
    return getChatMessagesImpl(Statement::GetChatMessagesNewer,
                               messageSelect(MessageColumns::All) +
                                   QStringLiteral("WHERE chatId = ? AND dateTime> ? ") + filter +
                                   QStringLiteral("ORDER BY dateTime, messages.id LIMIT ?"),
                               chatId, from, count, messages);
}

bool LocalMessagesStorage::getChatMessagesImpl(Statement slot, const QString& sql, qint64 chatId,
                                               QDateTime from, int count,
                                               QList<std::shared_ptr<_Message>>& messages) {
    QSqlQuery* query = statement(slot, sql);
    if (!query) {
        return false;
    }
    query->addBindValue(chatId);
    // An invalid date is bound as 0, so for messages dated after the epoch the newer page starts
    // with the first of the chat and the older page is empty.
    query->addBindValue(from.isValid() ? from.toMSecsSinceEpoch() : qint64(0));
    bindHiddenFilters(*query);
    // The SQL has settled the direction already, so LIMIT gets the size alone; SQLite would take a
    // negative limit as no limit. A count of 0 gives an empty page.
    query->addBindValue(qAbs(count));
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    readMessages(*query, messages);
    return true;
}

// Pages by position counted from the newest message. With messages at 10, 20, 30 and 40 and a
// count of 2, offset 0 gives 30, 40 and offset 2 gives 10, 20. A new message shifts these
// positions, unlike the pages by date above.
bool LocalMessagesStorage::getChatMessages(qint64 chatId, int offset, int count,
                                           QList<std::shared_ptr<_Message>>& messages) {
    QSqlQuery* query = statement(
        Statement::GetChatMessagesByOffset,
        QStringLiteral("SELECT * FROM    (") + messageSelect(MessageColumns::All) +
            QStringLiteral("WHERE chatId = :chatId    AND (type != :type OR fileMimeType != "
                           ":fileMimeType)    AND (fileMimeType IS NULL OR fileMimeType != "
                           ":fileMimeType2)    ORDER BY dateTime DESC, messages.id DESC "
                           "LIMIT :count OFFSET :position) ORDER BY dateTime, id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::MessageType::Service));
    query->bindValue(QStringLiteral(":fileMimeType"),
                     QByteArray(CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN));
    query->bindValue(QStringLiteral(":fileMimeType2"),
                     QString::fromLatin1(CoreApi::MIMETYPE_REMOVED_HIDDEN));
    query->bindValue(QStringLiteral(":count"), count);
    query->bindValue(QStringLiteral(":position"), offset);
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    readMessages(*query, messages);
    return true;
}

// Appends the first column of each row to ids without clearing it. It accepts a null query so that
// callers can pass on what statement gave them, and a false result leaves ids untouched.
bool LocalMessagesStorage::selectIds(QSqlQuery* query, QList<qint64>& ids) {
    if (!query) {
        return false;
    }
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    while (query->next()) {
        ids.append(query->value(0).toLongLong());
    }
    query->finish();
    return true;
}

// messageId goes in as the upper bound, itself excluded, and comes back as the id found. It is
// changed on success alone; false covers both a failed statement and no earlier message. Among the
// lower ids the latest date wins, which need not be the highest id.
bool LocalMessagesStorage::getIncomingMessageIdBeforeThisMessageId(qint64 chatId,
                                                                   qint64& messageId) {
    QSqlQuery* query = statement(
        Statement::GetIncomingMessageIdBefore,
        QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND type = :type AND id < "
                       ":messageId ORDER BY dateTime DESC LIMIT 1"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::MessageType::Incoming));
    query->bindValue(QStringLiteral(":messageId"), messageId);
    QList<qint64> found;
    if (!selectIds(query, found) || found.isEmpty()) {
        return false;
    }
    messageId = found.first();
    return true;
}

// Unread means the same as in getFirstUnread: no status row with the Read word. The inner select
// runs over all chats, and the outer chatId test limits the outcome. The ids come in no set order.
bool LocalMessagesStorage::getChatUnreadMessages(qint64 chatId, QList<qint64>& ids) {
    QSqlQuery* query = statement(
        Statement::GetChatUnreadMessages,
        QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND type = :type AND id "
                       "NOT IN ( SELECT Messages.id FROM Messages JOIN MessageStatuses ON "
                       "Messages.senderHash = MessageStatuses.senderHash AND "
                       "Messages.senderMessageId = MessageStatuses.senderMessageId WHERE "
                       "MessageStatuses.status == :status)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::MessageType::Incoming));
    query->bindValue(QStringLiteral(":status"), kWordRead);
    return selectIds(query, ids);
}

bool LocalMessagesStorage::getChatRemovedIncomingAfterServerMessageId(qint64 chatId,
                                                                      qint64 serverMessageId,
                                                                      QList<qint64>& ids) {
    QSqlQuery* query = statement(
        Statement::GetChatRemovedIncomingAfter,
        QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND type = :type AND "
                       "serverMessageId > :serverMessageId AND fileMimeType = :fileMimeType"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":type"), static_cast<int>(CoreApi::MessageType::Incoming));
    query->bindValue(QStringLiteral(":serverMessageId"), serverMessageId);
    // As updateMime writes it: text.
    query->bindValue(QStringLiteral(":fileMimeType"),
                     QString::fromLatin1(CoreApi::MIMETYPE_REMOVED_HIDDEN));
    return selectIds(query, ids);
}

// A failed read is logged here instead of being returned, so an empty list does not tell whether
// there are no replies or the read failed.
void LocalMessagesStorage::getReplyIds(qint64 replyId, QList<qint64>& ids) {
    QSqlQuery* query =
        statement(Statement::GetReplyIds,
                  QStringLiteral("SELECT id FROM Messages WHERE replyMessageId = :replyId"));
    if (!query) {
        return;
    }
    query->bindValue(QStringLiteral(":replyId"), replyId);
    if (!selectIds(query, ids)) {
        qCCritical(lcLocalMessagesStorage) << objectName() << "getReplyIds" << lastError_.text();
    }
}

QString LocalMessagesStorage::buildSearchRequest(const QString& text) {
    // Pieces between separators; within a piece the words are split at blanks. The last word
    // of every piece matches as a prefix, the others whole, and every piece must match.
    QStringList pieces;
    QString current;
    // Turns the piece collected in current into terms and empties it for the next one. For the
    // text hello wor-ld it runs twice, at the hyphen and at the end, and the request becomes
    // "hello" AND "wor"* AND "ld"*.
    const auto closePiece = [&pieces, &current]() {
        QStringList terms;
        QStringList words;
        QString pending;
        for (const QChar c : qAsConst(current)) {
            if (c.isSpace()) {
                words << pending;
                pending.clear();
            } else {
                pending += c;
            }
        }
        words << pending;
        // Blanks in a row, or one at the end, leave empty words, and they must go before the loop
        // looks for the last word. Otherwise, after hello and a blank, the empty word would be
        // last and hello would be looked for whole instead of as a prefix.
        words.erase(std::remove_if(words.begin(), words.end(),
                                   [](const QString& word) { return !hasToken(word); }),
                    words.end());
        for (int i = 0; i < words.size(); ++i) {
            // No separator is left in a word, so it holds no double quote to escape.
            terms << searchTerm(words.at(i), i == words.size() - 1);
        }
        if (!terms.isEmpty()) {
            // Explicit: the engine takes no implicit AND beside a group.
            pieces << terms.join(QStringLiteral(" AND "));
        }
        current.clear();
    };
    for (const QChar c : text) {
        if (isSearchSeparator(c)) {
            closePiece();
        } else {
            current += c;
        }
    }
    closePiece();
    return pieces.join(QStringLiteral(" AND "));
}

// Finds up to limit matches of one chat with an id above fromMessageId. With matches 5, 9 and 12
// in order of time and a limit of 2, the inner select picks 12 and 9, and the outer one returns 9,
// 12. A text without a word to look for gives true and leaves ids as it was.
bool LocalMessagesStorage::searchChatMessages(qint64 chatId, const QString& text,
                                              qint64 fromMessageId, qint64 limit,
                                              QList<qint64>& ids) {
    const QString request = buildSearchRequest(text);
    if (request.isEmpty()) {
        // Nothing to look for.
        return true;
    }
    // The newest matches, oldest first: the first messages of a long history would fill the
    // limit and leave out the recent ones, which are the ones looked for.
    // The full-text query runs once, as a list: joined, the planner walked the chat's messages
    // and ran it again for each one, seconds on a long history for a word it holds nowhere.
    QSqlQuery* query = statement(
        Statement::SearchChatMessages,
        QStringLiteral("SELECT id FROM (SELECT Messages.id AS id, Messages.dateTime AS dateTime "
                       "FROM Messages WHERE Messages.chatId = :chatId AND Messages.id > :fromMsgId "
                       "AND (Messages.fileMimeType IS NULL OR Messages.fileMimeType = :mimeType) "
                       "AND Messages.type <> 3 AND Messages.id IN (SELECT rowid FROM MessagesText "
                       "WHERE MessagesText.text MATCH :request) ORDER BY Messages.dateTime DESC, "
                       "Messages.id DESC LIMIT :limit) ORDER BY dateTime, id;"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":fromMsgId"), fromMessageId);
    query->bindValue(QStringLiteral(":mimeType"), QString::fromLatin1(CoreApi::MIMETYPE_TEXT));
    query->bindValue(QStringLiteral(":request"), request);
    query->bindValue(QStringLiteral(":limit"), limit);
    return selectIds(query, ids);
}

bool LocalMessagesStorage::updateReadStatusWithReadPtr(qint64 chatId, const QByteArray&,
                                                       qint64 readPointer, QList<qint64>& ids,
                                                       CoreApi::MessageType type) {
    // One text serves the select and the insert, so both pick the same messages; the names of the
    // two status placeholders are the sole difference. The pointer itself is included. Without the
    // test for != 0, a message whose server id is 0 would lie below any positive pointer and be
    // marked as read. Messages with a Read or an Error row are passed over.
    const QString condition = QStringLiteral(
        "FROM Messages WHERE chatId = :chatId AND (type = :type OR type = :type2) AND "
        "serverMessageId != 0 AND serverMessageId <= :serverMessageId AND id NOT IN ( SELECT "
        "Messages.id FROM Messages JOIN MessageStatuses ON Messages.senderHash = "
        "MessageStatuses.senderHash AND Messages.senderMessageId = "
        "MessageStatuses.senderMessageId WHERE MessageStatuses.status == %1 OR "
        "MessageStatuses.status == %2)");
    return updateReadStatus(
        Statement::ReadPointerSelect,
        QStringLiteral("SELECT id ") +
            condition.arg(QStringLiteral(":status"), QStringLiteral(":status2")),
        Statement::ReadPointerInsert,
        QStringLiteral("INSERT OR REPLACE INTO MessageStatuses SELECT senderHash, "
                       "senderMessageId, :status_set, :timestamp ") +
            condition.arg(QStringLiteral(":status_filter"), QStringLiteral(":status_filter2")),
        "updateReadStatusWithReadPtr", chatId, QStringLiteral(":serverMessageId"), readPointer, ids,
        type);
}

bool LocalMessagesStorage::updateReadStatusWithDateTime(qint64 chatId, const QDateTime& upTo,
                                                        QList<qint64>& ids,
                                                        CoreApi::MessageType type) {
    // The same scheme with a date as the bound, itself included. There is no test of the server
    // id, so messages without one are covered here. An invalid date becomes 0, which no message
    // dated after the epoch passes.
    const QString condition = QStringLiteral(
        "FROM Messages WHERE chatId = :chatId AND (type = :type OR type = :type2) AND dateTime "
        "<= :dateTime AND id NOT IN ( SELECT Messages.id FROM Messages JOIN MessageStatuses ON "
        "Messages.senderHash = MessageStatuses.senderHash AND Messages.senderMessageId = "
        "MessageStatuses.senderMessageId WHERE MessageStatuses.status == %1 OR "
        "MessageStatuses.status == %2 )");
    return updateReadStatus(
        Statement::ReadDateTimeSelect,
        QStringLiteral("SELECT id ") +
            condition.arg(QStringLiteral(":status"), QStringLiteral(":status2")),
        Statement::ReadDateTimeInsert,
        QStringLiteral("INSERT OR REPLACE INTO MessageStatuses SELECT senderHash, "
                       "senderMessageId, :status_set, :timestamp ") +
            condition.arg(QStringLiteral(":status_filter"), QStringLiteral(":status_filter2")),
        "updateReadStatusWithDateTime", chatId, QStringLiteral(":dateTime"),
        upTo.isValid() ? upTo.toMSecsSinceEpoch() : qint64(0), ids, type);
}

// limit is the highest server id or date to cover, not a number of rows, and limitName is its
// placeholder in both statements. The select has to come before the insert: the insert gives the
// messages a Read row, after which the same condition finds none of them. One transaction encloses
// both, so the reported ids and the marked messages belong together.
bool LocalMessagesStorage::updateReadStatus(Statement selectSlot, const QString& selectSql,
                                            Statement insertSlot, const QString& insertSql,
                                            const char* operation, qint64 chatId,
                                            const QString& limitName, qint64 limit,
                                            QList<qint64>& ids, CoreApi::MessageType type) {
    // Inside a message pack this is a savepoint of the pack's transaction.
    if (!beginTransaction()) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << operation << "unable to begin a transaction";
        return false;
    }
    // A member's pointer covers the user's messages from every device; the user's own pointer
    // covers incoming and local ones.
    const int type1 = static_cast<int>(type);
    const int type2 = type == CoreApi::MessageType::Outgoing
                          ? static_cast<int>(CoreApi::MessageType::OutgoingFromOtherDevice)
                          : static_cast<int>(CoreApi::MessageType::Service);

    QSqlQuery* select = statement(selectSlot, selectSql);
    if (select) {
        select->bindValue(QStringLiteral(":chatId"), chatId);
        select->bindValue(QStringLiteral(":type"), type1);
        select->bindValue(QStringLiteral(":type2"), type2);
        select->bindValue(limitName, limit);
        select->bindValue(QStringLiteral(":status"), kWordRead);
        select->bindValue(QStringLiteral(":status2"), kWordError);
    }
    QList<qint64> changed;
    // A failed select does not stop the marking: the messages can still become read, but the
    // caller gets no ids for them.
    if (!selectIds(select, changed)) {
        qCCritical(lcLocalMessagesStorage) << objectName() << operation << lastError_.text();
        changed.clear();
    }

    QSqlQuery* insert = statement(insertSlot, insertSql);
    bool ok = false;
    if (insert) {
        // The values selected by the insert follow the column order that step 7 fills: sender
        // hash, sender message id, status, time of change. The time is the present one, and
        // readStatus sorts by it.
        insert->bindValue(QStringLiteral(":status_set"), kWordRead);
        insert->bindValue(QStringLiteral(":timestamp"), QDateTime::currentMSecsSinceEpoch());
        insert->bindValue(QStringLiteral(":chatId"), chatId);
        insert->bindValue(QStringLiteral(":type"), type1);
        insert->bindValue(QStringLiteral(":type2"), type2);
        insert->bindValue(limitName, limit);
        insert->bindValue(QStringLiteral(":status_filter"), kWordRead);
        insert->bindValue(QStringLiteral(":status_filter2"), kWordError);
        ok = exec(*insert, false);
        insert->finish();
    }
    // ok is still false when there was no insert statement, so that case is undone like a failed
    // one.
    if (!ok) {
        qCCritical(lcLocalMessagesStorage) << objectName() << operation << lastError_.text();
        // Only this operation's own work is undone, also inside a pack.
        rollbackTransaction();
        return false;
    }
    if (!commitTransaction()) {
        return false;
    }
    // Handed over after the commit, so ids does not name messages whose marking was rolled back
    // here.
    ids.append(changed);
    return true;
}
