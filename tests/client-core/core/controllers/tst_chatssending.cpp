// Sending through the chats facade: the real chats, messages and contacts models over real
// storages in one encrypted container; the transfer layer only records, the group-chat API
// stays offline and the call model is a fake.

#include <QSignalSpy>
#include <QtTest>

#include "../models/messagesmodeltestsupport.h"
#include "../network/networktestsupport.h"
#include "chatsfacadetestsupport.h"
#include "core/api/groupchatserverapi.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/controllers/chatscontroller.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"

namespace {

using chatsfacadetest::SendingRig;

enum class Chat { Unknown, Single, Group, OtherGroup, ExcludedGroup };

qint64 idOf(const SendingRig& rig, Chat chat) {
    switch (chat) {
        case Chat::Unknown:
            return 9999;
        case Chat::Single:
            return rig.single;
        case Chat::Group:
            return rig.group;
        case Chat::OtherGroup:
            return rig.otherGroup;
        case Chat::ExcludedGroup:
            return rig.excludedGroup;
    }
    return 0;
}

}  // namespace

Q_DECLARE_METATYPE(Chat)

class TstChatsSending : public QObject {
    Q_OBJECT
private slots:
    void sendTextMessage_data();
    void sendTextMessage();
    void modelRefusalAnswersFailed();
    void guardCoversEverySendAndReply_data();
    void guardCoversEverySendAndReply();
    void imageTypeFollowsThumbnail_data();
    void imageTypeFollowsThumbnail();
    void imageWithResizes();
    void contactCardAndSticker();
    void textEntities();
    void editAndLimits();
    // Chat changes.
    void screenshotNoticeGoesToTheChatsModel();
};

void TstChatsSending::sendTextMessage_data() {
    QTest::addColumn<Chat>("chat");
    // The reply target: none, a message of the same chat or of the other group.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("warning");

    QTest::newRow("group") << Chat::Group << "none" << 0 << QString();
    QTest::newRow("single") << Chat::Single << "none" << 0 << QString();
    QTest::newRow("reply in the chat") << Chat::Group << "same" << 0 << QString();
    QTest::newRow("unknown chat") << Chat::Unknown << "none" << 2 << QString();
    QTest::newRow("excluded") << Chat::ExcludedGroup << "none" << 3
                              << "Message not sent: user role == Excluded";
    QTest::newRow("excluded, reply")
        << Chat::ExcludedGroup << "same" << 3 << "Message not sent: user role == Excluded";
    QTest::newRow("reply in another chat")
        << Chat::Group << "other" << 1 << "replyToMessageId does not belong to the target chat";
    QTest::newRow("unknown reply") << Chat::Group << "unknown" << 1 << "invalid replyToMessageId";
}

void TstChatsSending::sendTextMessage() {
    QFETCH(Chat, chat);
    QFETCH(QString, reply);
    QFETCH(int, expected);
    QFETCH(QString, warning);
    SendingRig rig;
    QVERIFY(rig.ready);
    const qint64 chatId = idOf(rig, chat);

    CoreApi::SendOptions options;
    if (reply == QLatin1String("same")) {
        // Stored directly: the excluded user may not send one through the facade.
        options.replyToMessageId = rig.sent(chatId, QStringLiteral("earlier"));
        QVERIFY(options.replyToMessageId != 0);
    } else if (reply == QLatin1String("other")) {
        options.replyToMessageId = rig.sent(rig.otherGroup, QStringLiteral("elsewhere"));
        QVERIFY(options.replyToMessageId != 0);
    } else if (reply == QLatin1String("unknown")) {
        options.replyToMessageId = 777777;
    }
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    }

    QSignalSpy added(rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QList<QPair<int, qint64>> answers;
    rig.controller->sendChatMessageV3(
        chatId, QStringLiteral("hello"), options,
        CoreApi::ChatSendMessageResultDelegate(
            DirectDelivery, [&answers](CoreApi::SendMessageResult result, qint64 id) {
                answers << qMakePair(int(result), id);
            }));

    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first, expected);
    if (expected != 0) {
        QCOMPARE(answers.first().second, qint64(0));
        QCOMPARE(added.count(), 0);
        return;
    }
    const qint64 id = answers.first().second;
    QVERIFY(id != 0);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(1).toLongLong(), id);
    QCOMPARE(rig.textOf(id), QStringLiteral("hello"));
    qint64 repliedTo = -1;
    QCOMPARE(int(rig.messages->getMessageReplyId(id, repliedTo)), 0);
    QCOMPARE(repliedTo, options.replyToMessageId);
}

