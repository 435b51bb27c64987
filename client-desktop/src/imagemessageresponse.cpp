#include "imagemessageresponse.h"

#include "client.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "services/containerfileservice.h"

ImageMessageResponse::ImageMessageResponse(qint64 messageId, qint64 chatId)
    : AsyncImageResponse(QStringLiteral("imageMessage"), 0, messageId),
      messageId_(messageId),
      chatId_(chatId) {}

void ImageMessageResponse::makeRequest() {
    if (messageId_ == 0 || chatId_ == 0) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid id")));
        return;
    }
    const qint64 messageId = messageId_;
    const qint64 chatId = chatId_;
    // Carried back before any export answer, which the service sends later through the same
    // queue to this thread.
    const auto self = [](AsyncImageResponse* response) {
        return static_cast<ImageMessageResponse*>(response);
    };
    const Delegate<qint64> setTask = bind<qint64>(
        [self](AsyncImageResponse* response, qint64 taskId) { self(response)->taskId_ = taskId; });
    const Delegate<qint64> exportError = bind<qint64>(
        [self](AsyncImageResponse* response, qint64 taskId) {
            self(response)->onExportError(taskId);
        });
    const Delegate<qint64, QByteArray> exportResult = bind<qint64, QByteArray>(
        [self](AsyncImageResponse* response, qint64 taskId, QByteArray data) {
            self(response)->onExportBinaryResult(taskId, data);
        });
    onGuiThread([request = request(), link = link(), messageId, chatId, setTask, exportError,
                 exportResult] {
        IContainerFileService* service =
            Client::self_ ? Client::self_->containerFileService() : nullptr;
        if (!service) {
            request.finishWithError(QStringLiteral("container file service is unavailable now"));
            return;
        }
        if (request.isCanceled()) {
            request.finishWithError(QStringLiteral("request has been canceled"));
            return;
        }
        // Both connections go once the own task answers or the response is gone.
        struct Links {
            QMetaObject::Connection error;
            QMetaObject::Connection result;
            qint64 taskId = -1;
            void drop() {
                QObject::disconnect(error);
                QObject::disconnect(result);
                error = {};
                result = {};
            }
        };
        auto links = std::make_shared<Links>();
        links->error = QObject::connect(
            service, &IContainerFileService::exportError, service,
            [links, link, exportError](qint64 taskId, qint64) {
                exportError.callImpl(taskId);
                if (taskId == links->taskId || !link->isAlive()) links->drop();
            });
        links->result = QObject::connect(
            service, &IContainerFileService::exportBinaryResult, service,
            [links, link, exportResult](qint64 taskId, const QByteArray& data) {
                exportResult.callImpl(taskId, data);
                if (taskId == links->taskId || !link->isAlive()) links->drop();
            });
        const auto fail = [&](const QString& text) {
            links->drop();
            request.finishWithError(text);
        };
        auto* messages = Registry::objectAs<IMessageRepository>();
        if (!messages) {
            fail(QStringLiteral("message repository is not available"));
            return;
        }
        const QSharedPointer<MessageEntry> message = messages->findMessage(messageId);
        if (!message) {
            fail(QStringLiteral("message with id %1 is not found").arg(messageId));
            return;
        }
        auto image = message.dynamicCast<ImageMessageEntry>();
        if (message->type() != MessageEntry::Image || !image) {
            fail(QStringLiteral("message with id %1 is not an image").arg(messageId));
            return;
        }
        const QString resizePath = image->resizePartPath();
        const qint64 taskId =
            resizePath.isEmpty()
                ? service->requestMessageAttachmentData(messageId, chatId, image->getFilePath())
                : service->requestImageResizeFromContainer(messageId, chatId, resizePath,
                                                           image->resizePart());
        if (taskId == 0) {
            fail(QStringLiteral("Unable to get attachment data (invalid request)"));
            return;
        }
        links->taskId = taskId;
        setTask.callOnce(taskId);
    });
}

void ImageMessageResponse::onExportError(qint64 taskId) {
    if (taskId_ == 0 || taskId != taskId_) return;
    setFinishedWithError(errorText(QStringLiteral("Unable to get attachment data (export error)")));
}

void ImageMessageResponse::onExportBinaryResult(qint64 taskId, QByteArray data) {
    if (taskId_ == 0 || taskId != taskId_) return;
    handleResult(taskId, data);
}
