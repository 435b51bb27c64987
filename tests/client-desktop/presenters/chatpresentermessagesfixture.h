#pragma once

// The chat presenter fixture with cached entries of the peer's messages: files offered and not
// yet downloaded, files downloaded, and a group anna made with bert in it.

#include <QFile>

#include "chatpresenterfixture.h"
#include "entries/attachmentmessageentry.h"

namespace presentertest {

class ChatPresenterMessagesFixture : public ChatPresenterFixture {
protected:
    // The repository's entry of a message, asked for when it is not cached; null when none came.
    QSharedPointer<MessageEntry> entryOf(qint64 id) {
        if (const QSharedPointer<MessageEntry> cached = messageRepository()->findMessage(id))
            return cached;
        QSharedPointer<MessageEntry> answered;
        messageRepository()->requestMessage(
            id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                    this, [&answered](qint64, const QSharedPointer<MessageEntry>& entry) {
                        answered = entry;
                    }));
        (void)QTest::qWaitFor([&] { return !answered.isNull(); }, twocores::kWait);
        return answered;
    }

    static MessageEntry::ContentState stateOf(const QSharedPointer<MessageEntry>& entry) {
        return entry && entry->hasAttachment()
                   ? static_cast<AttachmentMessageEntry*>(entry.data())->getState()
                   : MessageEntry::ContentAbsent;
    }

    // Waits until the cached entry of the message is in the state.
    bool reaches(qint64 id, MessageEntry::ContentState state) {
        const QSharedPointer<MessageEntry> entry = entryOf(id);
        return entry && QTest::qWaitFor([&] { return stateOf(entry) == state; }, twocores::kWait);
    }

    // The peer sends a file of these bytes under name; anna's id of it once its entry is cached
    // and offered for download, 0 otherwise.
    qint64 fileOffered(const QString& name, const QByteArray& bytes) {
        QFile host(hostFiles_.filePath(name));
        if (!host.open(QIODevice::WriteOnly) || host.write(bytes) != bytes.size()) return 0;
        host.close();
        QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
        const QByteArrayList sent =
            twocores::words(peer_.ask("send-file " + peerChat_ + ' ' + host.fileName().toUtf8()));
        if (sent.value(0) != "ok") return 0;
        const auto offered = [&]() -> qint64 {
            for (const QList<QVariant>& values : added) {
                const QSharedPointer<MessageEntry> entry =
                    messageRepository()->findMessage(values.value(1).toLongLong());
                if (values.value(0).toLongLong() == chat_ && entry &&
                    entry->type() == MessageEntry::Attachment &&
                    entry->direction() == MessageEntry::Incoming)
                    return entry->id();
            }
            return 0;
        };
        if (!QTest::qWaitFor([&] { return offered() != 0; }, twocores::kWait)) return 0;
        const qint64 id = offered();
        return reaches(id, MessageEntry::ContentAvailableForDownload) ? id : 0;
    }

    // The peer's file downloaded here through the core; its cached entry is available.
    qint64 fileDownloaded(const QString& name, const QByteArray& bytes) {
        const qint64 id = receiveFile(name, bytes);
        return id != 0 && reaches(id, MessageEntry::ContentAvailable) ? id : 0;
    }

    // A group of anna and bert, loaded, once bert's core knows it.
    qint64 groupWithBert(const QString& name) {
        qint64 group = 0;
        const auto facade = api_->createChatsManager();
        onCoreThread([&] { group = facade->requestCreateGroupChatV2({bertContact_}, name); });
        if (group <= 0) return 0;
        const QSharedPointer<Chat> chat = loadedChat(group);
        qint64 onServer = 0;
        const QByteArray anna = transfertest::loginHashOf(twocores::kAnna).toHex();
        const bool known = QTest::qWaitFor(
            [&] {
                onCoreThread([&] { onServer = facade->getChatIdOnServer(group).value; });
                return chat->membersCount() == 2 &&
                       chat->findMemberById(bertContact_).role == Chat::ContactRole::User &&
                       onServer != 0 &&
                       twocores::words(
                           peer_.ask("group " + QByteArray::number(onServer) + ' ' + anna))
                               .value(0) == "ok";
            },
            30000);
        return known ? group : 0;
    }
};

}  // namespace presentertest
