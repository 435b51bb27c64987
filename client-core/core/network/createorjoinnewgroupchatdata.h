#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

class QDataStream;

// What the create-or-join request carries. The group-chat server API fills parentUrl,
// referrerUrl, chatPropertiesBits and join only; the rest travel as null arrays and no members.
struct CreateOrJoinNewGroupChatData {
    QByteArray groupChatName;
    QByteArray groupChatBigAvatar;
    QByteArray groupChatSmallAvatar;
    // Login hash and description of each member.
    QList<QPair<QByteArray, QByteArray>> groupChatMembersHashAndDescription;
    qint64 chatPropertiesBits = 0;
    QByteArray creatorDescription;
    // UTF-8: the normalized URL whose chat is wanted.
    QByteArray parentUrl;
    // UTF-8.
    QByteArray referrerUrl;
    // Join the chat as well.
    bool join = false;
};

// The request payload's order: parentUrl, chatPropertiesBits, join, members, referrerUrl, name,
// big avatar, small avatar, creator description.
QDataStream& operator<<(QDataStream& out, const CreateOrJoinNewGroupChatData& data);

Q_DECLARE_METATYPE(CreateOrJoinNewGroupChatData)
