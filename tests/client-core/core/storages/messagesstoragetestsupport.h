/*
 * Builds a messages storage over a temporary encrypted container and gives tests short ways to
 * fill it and compare what comes back. Constructing the fixture opens the container, initialises
 * the storages and inserts bare contact and chat rows; a test checks its ready flag before
 * anything else. Messages are then built as plain data, stored through the add helpers, which
 * return the new id, and turned into string lists for comparison. SQL and validation errors that
 * the storage reports end up in lists the test reads through the fixture.
 */
#pragma once

// The messages storage on a real encrypted container, beside the contacts and chats storages it
// refers to, with an errors-report API that records what it is told.

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <memory>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "encryptedstoragetestsupport.h"

namespace messagestest {

// Upload, download, encryption and other reports leave no trace here, so two empty lists show only
// that no SQL or validation error was reported. The lists have no lock: a test must not read them
// while another thread may still be reporting.
class RecordingErrorsReports : public ErrorsReportsApiInterface {
public:
    struct Report {
        QByteArray senderHash;
        qulonglong senderMessageId = 0;
        QByteArray receiverHash;
        qlonglong chatIdOnServer = 0;
        QString text;
    };

    RecordingErrorsReports() : ErrorsReportsApiInterface(false) {}

    void setUserInfo(ErrorsReportsApiInterface::UserInfo) override {}

    // The unnamed number before senderMessageId is dropped: a call with 7 and then 42 records 42.
    void reportLocalStorageSqlError(QByteArray senderHash, qulonglong, qulonglong senderMessageId,
                                    QByteArray receiverHash, qlonglong chatIdOnServer,
                                    QString errorText) override {
        // Report is filled by position. Swapping its two hash fields would still compile but mix
        // up sender and receiver.
        sqlErrors << Report{senderHash, senderMessageId, receiverHash, chatIdOnServer, errorText};
    }
    void reportFieldsValidationError(QByteArray senderHash, qulonglong, qulonglong senderMessageId,
                                     QByteArray receiverHash, qlonglong chatIdOnServer,
                                     QString text) override {
        validationErrors << Report{senderHash, senderMessageId, receiverHash, chatIdOnServer, text};
    }
    void reportUploadError(QString, QByteArray, qulonglong, QByteArray, qlonglong) override {}

    // The other reports are not looked at here.
    void reportError(MessagingErrorInfo) override {}
    void reportGetEncryptionCertsError(QString, QByteArray, QByteArray, qlonglong) override {}
    void reportDownloadError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                             uint) override {}
    void reportEncryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong,
                               QString) override {}
    void reportDecryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                               QString) override {}
    void reportContactsImportRequest(QString, int, int, int) override {}
    void reportContactsImportResult(QString, int, int, int) override {}
    void reportContactsImportError(QString, QString) override {}

    QList<Report> sqlErrors;
    QList<Report> validationErrors;
};

// Contacts 1 and 2, chats 1, 2 and 3, and the messages storage, all initialised.
struct Fixture {
    Fixture()
        : reports(std::make_shared<RecordingErrorsReports>()),
          contacts(nullptr, container.db()),
          chats(nullptr, container.db()),
          messages(nullptr, container.db(), container.container(), reports) {
        // The chain stops at the first failure and leaves ready false. The inserts come last
        // because the storages must have set up their tables first.
        ready = container.isReady() && contacts.initialize() && chats.initialize() &&
                messages.initialize() &&
                encryptedstoragetest::runAll(
                    db(), {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
                           QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2), (3)")});
    }

    QSqlDatabase db() const { return container.db(); }
    CoreApi::CryptoContainer& files() const { return *container.container(); }

    // Must stay the first member: the storages below are constructed from its connection, and,
    // being destroyed in reverse order, they are gone before it closes the database.
    encryptedstoragetest::Container container;
    std::shared_ptr<RecordingErrorsReports> reports;
    LocalContactsStorage contacts;
    ChatsLocalStorage chats;
    LocalMessagesStorage messages;
    bool ready = false;
};

inline QDateTime at(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

// A received text message of chat 1 from contact 2.
inline LocalMessagesStorageInterface::_MessageData message(quint64 senderMessageId,
                                                           const QString& text,
                                                           qint64 dateTime = 1000) {
    LocalMessagesStorageInterface::_MessageData data;
    // Chat 1 and contact 2 are among the rows the fixture inserts.
    data.chatId = 1;
    data.contactId = 2;
    data.text = text;
    data.type = CoreApi::MessageType::Incoming;
    // Messages made without a time all get 1000 ms after the epoch, so a test of ordering by date
    // has to pass its own times.
    data.dateTime = at(dateTime);
    data.senderMessageId = senderMessageId;
    // The same two bytes for every message, so two messages from here with equal senderMessageId
    // also share their sender.
    data.senderHash = QByteArrayLiteral("\xaa\x01");
    return data;
}

// Adds the message and returns its id, or 0.
inline qint64 add(LocalMessagesStorage& storage,
                  const LocalMessagesStorageInterface::_MessageData& data) {
    qint64 id = 0;
    return storage.addNewMessage(data, id, false) ? id : 0;
}

// Returns the message's id, or 0 when the storage refuses it; the thumbnail's id is discarded.
inline qint64 addWithContent(LocalMessagesStorage& storage,
                             const LocalMessagesStorageInterface::_MessageData& data,
                             const QByteArray& mime, const QString& fileName = QString()) {
    ContentFileInfo content;
    content.contentFileName = fileName;
    content.fileMimeType = mime;
    qint64 id = 0;
    qint64 thumbnailId = 0;
    return storage.addNewMessageWithContent(data, content, id, thumbnailId, false) ? id : 0;
}

// Keeps the order of the list, so a comparison checks sorting too: messages 3 and 1 give "3", "1".
// The pointers must not be null.
inline QStringList idsOf(const QList<std::shared_ptr<_Message>>& messages) {
    QStringList ids;
    for (const auto& message : messages) {
        ids << QString::number(message->id);
    }
    return ids;
}

inline QStringList textsOf(const QList<std::shared_ptr<_Message>>& messages) {
    QStringList texts;
    for (const auto& message : messages) {
        texts << message->text;
    }
    return texts;
}

// Gives expected ids the same form as idsOf, so the two results compare directly.
inline QStringList idList(const QList<qint64>& ids) {
    QStringList result;
    for (qint64 id : ids) {
        result << QString::number(id);
    }
    return result;
}

}  // namespace messagestest
