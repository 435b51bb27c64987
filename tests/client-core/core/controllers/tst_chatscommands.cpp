// The "/sendLogs" chat command and the contacts backup through the chats facade: the real chats,
// messages and contacts models, the real packer and restorer, all in one encrypted container.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "chatsfacadetestsupport.h"
#include "core/api/messages/types/mimetypes.h"

using CoreApi::RestoreBackupResult;
using CoreApi::SendBackupResult;
using chatsfacadetest::SendingRig;

namespace {

// Only the log file's path matters here.
class LogPlatform : public CoreApi::PlatformInterface {
public:
    QString getDeviceName() override { return QStringLiteral("test"); }
    QString getDeviceOsVersionString() override { return {}; }
    QString getApplicationDirectory() override { return dir.path(); }
    QString getUniqueDeviceIdentifier() override { return QStringLiteral("device"); }
    // The facade under test is told that there is no network, so what it answers must come from
    // this device alone.
    bool networkReachable() override { return false; }
    void addNetworkListener(const std::shared_ptr<CoreApi::NetworkListenerInterface>&) override {}
    QList<CoreApi::NetworkInterfaceInfo> getNetworksInfo() override { return {}; }
    void clearListeners() override {}
    void showPopup(const QString&) override {}
    int getBuildVersion() override { return 1; }
    QString getAppVersion() override { return {}; }
    QString getPlatformName() override { return {}; }
    // The path is valid from the start, but the file appears with the first writeLog(). That gives
    // three cases: no file, an empty file and a filled one.
    QString pathForLogFile() override { return dir.filePath(QStringLiteral("debug.log")); }

    // True only when every byte was taken. The QFile closes as it goes out of scope, so the
    // content is on disk when the facade reads it. Empty bytes still create a file.
    bool writeLog(const QByteArray& bytes) {
        QFile file(pathForLogFile());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Deletes the directory and the log with the rig, so no log reaches the next test.
    QTemporaryDir dir;
};

// The login name given here is the "me" that sendLogs() expects within the name of the attached
// file.
class SignedIn : public contactstest::FakeAccount {
public:
    QString currentCredOrigin() override { return QStringLiteral("me"); }
};

// Names for the test rows, which are built before a rig exists and so cannot hold real chat ids;
// Rig::idOf() translates them.
enum class Chat { Private, DeviceBot, Support, Single, Group };

// The sending rig with the private chat, the device bot's chat and the support's chat, and a
// facade that has a platform and an account.
struct Rig {
    // ownChatOnServer false: the own chat is made by this device alone, when first needed.
    explicit Rig(bool ownChatOnServer = true)
        : chats([this, ownChatOnServer](SendingRig& r) {
              // The support contact is found when the contacts model starts.
              support = r.contacts.addLogin(QStringLiteral("support_bot"));
              // The own chat as the service knows it: the backup goes there.
              qint64 own = 0;
              // With ownChatOnServer false the first part is true at once and no own chat is
              // stored. Otherwise one is stored and given the service id 502. The restart stands
              // last, because the contacts model must start with the support login already in
              // place.
              return (!ownChatOnServer || (r.chatsStorage->addNewSingleChat(r.me, own) &&
                                           r.chatsStorage->updateChatIdOnServer(own, 502))) &&
                     r.chatsStorage->addNewSingleChat(support, supportChat) && r.contacts.restart();
          }),
          view(std::make_shared<SignedIn>()) {
        // The rig below failed to set up: `ready` stays false, the controller stays null, and the
        // test stops at its first check.
        if (!chats.ready) {
            return;
        }
        view->selfId = chats.me;
        // Finds the own chat stored above, or makes it on this device when the rig was asked to
        // leave it out.
        privateChat = chats.chats->requestOpenSingleChat(chats.me);
        // Announces a new device by hand, in the service's place. That is what brings the bot's
        // chat into being, so the id can be asked for only afterwards.
        emit chats.messages->callbackNewDeviceAuthorized(contactstest::hashOf(QStringLiteral("device_bot")), {});
        chats.chats->getDeviceBotChatId(botChat);
        // A second facade over the same models: the sending rig has one of its own without a
        // platform, which sendLogsWithoutPlatform() uses. The platform is a member of this struct,
        // so its shared pointer gets a deleter that does nothing.
        controller = std::make_shared<CoreApi::ChatsController>(
            nullptr, std::shared_ptr<CoreApi::PlatformInterface>(&platform, [](auto*) {}), view,
            chats.contacts.model, chats.contacts.model, chats.chats, chats.messages,
            chats.contacts.container.container(), chats.callModel, chats.packer, chats.restorer,
            chats.contacts.dispatcher);
        // The facade is initialised last and only if the directory and the chats are there, so
        // `ready` covers the whole set-up.
        ready = platform.dir.isValid() && privateChat > 0 && chats.chats->isChatExist(botChat) &&
                controller->initialize();
    }
    // Runs before the members are destroyed, so the facade lets go while its models and the
    // platform still exist. After a failed set-up there is no controller to shut down.
    ~Rig() {
        if (controller) {
            controller->deinitialize();
        }
    }

