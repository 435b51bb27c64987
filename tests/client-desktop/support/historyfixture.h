#pragma once

// The composition root over a real core with chat histories written straight into the core's
// messages storage, on the core's thread, as if they had arrived long ago: incoming messages of
// one contact with consecutive server ids, read or not, the chat's read mark after the last one
// read. The chats facade pages them like any
// other history. Contacts are accounts of the stand-in with a one-to-one chat each.

#include <QDateTime>
#include <QHash>

#include "clientfixture.h"
#include "core/storages/localmessagesstorage.h"

namespace historytest {

struct Stored {
    QDateTime at;
    bool read = true;
    // The message it replies to, as an index of the same list; -1 for none.
    int replyTo = -1;
    QString text;
    // An own message the service has not taken yet: no server id, status uploading.
    bool sending = false;
};

// A day's messages from 09:00 one minute apart, read.
inline QList<Stored> day(QDate date, int count) {
    QList<Stored> list;
    for (int i = 0; i < count; ++i) {
        list.append({QDateTime(date, QTime(9, 0).addSecs(60 * i)), true, -1,
                     QStringLiteral("%1 message %2").arg(date.toString(Qt::ISODate)).arg(i)});
    }
    return list;
}

class HistoryFixture : public servicetest::ClientFixture {
protected:
    static constexpr int kPackSize = 500;

    struct Peer {
        qint64 contact = 0;
        qint64 chat = 0;
        QByteArray hash;
    };

    // A stand-in account with its contact and one-to-one chat here.
    Peer addPeer(const QString& login, quint8 seed) {
        server_->addAccount(login, seed);
        Peer peer;
        peer.hash = transfertest::loginHashOf(login);
        peer.chat = openSingleChat(peer.hash, &peer.contact);
        return peer;
    }

    // Stores the messages as the peer's, oldest first; returns their local ids in that order,
    // an empty list when a write failed.
    QList<qint64> store(const Peer& peer, const QList<Stored>& messages) {
        QList<qint64> ids;
        onCoreThread([&] {
            LocalMessagesStorage* storage = core_->localMessagesStorage_.get();
            QHash<int, quint64> senderIds;
            qint64 lastRead = 0;
            // In packs, as received messages are stored.
            storage->beginProcessingMessagePack();
            for (int i = 0; i < messages.size(); ++i) {
                if (i > 0 && i % kPackSize == 0) {
                    storage->endProcessingMessagePack();
                    storage->beginProcessingMessagePack();
                }
                const Stored& m = messages.at(i);
                LocalMessagesStorageInterface::_MessageData data;
                data.chatId = peer.chat;
                data.contactId = peer.contact;
                data.type = CoreApi::MessageType::Incoming;
                data.text = m.text.isEmpty() ? QStringLiteral("message %1").arg(i) : m.text;
                data.dateTime = m.at;
                data.senderHash = peer.hash;
                if (m.sending) {
                    // The storage gives an own message its local id as its sender id.
                    data.type = CoreApi::MessageType::Outgoing;
                    data.contactId = core_->contactsModel_->getMyId();
                    data.senderHash = core_->contactsModel_->getMyHash();
                } else {
                    data.senderMessageId = ++senderMessageIds_[peer.chat];
                    data.serverMessageId = ++serverMessageIds_[peer.chat];
                }
                if (m.replyTo >= 0) {
                    data.replyMessageId = qint64(senderIds.value(m.replyTo));
                    data.replyMessageSenderHash = peer.hash;
                }
                qint64 id = 0;
                if (!storage->addNewMessage(data, id, false) ||
                    !storage->updateDeliveryStatus(m.sending ? quint64(id) : data.senderMessageId,
                                                   data.senderHash,
                                                   data.dateTime,
                                                   m.sending ? Status::Uploading
                                                   : m.read  ? Status::Read
                                                             : Status::Delivered)) {
                    ids.clear();
                    break;
                }
                senderIds.insert(i, data.senderMessageId);
                ids.append(id);
                if (m.read && !m.sending) lastRead = data.serverMessageId;
            }
            storage->endProcessingMessagePack();
            // The chat knows where reading stopped, as it does once messages were read here.
            if (lastRead != 0) core_->chatsModel_->setChatLastReadMessage(peer.chat, lastRead);
        });
        return ids;
    }

    // Per chat: the last sender message id and server id given out.
    QHash<qint64, quint64> senderMessageIds_;
    QHash<qint64, qint64> serverMessageIds_;
};

}  // namespace historytest
