#include "chatchangesconversion.h"

#include <cstring>

#include "core/network/modifiedchatsinfov6item.h"
#include "serialization/chatuserinfodata.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

QString uuidText(const Messenger::Uuid& uuid) {
    const char* text = uuid.toString();
    return text ? QString::fromLatin1(text) : QString();
}

// Latin-1 up to the first NUL; a null array stays a null text.
QString latin1UpToNul(const QByteArray& bytes) {
    if (bytes.isNull()) {
        return QString();
    }
    return QString::fromLatin1(bytes.constData(),
                               int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

}  // namespace

ChatChangesInfo chatChangesFromChatUserInfo(const Messenger::ChatUserInfoData_v2& chat) {
    ChatChangesInfo r;
    r.chatId = chat.chatId.value;
    r.lastReadMessageId = chat.lastReadMessageId.value;
    r.maxReadMessageId = chat.maxReadMessageId.value;
    r.unreadMessagesCount = chat.unreadMessageCount.value;
    r.firstServiceMessageId = uuidText(chat.firstServiceMessageId.value);
    r.lastServiceMessageId = uuidText(chat.lastServiceMessageId.value);
    r.changed = QDateTime::fromMSecsSinceEpoch(chat.changed.value, Qt::UTC);
    r.firstMessageId = chat.firstMessageId.value;
    r.muted = chat.muted.value;
    return r;
}

ChatChangesInfo chatChangesFromModifiedChatsItem(const ModifiedChatsInfoV6Item& item) {
    ChatChangesInfo r;
    r.chatId = item.chatId;
    r.lastReadMessageId = item.lastReadMessageId;
    r.unreadMessagesCount = qMax<qint64>(item.unreadMessageCount, 0);
    r.unreadMentionsCount = item.unreadMentionCount;
    r.unreadMentionMessageIds = item.unreadMentionMessageIds;
    r.firstMessageId = item.firstMessageId;
    // The item's seventh member is the first service message id in UTF-8, the eighth the last
    // one in Latin-1.
    r.firstServiceMessageId = QString::fromUtf8(item.unnamedText);
    r.lastServiceMessageId = latin1UpToNul(item.firstServiceMessageId);
    r.changed = item.modifiedTimestamp;
    return r;
}

}  // namespace ApiV2
}  // namespace CoreApi