    // Valid only on a rig that is ready, as the ids are filled in by its constructor. The final
    // return is for a value outside the enumeration.
    qint64 idOf(Chat chat) const {
        switch (chat) {
            case Chat::Private:
                return privateChat;
            case Chat::DeviceBot:
                return botChat;
            case Chat::Support:
                return supportChat;
            case Chat::Single:
                return chats.single;
            case Chat::Group:
                return chats.group;
        }
        return 0;
    }

    // Sends with sendChatMessageV3 and returns its one answer.
    int send(qint64 chatId, const QString& text) {
        // The list is local and captured by reference, so the answer has to come within the call.
        QList<int> answers;
        controller->sendChatMessageV3(
            chatId, text, CoreApi::SendOptions(),
            CoreApi::ChatSendMessageResultDelegate(
                DirectDelivery,
                [&answers](CoreApi::SendMessageResult result, qint64) { answers << int(result); }));
        // No answer and a repeated answer both give -1, which none of the tests expects, so either
        // one fails the comparison.
        return answers.size() == 1 ? answers.first() : -1;
    }

    // Returns a marker text when the file cannot be opened, which keeps a missing file apart from
    // an empty one when the content is compared.
    QByteArray fileBytes(const QString& path) {
        auto file = chats.contacts.container.container()->getFileDescriptor(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            return QByteArray("<missing>");
        }
        QByteArray bytes;
        // Reads in pieces of 64 KiB until an empty piece or an error. Either one ends the loop,
        // and what was read up to there is returned.
        for (;;) {
            const auto chunk = file->read(65536);
            if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) {
                break;
            }
            bytes += chunk.second;
        }
        file->close();
        return bytes;
    }
    // The name stays empty when the model does not fill it in.
    QString fileNameOf(qint64 messageId) {
        QString name;
        chats.messages->getMessageContentFileName(messageId, name);
        return name;
    }

    // A file message stored as if it had arrived: sender, chat, MIME type, file and state.
    qint64 storedFileMessage(qint64 chatId, qint64 senderId, const QByteArray& mime,
                             const QString& fileName, CoreApi::MessageContentState state) {
        // Goes straight to the storage, past the facade and the transfer, so a test can have a
        // message in a state, chat or sender of its choice. Returns 0 when a step fails.
        LocalMessagesStorageInterface::_MessageData data;
        data.chatId = chatId;
        data.contactId = senderId;
        // The direction follows from the sender, so a message by the own contact is outgoing in
        // whichever chat it is put.
        data.type = senderId == chats.me ? CoreApi::MessageType::Outgoing
                                         : CoreApi::MessageType::Incoming;
        data.dateTime = QDateTime::currentDateTime();
        // Together with the sender's hash and the time this number picks the message whose state
        // is set below, so it must differ between messages. It is raised before use: the first one
        // is 90001.
        data.senderMessageId = ++nextSenderMessageId;
        data.senderHash = chats.contacts.model->getHash(senderId);
        ContentFileInfo content;
        content.contentFileName = fileName;
        content.fileMimeType = mime;
        qint64 id = 0;
        qint64 thumbnailId = 0;
        // The state is set in a second step that depends on the first. An id returned to the test
        // therefore means that both have worked.
        if (!chats.messagesStorage->addNewMessageWithContent(data, content, id, thumbnailId,
                                                             false) ||
            !chats.messagesStorage->updateContentState(data.senderMessageId, data.senderHash,
                                                       data.dateTime, state)) {
            return 0;
        }
        return id;
    }

