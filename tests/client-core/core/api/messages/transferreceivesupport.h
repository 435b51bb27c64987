#pragma once

// A second account ("sam") that writes messages to the rig's account straight into the message
// service stand-in, as another client would: encrypted ones are split by the client's own
// encryption task for the rig's device certificate. The stand-in pushes each to the chat's
// other members.

#include <rapidjson/document.h>
#include <QTemporaryDir>

#include "threadspy.h"
#include "blockfilestestsupport.h"
#include "core/api/messages/messageencryptortask.h"
#include "messagetestsupport.h"
#include "messagetransferfixture.h"
#include "standin/messagepushrelay.h"
#include "standin/messageservice/wirejson.h"

namespace receivetest {

using namespace transfertest;
using CoreApi::ApiV2::MessageEncryptorTask;
using CoreApi::ApiV2::PendingUpload;
using nuvaro::standin::MessageStore;
using nuvaro::standin::WireWriter;

constexpr qint64 kChat = 40;

// The blocks of one split message.
struct Sealed {
    QByteArray publicHeader;
    QByteArray headerHash;
    QByteArray encryptedHeader;
    QByteArray content;
};

class Sender {
public:
    // Files to send are put into the given file system first.
    Sender(TransferStandin& server, const QByteArray& recipientCertificatePem,
           std::shared_ptr<CoreApi::FileSystemInterface> files)
        : server_(server), files_(std::move(files)) {
        recipient_.certificatePem = recipientCertificatePem;
        recipient_.certificate = makeSharedX509(recipientCertificatePem);
        encryptor_ = new MessageEncryptorTask(pool_.thread(CoreThreadPool::CryptoServiceThread),
                                              files_, uploads_.path());
        encryptor_->setStopped(false);
    }
    ~Sender() {
        ThreadSpy destroyed(encryptor_, &QObject::destroyed);
        encryptor_->deleteLater();
        QTRY_COMPARE(destroyed.count(), 1);
    }

    QByteArray hash() const { return loginHashOf(QStringLiteral("sam")); }
    MessageStore& store() { return server_.service.store(); }

    // Blocks of a message for the recipient; content makes it a file message.
    Sealed seal(const QByteArray& mimeType, const QByteArray& data,
                const QByteArray& content = QByteArray()) {
        const QString dir = uploads_.filePath(QString::number(++round_));
        QString source;
        if (!content.isNull()) {
            source = QStringLiteral("/sources/%1").arg(round_);
            if (!blocktest::putFile(*files_, source, content)) return Sealed();
        }
        std::shared_ptr<PendingUpload> upload = blocktest::makeUpload(
            {}, {recipient_}, dir, mimeType, source, content.isNull() ? QByteArray() : "f.bin");
        upload->attributes.data = data;
        ThreadSpy split(encryptor_, &MessageEncryptorTask::callbackSplitResult);
        MessageEncryptorTask* task = encryptor_;
        QMetaObject::invokeMethod(
            task, [task, upload]() { task->splitFileIntoBlocks(upload); }, Qt::QueuedConnection);
        Sealed sealed;
        if (split.isEmpty() && !split.wait(20000)) return sealed;
        if (split.at(0).at(0).value<MessageSendReceiverApiInterface::Result>() !=
            MessageSendReceiverApiInterface::Success) {
            qWarning() << "split failed" << split.at(0).at(0);
            return sealed;
        }
        sealed.publicHeader = messagetest::readFile(dir + QStringLiteral("/0"));
        sealed.headerHash = upload->destination.publicHeaderHash;
        sealed.encryptedHeader = messagetest::readFile(dir + QStringLiteral("/1"));
        if (!content.isNull()) sealed.content = messagetest::readFile(dir + QStringLiteral("/2"));
        return sealed;
    }

    // A stored blob with these bytes; its download URL.
    QByteArray putBlob(const QByteArray& bytes) {
        WireWriter w;
        w.beginObject();
        w.uint32("__data_version__", 1);
        w.bytes("hash", "x");
        w.bytes("hashType", "none");
        w.bytes("contentType", "application/octet-stream");
        w.int64("size", bytes.size());
        w.endObject();
        const MessageStore::Answer prepared =
            store().postPrepareFileUpload(hash(), w.text(), server_.service.baseUrl());
        rapidjson::Document document;
        document.Parse(prepared.body.constData(), size_t(prepared.body.size()));
        QByteArray fileId;
        nuvaro::standin::wire::readBytes(document, "fileId", &fileId);
        store().putBlob(fileId, [&bytes](const std::function<bool(const char*, size_t)>& take) {
            take(bytes.constData(), size_t(bytes.size()));
            return true;
        });
        return server_.service.baseUrl() + "/blob/" + fileId;
    }

