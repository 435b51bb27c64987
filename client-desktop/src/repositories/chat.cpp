#include "repositories/chat.h"

#include <QCoreApplication>

#include "platform/appinfo.h"
#include "repositories/chatrepository.h"

Chat::Chat(qint64 id) : ILoadableObject(id) {}

Chat::~Chat() = default;

QString Chat::privateMessagesChatName() {
    return QCoreApplication::translate("Chat", "Private messages");
}

QString Chat::getName() const {
    if (type_ == Type::Private) {
        return privateMessagesChatName();
    }
    if (isDeviceBotChat()) {
        return AppInfo::targetName();
    }
    return name_;
}

QUrl Chat::getAvatarUrl() const {
    static const QUrl privateChatAvatar(
        QStringLiteral("qrc:/qml/imports/com/desktop/target/images/private-chat.svg"));
    static const QUrl deviceBotAvatar(
        QStringLiteral("qrc:/qml/imports/com/desktop/target/images/app_icon.svg"));
    if (type_ == Type::Private) {
        return privateChatAvatar;
    }
    if (isDeviceBotChat()) {
        return deviceBotAvatar;
    }
    return avatarUrl_;
}

void Chat::setMembers(const QList<Member>& members) {
    if (&members == &members_) {
        return;
    }
    members_ = members;
}

Chat::Member Chat::findMemberById(qint64 contactId) const {
    for (const Member& member : members_) {
        if (member.contactId == contactId) {
            return member;
        }
    }
    return Member();
}

bool Chat::isContactAdmin(qint64 contactId) const {
    return findMemberById(contactId).role == ContactRole::Admin;
}

bool Chat::isClosedForContact(qint64 contactId) const {
    return findMemberById(contactId).role == ContactRole::Excluded;
}

bool Chat::isBroadcast() const {
    return type_ == Type::Channel && !encrypted_;
}

bool Chat::isCommentChat() const {
    return type_ != Type::Channel && !encrypted_ && freeToJoin_;
}

bool Chat::isDeviceBotChat() const {
    // 0 until the core has named the device-bot chat: then no chat is it.
    const qint64 deviceBotChatId = ChatRepository::deviceBotChatId_.load();
    return deviceBotChatId != 0 && getId() == deviceBotChatId;
}

bool Chat::canSendMessage() const {
    return !isDeviceBotChat();
}