void TstChatsSending::modelRefusalAnswersFailed() {
    SendingRig rig;
    QVERIFY(rig.ready);
    // A chat the server does not know yet: the messages model refuses to send into it.
    QVERIFY(rig.chatsStorage->updateChatIdOnServer(rig.group, 0));
    rig.chats->deinitialize();
    QVERIFY(rig.chats->initialize());
    QVERIFY(rig.chats->isChatExist(rig.group));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed, chatId=")));
    QList<QPair<int, qint64>> answers;
    rig.controller->sendChatMessageV3(
        rig.group, QStringLiteral("hello"), CoreApi::SendOptions(),
        CoreApi::ChatSendMessageResultDelegate(
            DirectDelivery, [&answers](CoreApi::SendMessageResult result, qint64 id) {
                answers << qMakePair(int(result), id);
            }));
    QCOMPARE(answers, (QList<QPair<int, qint64>>{{5, 0}}));
}

void TstChatsSending::guardCoversEverySendAndReply_data() {
    QTest::addColumn<Chat>("chat");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("member") << Chat::Group << true;
    QTest::newRow("excluded") << Chat::ExcludedGroup << false;
    QTest::newRow("unknown chat") << Chat::Unknown << false;
}

void TstChatsSending::guardCoversEverySendAndReply() {
    QFETCH(Chat, chat);
    QFETCH(bool, allowed);
    SendingRig rig;
    QVERIFY(rig.ready);
    const qint64 chatId = idOf(rig, chat);
    const QString file = QStringLiteral("/files/note.txt");
    QVERIFY(rig.write(file, "some bytes"));
    // The message the replies answer; none in an unknown chat.
    const qint64 target = chat == Chat::Unknown ? 0 : rig.sent(chatId, QStringLiteral("earlier"));
    QVERIFY(chat == Chat::Unknown || target != 0);

    const QList<std::function<void(CoreApi::ChatsController&)>> sends{
        [&](CoreApi::ChatsController& c) { c.sendChatMessageWithFile(chatId, file, "file"); },
        [&](CoreApi::ChatsController& c) { c.sendChatImageMessage(chatId, file, "image"); },
        [&](CoreApi::ChatsController& c) { c.sendChatVoiceMessage(chatId, file, "voice"); },
        [&](CoreApi::ChatsController& c) { c.sendChatSticker(chatId, "sticker"); },
        [&](CoreApi::ChatsController& c) { c.sendChatContactMessage(chatId, rig.peer); },
        [&](CoreApi::ChatsController& c) { c.replyWithChatMessage(target, "text"); },
        [&](CoreApi::ChatsController& c) { c.replyWithChatMessageWithFile(target, file, "f"); },
        [&](CoreApi::ChatsController& c) { c.replyWithChatImageMessage(target, file, "i"); },
        [&](CoreApi::ChatsController& c) { c.replyWithChatVoiceMessage(target, file, "v"); },
        [&](CoreApi::ChatsController& c) { c.replyWithChatSticker(target, "sticker"); },
    };
    QSignalSpy added(rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    for (int n = 0; n < sends.size(); ++n) {
        if (!allowed) {
            // Each refusal is told, for the chat or, for replies, for the missing target.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Excluded|unexist")));
        }
        sends.at(n)(*rig.controller);
        QCOMPARE(added.count(), allowed ? n + 1 : 0);
    }
    if (!allowed) {
        return;
    }
    for (const QList<QVariant>& args : added) {
        QCOMPARE(args.at(0).toLongLong(), chatId);
    }
    // The replies name their target.
    for (int n = 5; n < sends.size(); ++n) {
        qint64 repliedTo = 0;
        rig.messages->getMessageReplyId(added.at(n).at(1).toLongLong(), repliedTo);
        QCOMPARE(repliedTo, target);
    }
    QCOMPARE(rig.mimeOf(added.at(2).at(1).toLongLong()), QByteArray(CoreApi::MIMETYPE_VOICE));
}

void TstChatsSending::imageTypeFollowsThumbnail_data() {
    QTest::addColumn<QByteArray>("thumbnail");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<QByteArray>("mime");
    QTest::newRow("thumbnail") << QByteArray("thumb") << false
                               << QByteArray(CoreApi::MIMETYPE_IMAGE);
    QTest::newRow("none") << QByteArray() << false << QByteArray(CoreApi::MIMETYPE_DATA);
    QTest::newRow("none, reply") << QByteArray() << true << QByteArray(CoreApi::MIMETYPE_DATA);
}

void TstChatsSending::imageTypeFollowsThumbnail() {
    QFETCH(QByteArray, thumbnail);
    QFETCH(bool, reply);
    QFETCH(QByteArray, mime);
    SendingRig rig;
    QVERIFY(rig.ready);
    const QString file = QStringLiteral("/images/photo.jpg");
    QVERIFY(rig.write(file, "jpeg bytes"));
    if (!thumbnail.isEmpty()) {
        QVERIFY(rig.contacts.container.container()->setThumbnail(file, thumbnail));
    }
    const qint64 target = rig.sent(rig.group, QStringLiteral("earlier"));

    QSignalSpy added(rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    if (reply) {
        rig.controller->replyWithChatImageMessage(target, file, QStringLiteral("look"));
    } else {
        rig.controller->sendChatImageMessage(rig.group, file, QStringLiteral("look"));
    }
    QCOMPARE(added.count(), 1);
    QCOMPARE(rig.mimeOf(added.first().at(1).toLongLong()), mime);
}

void TstChatsSending::imageWithResizes() {
    SendingRig rig;
    QVERIFY(rig.ready);

    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("getNeededImageResizes unexist chat, chatId=9999")));
    QVERIFY(rig.controller
                ->getNeededImageResizes(9999, QString(), CoreApi::SendImageFormat::WithoutAlpha,
                                        false, 2000, 1000, 300000, 24)
                .isEmpty());
    const QList<CoreApi::ResizeInfoForSend> resizes = rig.controller->getNeededImageResizes(
        rig.group, QStringLiteral("photo.jpg"), CoreApi::SendImageFormat::WithoutAlpha, false, 2000,
        1000, 300000, 24);
    QVERIFY(!resizes.isEmpty());
    QCOMPARE(resizes.first().width, 144);
    QCOMPARE(resizes.first().height, 72);
    for (int n = 0; n < resizes.size(); ++n) {
        QVERIFY(rig.write(resizes.at(n).path, QByteArray(resizes.at(n).width, char('a' + n))));
    }
    const QString file = resizes.last().path;
    using R = CoreApi::ChatImageMessageV3Result;

    QSignalSpy added(rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unexist chat")));
    QCOMPARE(rig.controller->sendChatImageMessageV3(9999, file, "x", 0, resizes), R::InvalidChatId);
    QCOMPARE(rig.controller->sendChatImageMessageV3(rig.group, file, "x", 0, {}),
             R::ResizesMissing);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Excluded")));
    QCOMPARE(rig.controller->sendChatImageMessageV3(rig.excludedGroup, file, "x", 0, resizes),
             R::Failed);
    const qint64 elsewhere = rig.sent(rig.otherGroup, QStringLiteral("elsewhere"));
    added.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not belong")));
    QCOMPARE(rig.controller->sendChatImageMessageV3(rig.group, file, "x", elsewhere, resizes),
             R::Failed);
    QCOMPARE(added.count(), 0);

    QCOMPARE(rig.controller->sendChatImageMessageV3(rig.group, file, "x", 0, resizes), R::Ok);
    QCOMPARE(added.count(), 1);
    QCOMPARE(rig.mimeOf(added.first().at(1).toLongLong()), QByteArray(CoreApi::MIMETYPE_IMAGE));
}

void TstChatsSending::contactCardAndSticker() {
    SendingRig rig;
    QVERIFY(rig.ready);
    QByteArray hash;
    QCOMPARE(rig.contacts.model->getContactHash(rig.peer, hash), 0);
    QCOMPARE(hash.size(), 32);

    QSignalSpy added(rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("sendChatContactMessage unexist contact, contactId=")));
    rig.controller->sendChatContactMessage(rig.single, 424242);
    QCOMPARE(added.count(), 0);

    rig.controller->sendChatContactMessage(rig.single, rig.peer);
    QCOMPARE(added.count(), 1);
    const qint64 card = added.last().at(1).toLongLong();
    QCOMPARE(rig.textOf(card), QString::fromLatin1(hash.toHex()));
    QCOMPARE(rig.textOf(card), rig.textOf(card).toLower());
    QCOMPARE(rig.mimeOf(card), QByteArray(CoreApi::MIMETYPE_CONTACT));

    // A sticker carries its data as the text.
    rig.controller->sendChatSticker(rig.single, QStringLiteral("https://stickers.example/1"));
    QCOMPARE(added.count(), 2);
    const qint64 sticker = added.last().at(1).toLongLong();
    QCOMPARE(rig.mimeOf(sticker), QByteArray(CoreApi::MIMETYPE_STICKER));
    QCOMPARE(rig.textOf(sticker), QStringLiteral("https://stickers.example/1"));
}