    // Packs the contacts as they are now into a container file.
    bool packInto(const QString& path) {
        // Each step runs only if the one before it worked, and a failing close() counts as a
        // failure too, so true means a complete file.
        auto file = chats.contacts.container.container()->getFileDescriptor(path);
        return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
               chats.packer->getPack(*file) && file->close() == CoreApi::FileResult::Ok;
    }

    // The contact of a login name in the storage, found after a restart of the contacts model.
    bool storedContact(const QString& login) {
        // Asks the database and not the contacts model, so a contact the model merely remembers
        // does not count.
        return chats.contacts
                   .encryptedScalar(
                       QStringLiteral("SELECT COUNT(*) FROM ContactCredentials WHERE original = '%1'")
                           .arg(login))
                   .toInt() > 0;
    }

    // Declared before the facade that points to it without owning it, and so destroyed after it.
    LogPlatform platform;
    // These two ids must stay above `chats`. Its set-up function fills them in while `chats` is
    // being constructed; declared below it, they would be set back to 0 afterwards.
    qint64 support = 0;
    qint64 supportChat = 0;
    SendingRig chats;
    std::shared_ptr<SignedIn> view;
    // Last of the shared objects, so it goes first even though the destructor has already
    // deinitialised it.
    std::shared_ptr<CoreApi::ChatsController> controller;
    qint64 privateChat = 0;
    qint64 botChat = 0;
    qint64 nextSenderMessageId = 90000;
    bool ready = false;
};

}  // namespace

// Lets the enumeration be a column type in test data and in QFETCH. Qt requires this macro outside
// any namespace.
Q_DECLARE_METATYPE(Chat)

class TstChatsCommands : public QObject {
    Q_OBJECT
private slots:
    void onlyTheExactCommandIsOne_data();
    void onlyTheExactCommandIsOne();
    void sendLogs_data();
    void sendLogs();
    void sendLogsWithoutPlatform();
    void backupsNeverReplaceEachOther();
    void backupNotAcceptedAnswersPackFailed();
    void backupWithoutTheOwnChatOnTheService();
    void restore_data();
    void restore();
    void ownBackupRoundTrip();
    void restoredContactsAreKnownAtOnce_data();
    void restoredContactsAreKnownAtOnce();
};

// Near misses, one difference in each row: a blank, the case, a further word, a line break. A
// command check that trims, ignores case or compares only the beginning would fall for one of
// them.
void TstChatsCommands::onlyTheExactCommandIsOne_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("blank first") << QStringLiteral(" /sendLogs");
    QTest::newRow("lower case") << QStringLiteral("/sendlogs");
    QTest::newRow("word after") << QStringLiteral("/sendLogs now");
    QTest::newRow("new line after") << QStringLiteral("/sendLogs\n");
}

void TstChatsCommands::onlyTheExactCommandIsOne() {
    QFETCH(QString, text);
    Rig rig;
    QVERIFY(rig.ready);
    // With a log in place, a text taken for the command by mistake would have something to send.
    QVERIFY(rig.platform.writeLog("log line\n"));
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);

    // A chat where the command itself would be refused: only the text can go there.
    QCOMPARE(rig.send(rig.chats.single, text), 0);
    // The signal carries the chat's id first and the message's id second; the tests below read
    // them by these positions.
    QCOMPARE(added.count(), 1);
    const qint64 id = added.first().at(1).toLongLong();
    // The text goes out as typed, with the leading blank or the trailing line break still in it.
    QCOMPARE(rig.chats.textOf(id), text);
    QCOMPARE(rig.chats.mimeOf(id), QByteArray(CoreApi::MIMETYPE_TEXT));
}

// The command works in three chats and needs a log with content. The rows that send nothing break
// one of these two conditions at a time.
void TstChatsCommands::sendLogs_data() {
    QTest::addColumn<Chat>("chat");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("sent");

    const QByteArray log("2026.12.17-10:00:00.000 c.chats.cn a line\n");
    QTest::newRow("private chat") << Chat::Private << log << true;
    QTest::newRow("device bot") << Chat::DeviceBot << log << true;
    QTest::newRow("support") << Chat::Support << log << true;
    // An existing file without content, as opposed to the next row, where the marker keeps the
    // file from being written.
    QTest::newRow("empty log") << Chat::Private << QByteArray() << false;
    QTest::newRow("no log file") << Chat::Private << QByteArray("<none>") << false;
    QTest::newRow("another single chat") << Chat::Single << log << false;
    QTest::newRow("group") << Chat::Group << log << false;
}