    // Posts an encrypted message; its server message id, or 0.
    qint64 postEncrypted(qint64 senderMessageId, const Sealed& sealed, bool withHeader = true,
                         const QByteArray& url = QByteArray(), qint64 size = 0,
                         qint64 chat = kChat, qint64 certificateListHash = 1) {
        WireWriter w;
        w.beginObject();
        w.uint32("__data_version__", 1);
        w.int64("chatId", chat);
        w.int64("senderMessageId", senderMessageId);
        w.bytes("encryptedData", sealed.encryptedHeader);
        w.int64("certificateListHash", certificateListHash);
        if (withHeader) {
            w.beginObject("encryptHeader");
            w.bytes("hash", sealed.headerHash);
            w.bytes("data", sealed.publicHeader);
            w.endObject();
        } else {
            w.null("encryptHeader");
        }
        writeFiles(w, url, size);
        w.null("editMessageId");
        w.beginList("mentionList", 0);
        w.endObject();
        w.endObject();
        return messageIdOf(store().postEncryptedChatMessage(hash(), w.text()));
    }

    // Posts a plain message whose inline stream names the given sender.
    // editMessageId: the server id of the sender's own message this one replaces; 0 for none.
    qint64 postPlain(qint64 senderMessageId, const QByteArray& text,
                     const QByteArray& inlineSender, qint64 chat = kChat,
                     qint64 editMessageId = 0) {
        const QByteArray stream = inlineStream(senderMessageId, text, inlineSender);
        WireWriter w;
        w.beginObject();
        w.uint32("__data_version__", 3);
        w.int64("chatId", chat);
        w.int64("senderMessageId", senderMessageId);
        w.bytes("data", stream);
        w.null("fileList");
        if (editMessageId > 0) {
            w.int64("editMessageId", editMessageId);
        } else {
            w.null("editMessageId");
        }
        w.beginList("mentionList", 0);
        w.endObject();
        w.endObject();
        return messageIdOf(store().postChatMessage(hash(), w.text()));
    }

    bool postService(qint64 senderMessageId, const QByteArray& text, qint64 chat) {
        WireWriter w;
        w.beginObject();
        w.uint32("__data_version__", 1);
        w.int64("chatId", chat);
        w.int64("senderMessageId", senderMessageId);
        w.boolean("encrypted", false);
        w.bytes("message", inlineStream(senderMessageId, text, QByteArray()));
        w.bytes("serviceData", QByteArray());
        w.boolean("silent", false);
        w.null("fileList");
        w.beginList("mentionList", 0);
        w.endObject();
        w.endObject();
        return store().postChatServiceMessage(hash(), w.text()).status == 200;
    }

private:
    static QByteArray inlineStream(qint64 senderMessageId, const QByteArray& text,
                                   const QByteArray& inlineSender) {
        QByteArray stream;
        {
            QDataStream out(&stream, QIODevice::WriteOnly);
            out << quint16(0x0002 | 0x0004 | 0x0010 | 0x0100)
                << QByteArray("com.nuvaro.textmessage") << inlineSender << text
                << senderMessageId;
        }
        return stream;
    }
    static void writeFiles(WireWriter& w, const QByteArray& url, qint64 size) {
        if (url.isEmpty()) {
            w.null("fileList");
            return;
        }
        w.beginList("fileList", 1);
        w.beginObject("0");
        w.bytes("fileId", url.mid(url.lastIndexOf('/') + 1));
        w.bytes("url", url);
        w.int64("size", size);
        w.beginList("metaData", 0);
        w.endObject();
        w.endObject();
        w.endObject();
    }
    static qint64 messageIdOf(const MessageStore::Answer& answer) {
        rapidjson::Document document;
        document.Parse(answer.body.constData(), size_t(answer.body.size()));
        qint64 id = 0;
        if (answer.status != 200 || document.HasParseError() ||
            !nuvaro::standin::wire::readInt64(document, "messageId", &id))
            return 0;
        return id;
    }

    TransferStandin& server_;
    messagetest::Device recipient_;
    std::shared_ptr<CoreApi::FileSystemInterface> files_;
    QTemporaryDir uploads_;
    CoreThreadPool pool_;
    MessageEncryptorTask* encryptor_ = nullptr;
    int round_ = 0;
};

}  // namespace receivetest