void TstChatsSending::textEntities() {
    SendingRig rig;
    QVERIFY(rig.ready);
    const QString text = QStringLiteral("bold then https://example.org and a@b.org");
    const QByteArray found = rig.controller->findTextEntities(text);
    QCOMPARE(TextEntity::listFromJson(found).size(), 2);
    QCOMPARE(rig.controller->findTextEntitiesV2(text, "[]"), found);
    QCOMPARE(rig.controller->findTextEntitiesV2(text, QByteArray()), found);

    // Given entities stay, sorted before what is found after them.
    const QByteArray given = TextEntity::listToJson(
        {TextEntity(TextEntity::Italic, 5, 9), TextEntity(TextEntity::Bold, 0, 4)},
        TextEntity::Compact);
    const QList<TextEntity> both =
        TextEntity::listFromJson(rig.controller->findTextEntitiesV2(text, given));
    QCOMPARE(both.size(), 4);
    QCOMPARE(both.at(0), TextEntity(TextEntity::Bold, 0, 4));
    QCOMPARE(both.at(1), TextEntity(TextEntity::Italic, 5, 9));
}

void TstChatsSending::editAndLimits() {
    SendingRig rig;
    QVERIFY(rig.ready);
    QCOMPARE(rig.controller->getSendChatAttachCountMax(), 50);
    QCOMPARE(rig.controller->getSendChatAttachSizeMax(), qint64(209715200));

    const qint64 id = rig.sent(rig.group, QStringLiteral("first"));
    rig.controller->editMessage(id, QStringLiteral("second"));
    QCOMPARE(rig.textOf(id), QStringLiteral("second"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("editMessage failed, messageId=4242")));
    rig.controller->editMessageV2(4242, QStringLiteral("x"), QByteArray());
}

// Chat changes.
// The facade hands the notice on; the chats model sends it for a chat the server knows.
void TstChatsSending::screenshotNoticeGoesToTheChatsModel() {
    SendingRig rig;
    QVERIFY(rig.ready);
    const auto notices = [&rig] {
        return rig.requests->getRequestsByTag(LocalCachedRequestsStorageInterface::ReportScreenshot)
            .size();
    };
    rig.controller->sendChatScreenshotTaken(idOf(rig, Chat::Unknown));
    QCOMPARE(notices(), 0);
    rig.controller->sendChatScreenshotTaken(rig.group);
    QCOMPARE(notices(), 1);
}

QTEST_GUILESS_MAIN(TstChatsSending)
#include "tst_chatssending.moc"
