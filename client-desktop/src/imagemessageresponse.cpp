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
        const QString filePath = image->getFilePath();
        const int resizePart = image->resizePart();
        const auto ask = [service, request, links, setTask, messageId, chatId, resizePath,
                          filePath, resizePart] {
            const qint64 taskId =
                resizePath.isEmpty()
                    ? service->requestMessageAttachmentData(messageId, chatId, filePath)
                    : service->requestImageResizeFromContainer(messageId, chatId, resizePath,
                                                               resizePart);
            if (taskId == 0) {
                links->drop();
                request.finishWithError(
                    QStringLiteral("Unable to get attachment data (invalid request)"));
                return;
            }
            links->taskId = taskId;
            setTask.callOnce(taskId);
        };
        if (!service->isExportInProgress(messageId, resizePath.isEmpty() ? -1 : resizePart)) {
            ask();
            return;
        }
        // Another view of the message (the media viewer, a second row) is exporting it: the
        // service takes one export of a message at a time, so this one asks once that ends.
        auto waits = std::make_shared<QList<QMetaObject::Connection>>();
        const auto ended = [waits, link, links, ask, request, messageId](qint64 id) {
            if (id != messageId) return;
            for (const QMetaObject::Connection& connection : qAsConst(*waits)) {
                QObject::disconnect(connection);
            }
            waits->clear();
            if (!link->isAlive()) {
                links->drop();
                return;
            }
            if (request.isCanceled()) {
                links->drop();
                request.finishWithError(QStringLiteral("request has been canceled"));
                return;
            }
            ask();
        };
        *waits << QObject::connect(service, &IContainerFileService::exportFinished, service,
                                   [ended](qint64 id, qint64, const QString&) { ended(id); })
               << QObject::connect(service, &IContainerFileService::exportError, service,
                                   [ended](qint64 id, qint64) { ended(id); })
               << QObject::connect(service, &IContainerFileService::exportCanceled, service,
                                   [ended](qint64 id, qint64) { ended(id); });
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

// An image item that is handed the failed load logs it. The row hears first, from a call posted
// ahead of the engine's answer, and lets go of the picture; its thumbnail stays in its place.
void ImageMessageResponse::undecodable() {
    const qint64 messageId = messageId_;
    onGuiThread([messageId] {
        auto* messages = Registry::objectAs<IMessageRepository>();
        if (!messages) return;
        const auto image = messages->findMessage(messageId).dynamicCast<ImageMessageEntry>();
        if (image && image->refuseImage()) emit messages->messageChanged(messageId);
    });
}