void TstChatsCommands::sendLogs() {
    QFETCH(Chat, chat);
    QFETCH(QByteArray, log);
    QFETCH(bool, sent);
    Rig rig;
    QVERIFY(rig.ready);
    if (log != "<none>") {
        QVERIFY(rig.platform.writeLog(log));
    }
    const qint64 chatId = rig.idOf(chat);
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);

    // A command is never sent as text, whatever it does.
    QCOMPARE(rig.send(chatId, QStringLiteral("/sendLogs")), 5);

    // A refused command leaves no message at all. The answer is the same 5 for a log that was
    // sent, so the count of messages is what tells the two cases apart.
    QCOMPARE(added.count(), sent ? 1 : 0);
    if (!sent) {
        return;
    }
    const qint64 id = added.first().at(1).toLongLong();
    QCOMPARE(added.first().at(0).toLongLong(), chatId);
    QCOMPARE(rig.chats.textOf(id), QStringLiteral("Current session logs"));
    // A name in the container's root such as "/logs_me_2026.12.17-10:00:00.txt". A number before
    // the ending, as in "…_1.txt", is accepted as well.
    const QString name = rig.fileNameOf(id);
    QVERIFY2(QRegularExpression(QStringLiteral(
                                    R"(^/logs_me_\d{4}\.\d\d\.\d\d-\d\d:\d\d:\d\d(_\d+)?\.txt$)"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    // The attachment is compared byte for byte with the log.
    QCOMPARE(rig.fileBytes(name), log);
}

void TstChatsCommands::sendLogsWithoutPlatform() {
    Rig rig;
    QVERIFY(rig.ready);
    // The log exists, but this facade has no platform to ask for its path. The missing platform is
    // therefore the one reason for sending nothing.
    QVERIFY(rig.platform.writeLog("line\n"));
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    // The rig's own facade was made without a platform.
    QList<int> answers;
    rig.chats.controller->sendChatMessageV3(
        rig.privateChat, QStringLiteral("/sendLogs"), CoreApi::SendOptions(),
        CoreApi::ChatSendMessageResultDelegate(
            DirectDelivery,
            [&answers](CoreApi::SendMessageResult result, qint64) { answers << int(result); }));
    // Exactly one answer, the same as with a platform, and no crash on the absent one.
    QCOMPARE(answers, QList<int>{5});
    QCOMPARE(added.count(), 0);
}

void TstChatsCommands::backupsNeverReplaceEachOther() {
    Rig rig;
    QVERIFY(rig.ready);
    // Earlier backups under the names of this second and the next, as attachments stay.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    // Names are built from the time in whole seconds: 17 December 2026, 10:00:05 gives
    // "/.backup_17_12_26_10_00_05". Two seconds are taken because the clock may move on before the
    // requests below.
    for (const QDateTime& at : {now, now.addSecs(1)}) {
        earlier << QStringLiteral("/.backup_") + at.toString(QStringLiteral("dd_MM_yy_hh_mm_ss"));
        QVERIFY(rig.chats.write(earlier.last(), "earlier"));
    }
    // Watched from here on, so that only the two backups are counted.
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackSendBackupResult);
    QSignalSpy progress(rig.controller.get(),
                        &CoreApi::ChatsGeneratedInterface::callbackSendBackupProgress);

    rig.controller->requestSendBackup();
    // The second request most likely falls into the same second as the first, so the two backups
    // compete for a name as well.
    rig.controller->requestSendBackup();

    // No events run in between: both answers came during their requests.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(0).at(0).value<SendBackupResult>(), SendBackupResult::Ok);
    QCOMPARE(results.at(1).at(0).value<SendBackupResult>(), SendBackupResult::Ok);
    QVERIFY(progress.count() > 0);
    // The last report says 100, so progress is seen to finish and not just to begin.
    QCOMPARE(progress.last().at(0).value<qint8>(), qint8(100));
    QCOMPARE(added.count(), 2);
    QStringList names;
    for (const QList<QVariant>& message : qAsConst(added)) {
        const qint64 id = message.at(1).toLongLong();
        QCOMPARE(message.at(0).toLongLong(), rig.privateChat);
        QCOMPARE(rig.chats.mimeOf(id), QByteArray(CoreApi::MIMETYPE_BACKUP));
        // A backup message carries no text of its own; the file and the MIME type are what mark
        // it.
        QCOMPARE(rig.chats.textOf(id), QString());
        names << rig.fileNameOf(id);
        // The container numbers a taken name its own way ("/(1).backup_…" for this one).
        QVERIFY2(names.last().contains(QLatin1String(".backup_")), qPrintable(names.last()));
        // A new backup must not be filed under a name that was already taken.
        QVERIFY(!earlier.contains(names.last()));
        QVERIFY(rig.fileBytes(names.last()).size() > 6);
    }
    // The two new backups do not share a file either.
    QVERIFY(names.at(0) != names.at(1));
    // The earlier files must keep their content too, since different names alone would not show
    // that nothing was written over.
    for (const QString& name : qAsConst(earlier)) {
        QCOMPARE(rig.fileBytes(name), QByteArray("earlier"));
    }
}

void TstChatsCommands::backupNotAcceptedAnswersPackFailed() {
    Rig rig;
    // The rig is complete before the trigger is added, so the refusal hits the backup message and
    // not the set-up.
    QVERIFY(rig.ready);
    // The messages storage takes no new message.
    QVERIFY(rig.chats.contacts.sql(QStringLiteral(
        "CREATE TRIGGER refuseMessages BEFORE INSERT ON Messages BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END")));
    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackSendBackupResult);
    // Besides silencing the warning this demands it: Qt Test fails a test whose expected message
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed, chatId=")));

    rig.controller->requestSendBackup();

    QCOMPARE(results.count(), 1);
    // Packing itself can succeed here. The same result also stands for a message that could not be
    // stored.
    QCOMPARE(results.first().at(0).value<SendBackupResult>(), SendBackupResult::PackFailed);
    // No message keeps the file.
    QList<CoreApi::FileInfo> files =
        rig.chats.contacts.container.container()->getFileInfos(QStringLiteral("/"), true);
    // The pack is written to a file before its message is stored, so a refused message must take
    // the file with it.
    for (const CoreApi::FileInfo& file : qAsConst(files)) {
        QVERIFY2(!file.name.startsWith(QLatin1String(".backup_")), qPrintable(file.name));
    }
}

