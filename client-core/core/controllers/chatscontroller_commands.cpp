/*
 * Turns the "/sendLogs" text into a file message carrying the session log, and sends and restores
 * backups through the user's own chat. Both outgoing paths keep one order: create a file through
 * cryptoContainer_, write it, close it, and only then attach it to a message; a file that could
 * not be written or closed is removed. A backup then waits for the model: requestSendBackup asks
 * for the own chat, and sendBackupFile finishes once the answer comes. restoreBackup goes the
 * other way, from a message id through checks on that message to its file and storageRestorer_.
 */
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include "chatscontroller.h"
#include "core/api/accountmodelinternalinterface.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"
#include "core/utils/platforminterface.h"

namespace {

const QLoggingCategory& commandsLog() {
    static const QLoggingCategory category("c.chats.cn");
    return category;
}

}  // namespace

namespace CoreApi {

// False means the text is not this command. True means it was dealt with, even when no log could
// be sent. The match is exact and case-sensitive, so "/sendLogs" with a trailing blank gives
// false.
bool ChatsController::specialMessageProcessing(qint64 chatId, const QString& text) {
    if (text != QLatin1String("/sendLogs")) {
        return false;
    }
    // The log tells much about the user's session: it goes only to the user's own chat, the
    // device bot's and the support's.
    if (!isLogsChat(chatId)) {
        qCDebug(commandsLog()).noquote()
            << objectName() << "the session log is not sent to chat" << chatId;
        return true;
    }
    if (!platform_) {
        return true;
    }

    QString name = QStringLiteral("/logs_");
    const QString credential = accountModel_ ? accountModel_->currentCredOrigin() : QString();
    if (!credential.isEmpty()) {
        name += credential + QLatin1Char('_');
    }
    name += QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd-hh:mm:ss")) +
            QStringLiteral(".txt");

    QFile log(platform_->pathForLogFile());
    if (!log.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray content = log.readAll();
    // readAll also returns an empty array after a read error, so this stops both an empty log and
    // a failed read.
    if (content.isEmpty()) {
        return true;
    }
    // The name is only a proposal: opening may pick another one to keep it unique, so the steps
    // below ask file->fileName() instead of using name again.
    const std::unique_ptr<FileGeneratedInterface> file = cryptoContainer_->getFileDescriptor(name);
    if (!file || file->openForWriteWithUniqueName() != FileResult::Ok) {
        return true;
    }
    // Kept in a flag rather than returned at once, so that the file is also closed after a failed
    // write and can then be removed.
    const bool written = file->write(content) == FileResult::Ok;
    // Closed before sending: the message reads the finished file.
    const bool closed = file->close() == FileResult::Ok;
    if (!written || !closed) {
        cryptoContainer_->removeFile(file->fileName());
        return true;
    }
    sendChatMessageWithFile(chatId, file->fileName(), QStringLiteral("Current session logs"));
    return true;
}

bool ChatsController::isLogsChat(qint64 chatId) {
    if (isChatPrivate(chatId)) {
        return true;
    }
    qint64 deviceBotChat = 0;
    // The model's getters report success with 0, and the id they fill in is compared only after
    // that.
    if (chatsModel_->getDeviceBotChatId(deviceBotChat) == 0 && deviceBotChat == chatId) {
        return true;
    }
    // The contact id in second is used only when first is true. Without an existing single chat
    // with that contact the lookup fails and the answer is false.
    const std::pair<bool, qint64> support = contactsModel_->getSupportContactIdInfo();
    qint64 supportChat = 0;
    return support.first && chatsModel_->getSingleChatId(support.second, supportChat) == 0 &&
           supportChat == chatId;
}

bool ChatsController::sendFileMessage(qint64 chatId, const QString& fileName,
                                      const QString& text) {
    // True needs the consent of both checkSend and the model. sendBackupFile relies on that to
    // decide whether the file stays or is removed.
    const QString operation = QStringLiteral("sendChatMessageWithFile");
    if (checkSend(chatId, 0, operation) != SendRefusal::None) {
        return false;
    }
    const auto result =
        messagesModel_->sendChatMessageWithContent(chatId, text, fileMessageInfo(fileName), 0, 0);
    if (result != UserMessagesModelInterface::Success) {
        logModelRefusal(operation, chatId, result);
        return false;
    }
    return true;
}

void ChatsController::requestSendBackup() {
    // Two backups within one second get two files: an earlier one may be a sent attachment.
    const QString name =
        QStringLiteral("/.backup_") +
        QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yy_hh_mm_ss"));
    const std::unique_ptr<FileGeneratedInterface> file = cryptoContainer_->getFileDescriptor(name);
    if (!file) {
        emit callbackSendBackupResult(SendBackupResult::OpenFailed);
        return;
    }
    // restoreBackup compares a message's MIME type with this same constant and refuses a message
    // of another type.
    file->setFileType(QString::fromLatin1(MIMETYPE_BACKUP));
    if (file->openForWriteWithUniqueName() != FileResult::Ok) {
        emit callbackSendBackupResult(SendBackupResult::OpenFailed);
        return;
    }
    const bool packed = storagePacker_->getPack(*file);
    const bool closed = file->close() == FileResult::Ok;
    // Read after opening, which may have changed the proposed name, and copied into the lambda
    // below because the file object ends with this method.
    const QString fileName = file->fileName();
    if (!packed || !closed) {
        cryptoContainer_->removeFile(fileName);
        emit callbackSendBackupResult(SendBackupResult::PackFailed);
        return;
    }
    // An own chat this device made by itself has no server id, and a message there would wait
    // for its upload forever: the service is asked for the chat first.
    const QPointer<ChatsController> self(this);
    chatsModel_->requestOpenSingleChatV2(
        converter_->getMyId(),
        Delegate<OpenSingleChatResult, qint64>(
            DirectDelivery, [self, fileName](OpenSingleChatResult result, qint64 ownChat) {
                if (self) {
                    // A failed open is passed on as chat 0, which sendBackupFile refuses, so
                    // removing the file and reporting the failure happen in one place.
                    self->sendBackupFile(result == OpenSingleChatResult::Ok ? ownChat : 0,
                                         fileName);
                }
            }));
}

// Last step of a backup. A chat that could not be opened and a message that was refused are both
// reported as PackFailed, just like a failed pack.
void ChatsController::sendBackupFile(qint64 ownChat, const QString& fileName) {
    if (ownChat <= 0 || !sendFileMessage(ownChat, fileName, QString())) {
        // Not an attachment of any message: nothing keeps it.
        cryptoContainer_->removeFile(fileName);
        emit callbackSendBackupResult(SendBackupResult::PackFailed);
        return;
    }
    emit callbackSendBackupResult(SendBackupResult::Ok);
}

void ChatsController::requestRestoreBackup(qint64 messageId) {
    emit callbackRestoreBackupResult(restoreBackup(messageId));
}

RestoreBackupResult ChatsController::restoreBackup(qint64 messageId) {
    using Model = UserMessagesModelInterface;
    // Checks run from the message to the file: type, owner, content state, file name. Storage is
    // touched only after all of them passed, so a result other than Ok or RestoreFailed means
    // nothing was restored.
    QByteArray mime;
    if (messagesModel_->getMessageMimeType(messageId, mime) != Model::Success) {
        return RestoreBackupResult::ReadFailed;
    }
    if (mime != MIMETYPE_BACKUP) {
        return RestoreBackupResult::NotBackup;
    }
    // Anyone can send a file of this type: only the user's own, in the own chat, is trusted.
    qint64 chatId = 0;
    qint64 senderId = 0;
    if (messagesModel_->getMessageChatId(messageId, chatId) != Model::Success ||
        messagesModel_->getMessageContactId(messageId, senderId) != Model::Success) {
        return RestoreBackupResult::ReadFailed;
    }
    if (!isChatPrivate(chatId) || senderId != converter_->getMyId()) {
        qCWarning(commandsLog()).noquote()
            << objectName() << "requestRestoreBackup: not the user's own backup, messageId="
            << messageId;
        return RestoreBackupResult::NotBackup;
    }
    MessageContentState state = MessageContentState::Absent;
    if (messagesModel_->getMessageContentState(messageId, state) != Model::Success) {
        return RestoreBackupResult::ReadFailed;
    }
    // Content still waiting for upload is accepted too, since its file is already on this device.
    if (state != MessageContentState::Available &&
        state != MessageContentState::AvailableForUpload) {
        return RestoreBackupResult::ContentUnavailable;
    }
    QString fileName;
    if (messagesModel_->getMessageContentFileName(messageId, fileName) != Model::Success) {
        return RestoreBackupResult::ReadFailed;
    }
    if (fileName.isEmpty()) {
        return RestoreBackupResult::FileMissing;
    }
    const std::unique_ptr<FileGeneratedInterface> file =
        cryptoContainer_->getFileDescriptor(fileName);
    if (!file || file->open(FileOpenMode::Read) != FileResult::Ok) {
        return RestoreBackupResult::FileMissing;
    }
    const bool restored = storageRestorer_->restore(*file);
    file->close();
    // The restorer writes the tables directly; a damaged file may still have merged some.
    contactsModel_->takeInStoredContacts();
    return restored ? RestoreBackupResult::Ok : RestoreBackupResult::RestoreFailed;
}

}  // namespace CoreApi