void TstChatsCommands::backupWithoutTheOwnChatOnTheService() {
    // The own chat exists on this device but has no id from the service, which the backup needs.
    Rig rig(false);
    QVERIFY(rig.ready);
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackSendBackupResult);

    // Offline, the service cannot be asked for the own chat: nothing is left waiting.
    rig.controller->requestSendBackup();

    // This answer may come after the request has returned, so the test waits for it, unlike in the
    // tests above.
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).value<SendBackupResult>(), SendBackupResult::PackFailed);
    QCOMPARE(added.count(), 0);
    const QList<CoreApi::FileInfo> files =
        rig.chats.contacts.container.container()->getFileInfos(QStringLiteral("/"), true);
    // Looks for the mark anywhere in the name, which also finds a numbered form such as
    // "(1).backup_…".
    for (const CoreApi::FileInfo& file : files) {
        QVERIFY2(!file.name.contains(QLatin1String(".backup_")), qPrintable(file.name));
    }
}

// A restore needs a message with the backup MIME type, sent by the user, in the user's own chat,
// with a readable file. The rows break one condition after the other, and the last one shows the
// accepted case.
void TstChatsCommands::restore_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");

    QTest::newRow("download only") << "downloadOnly" << int(RestoreBackupResult::ContentUnavailable);
    QTest::newRow("another MIME type") << "otherMime" << int(RestoreBackupResult::NotBackup);
    // The own chat alone is not enough: the sender must be the user as well. The row "own, another
    // chat" tests the opposite half.
    QTest::newRow("another sender, own chat") << "peerInPrivate" << int(RestoreBackupResult::NotBackup);
    QTest::newRow("another sender, single chat")
        << "peerInSingle" << int(RestoreBackupResult::NotBackup);
    QTest::newRow("own, another chat") << "ownInSingle" << int(RestoreBackupResult::NotBackup);
    QTest::newRow("unknown message") << "unknown" << int(RestoreBackupResult::ReadFailed);
    // The messages model itself reports a removed file as absent.
    QTest::newRow("file missing") << "missing" << int(RestoreBackupResult::ContentUnavailable);
    QTest::newRow("file busy") << "busy" << int(RestoreBackupResult::FileMissing);
    QTest::newRow("damaged") << "damaged" << int(RestoreBackupResult::RestoreFailed);
    // The file of a message waiting for upload is on this device, so it can be restored before the
    // service has it.
    QTest::newRow("ready for upload") << "forUpload" << int(RestoreBackupResult::Ok);
}

void TstChatsCommands::restore() {
    QFETCH(QString, kind);
    QFETCH(int, expected);
    Rig rig;
    QVERIFY(rig.ready);
    using State = CoreApi::MessageContentState;
    const QByteArray backup(CoreApi::MIMETYPE_BACKUP);
    const QString packed = QStringLiteral("/backups/good");
    // A good pack for the rows that fail for another reason: without the check in question, the
    // restore would go through.
    QVERIFY(rig.packInto(packed));
    QVERIFY(rig.chats.write(QStringLiteral("/backups/damaged"), QByteArray(40, '\x7f')));
    const qint64 me = rig.chats.me;
    const qint64 peer = rig.chats.peer;

    // The id that the "unknown" row keeps. No message is stored for it, and the other rows replace
    // it.
    qint64 messageId = 777777;
    // Holds the file open until the test ends, across the restore request. Declared after the rig,
    // it is released before the rig's container.
    std::unique_ptr<CoreApi::FileGeneratedInterface> busy;
    if (kind == "downloadOnly") {
        messageId = rig.storedFileMessage(rig.privateChat, me, backup, packed,
                                          State::AvailableForDownload);
    } else if (kind == "otherMime") {
        // The pack, the sender and the chat are right; only the MIME type is not that of a backup.
        messageId = rig.storedFileMessage(rig.privateChat, me, CoreApi::MIMETYPE_DATA, packed,
                                          State::Available);
    } else if (kind == "peerInPrivate") {
        messageId = rig.storedFileMessage(rig.privateChat, peer, backup, packed, State::Available);
    } else if (kind == "peerInSingle") {
        messageId = rig.storedFileMessage(rig.chats.single, peer, backup, packed, State::Available);
    } else if (kind == "ownInSingle") {
        messageId = rig.storedFileMessage(rig.chats.single, me, backup, packed, State::Available);
    } else if (kind == "missing") {
        // The message is marked available, but no file was ever written under this name.
        messageId = rig.storedFileMessage(rig.privateChat, me, backup,
                                          QStringLiteral("/backups/gone"), State::Available);
    } else if (kind == "busy") {
        // Still being written: it cannot be opened for reading.
        busy = rig.chats.contacts.container.container()->getFileDescriptor(
            QStringLiteral("/backups/busy"));
        QVERIFY(busy && busy->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok);
        messageId = rig.storedFileMessage(rig.privateChat, me, backup,
                                          QStringLiteral("/backups/busy"), State::Available);
    } else if (kind == "damaged") {
        messageId = rig.storedFileMessage(rig.privateChat, me, backup,
                                          QStringLiteral("/backups/damaged"), State::Available);
    } else if (kind == "forUpload") {
        messageId = rig.storedFileMessage(rig.privateChat, me, backup, packed,
                                          State::AvailableForUpload);
    }
    // 0 is how storedFileMessage() reports a failure. Passed on, it would look like one more
    // unknown message.
    QVERIFY(messageId != 0);
    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackRestoreBackupResult);
    // The warning belongs to a wrong sender or chat. A wrong MIME type gives the same result
    // without it, and expecting it there would fail the row.
    if (expected == int(RestoreBackupResult::NotBackup) && kind != "otherMime") {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not the user's own")));
    }

    rig.controller->requestRestoreBackup(messageId);

    // One answer for a request, whether it is refused early or fails halfway, and it has come
    // before the call returns.
    QCOMPARE(results.count(), 1);
    QCOMPARE(int(results.first().at(0).value<RestoreBackupResult>()), expected);
}

void TstChatsCommands::ownBackupRoundTrip() {
    Rig rig;
    QVERIFY(rig.ready);
    // Added before the backup, so that her record is in it.
    const qint64 carol = rig.chats.contacts.addLogin(QStringLiteral("carol"));
    QVERIFY(carol > 0);
    QSignalSpy added(rig.chats.messages.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QSignalSpy sent(rig.controller.get(),
                    &CoreApi::ChatsGeneratedInterface::callbackSendBackupResult);
    rig.controller->requestSendBackup();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().at(0).value<SendBackupResult>(), SendBackupResult::Ok);
    QCOMPARE(added.count(), 1);
    const qint64 backupMessage = added.first().at(1).toLongLong();

    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackRestoreBackupResult);
    QSignalSpy progress(rig.controller.get(),
                        &CoreApi::ChatsGeneratedInterface::callbackRestoreBackupProgress);
    // Still uploading: not here yet.
    rig.controller->requestRestoreBackup(backupMessage);
    // The message exists and the file was just packed here, yet the state of a running upload
    // counts as not available.
    QCOMPARE(results.last().at(0).value<RestoreBackupResult>(),
             RestoreBackupResult::ContentUnavailable);

    // Reports the upload as done in the transfer's place, which moves the message on to a state
    // that can be restored.
    rig.chats.transfer->callbackUploadingComplete(backupMessage, QDateTime());
    QCOMPARE(rig.chats.contacts.model->removeContact(carol), 0);
    // Makes sure the contact is really gone, so that finding her at the end is the work of the
    // restore.
    QVERIFY(!rig.storedContact(QStringLiteral("carol")));

    rig.controller->requestRestoreBackup(backupMessage);
    // Two answers by now, one for each of the two restore requests.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.last().at(0).value<RestoreBackupResult>(), RestoreBackupResult::Ok);
    QVERIFY(progress.count() > 0);
    // The contact is back in the database, not just in the model's memory.
    QVERIFY(rig.storedContact(QStringLiteral("carol")));
}

void TstChatsCommands::restoredContactsAreKnownAtOnce_data() {
    QTest::addColumn<bool>("cut");
    QTest::newRow("whole backup") << false;
    // What came before the damage is merged all the same.
    QTest::newRow("cut inside the last record") << true;
}

void TstChatsCommands::restoredContactsAreKnownAtOnce() {
    QFETCH(bool, cut);
    Rig rig;
    QVERIFY(rig.ready);
    ContactsModel& model = *rig.chats.contacts.model;
    // The order matters for the damaged row: erin is added last, and the cut below relies on her
    // record being the last one in the pack.
    const qint64 carol = rig.chats.contacts.addLogin(QStringLiteral("carol"));
    const qint64 dave = rig.chats.contacts.addLogin(QStringLiteral("dave"));
    const qint64 erin = rig.chats.contacts.addLogin(QStringLiteral("erin"));
    QVERIFY(carol > 0 && dave > 0 && erin > 0);
    // Blocked before packing, so the block is part of the backup and can be checked after the
    // restore.
    QCOMPARE(model.updateContactBlocked(erin, true, true), 0);
    QString packed = QStringLiteral("/backups/contacts");
    QVERIFY(rig.packInto(packed));
    if (cut) {
        // Erin's record, the last one, loses its end.
        const QByteArray whole = rig.fileBytes(packed);
        // The records begin at offset 6. When the loop ends, `last` is the offset of the final
        // record.
        int last = 6;
        // A record is a 4-byte size followed by that many bytes. From offset 6, a size of 50 leads
        // to 6 + 4 + 50 = 60. The loop stops where no further size field fits.
        for (int next = last; next + 4 <= whole.size();) {
            last = next;
            // QDataStream reads big-endian unless told otherwise, which is the byte order these
            // size fields need.
            QDataStream in(whole.mid(next, 4));
            qint32 size = 0;
            in >> size;
            next += 4 + size;
        }
        packed = QStringLiteral("/backups/cut");
        // Keeps the size field and 16 bytes of the last record. Its size then promises more than
        // the file holds, while the records before it are untouched.
        QVERIFY(rig.chats.write(packed, whole.left(last + 20)));
    }
    const qint64 backup =
        rig.storedFileMessage(rig.privateChat, rig.chats.me, CoreApi::MIMETYPE_BACKUP, packed,
                              CoreApi::MessageContentState::Available);
    QVERIFY(backup != 0);
    // Since the backup: carol and erin removed, dave taken off the list on this device only.
    QCOMPARE(model.removeContact(carol), 0);
    QCOMPARE(model.removeContact(erin), 0);
    // Dave is hidden and not removed, so the restore has to bring back a contact that is still
    // stored, besides adding those that are gone.
    QCOMPARE(model.updateContactHidden(dave, true, true), 0);
    // Created after the removals and the hiding, so it records what the restore announces.
    QSignalSpy added(&model, &ContactsModelInterface::callbackContactAdded);
    QSignalSpy results(rig.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackRestoreBackupResult);

    rig.controller->requestRestoreBackup(backup);

    QCOMPARE(results.count(), 1);
    // The result reports the damage even though the contacts before it were merged, as the checks
    // below show for both rows.
    QCOMPARE(results.first().at(0).value<RestoreBackupResult>(),
             cut ? RestoreBackupResult::RestoreFailed : RestoreBackupResult::Ok);
    // Without a restart: carol's next message finds her, and the list shows both.
    const QByteArray carolHash = contactstest::hashOf(QStringLiteral("carol"));
    // The id is looked up anew and not compared with the old one: a contact that was removed may
    // come back under another id.
    const std::pair<qint64, QString> restored = model.getIdAndName(carolHash);
    QVERIFY(restored.first > 0);
    QCOMPARE(restored.second, QStringLiteral("carol"));
    // Both ways of looking up a hash must agree on the contact.
    QCOMPARE(model.getId(carolHash), restored.first);
    // Starts with the wrong value, so the model has to write the right one for the check to pass.
    bool hidden = true;
    QCOMPARE(model.isContactHidden(dave, hidden), 0);
    QVERIFY(!hidden);
    QList<qint64> listed;
    model.getContactsList(listed);
    QVERIFY(listed.contains(restored.first));
    QVERIFY(listed.contains(dave));
    const QByteArray erinHash = contactstest::hashOf(QStringLiteral("erin"));
    if (cut) {
        // An id of 0 means unknown: nothing is made from the half of erin's record that is left.
        QCOMPARE(model.getIdAndName(erinHash).first, qint64(0));
        // Carol, who was added again, and dave, who is shown again. The contacts that had not
        // changed are not announced.
        QCOMPARE(added.count(), 2);
        return;
    }
    // A block comes back with the contact, in the plain store too.
    QVERIFY(model.getIdAndName(erinHash).first > 0);
    QVERIFY(model.isContactBlocked(erinHash));
    // The block is also kept under a salted key outside the encrypted data, and both places must
    // have it after the restore.
    QCOMPARE(rig.chats.contacts.keyStatus(ContactsModel::saltedKey(erinHash, 0)), 1);
    QList<qint64> announced;
    for (const QList<QVariant>& signal : qAsConst(added)) {
        announced << signal.at(0).toLongLong();
    }
    // Sorted on both sides, because the test does not prescribe the order in which contacts are
    // announced.
    std::sort(announced.begin(), announced.end());
    // Dave is expected among them although his record was there throughout: coming back to the
    // list counts as being added.
    QList<qint64> expected{restored.first, dave, model.getIdAndName(erinHash).first};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(announced, expected);
    // Exactly one entry, so removing and restoring carol has not left her credentials in the
    // database twice.
    QCOMPARE(rig.chats.contacts
                 .encryptedScalar(QStringLiteral(
                     "SELECT COUNT(*) FROM ContactCredentials WHERE original = 'carol'"))
                 .toInt(),
             1);

    // A second restore of the same backup changes and announces nothing.
    added.clear();
    rig.controller->requestRestoreBackup(backup);
    QCOMPARE(results.last().at(0).value<RestoreBackupResult>(), RestoreBackupResult::Ok);
    // Contacts that are already as the backup has them are not announced again.
    QCOMPARE(added.count(), 0);
    // The repeated restore keeps the existing contact and does not replace it with a new one under
    // another id.
    QCOMPARE(model.getIdAndName(carolHash).first, restored.first);
}

// As in the other test program, a main() with an event loop and no display, which the queued
// answers and QTRY need.
QTEST_GUILESS_MAIN(TstChatsCommands)
#include "tst_chatscommands.moc"
