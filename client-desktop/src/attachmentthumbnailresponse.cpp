#include "attachmentthumbnailresponse.h"

#include "entries/attachmentmessageentry.h"
#include "entries/imessagerepository.h"
#include "registry.h"

void AttachmentThumbnailResponse::makeRequest() {
    if (id() == 0) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid id")));
        return;
    }
    if (isCanceled()) {
        setFinishedWithError(errorText(QStringLiteral("request has been canceled")));
        return;
    }
    onGuiThread([request = request()] {
        auto* messages = Registry::objectAs<IMessageRepository>();
        if (!messages) {
            request.finishWithError(QStringLiteral("message repository is not available"));
            return;
        }
        const QSharedPointer<MessageEntry> message = messages->findMessage(request.id);
        if (!message) {
            request.finishWithError(
                QStringLiteral("message with id %1 is not found").arg(request.id));
            return;
        }
        const QByteArray thumbnail = message->thumbnail();
        if (!thumbnail.isEmpty()) {
            request.answer.callOnce(request.id, thumbnail);
            return;
        }
        // The repository answers on this thread; the response's own delegate carries it on.
        messages->requestMessageThumbnailData(
            request.id, Delegate<qint64, const QByteArray&>(
                            DirectDelivery, [answer = request.answer](qint64 id,
                                                                      const QByteArray& bytes) {
                                answer.callOnce(id, bytes);
                            }));
    });
}

// An image item that is handed the failed load logs it. The row hears first, from a call posted
// ahead of the engine's answer, and shows no thumbnail.
void AttachmentThumbnailResponse::undecodable() {
    const qint64 messageId = id();
    onGuiThread([messageId] {
        auto* messages = Registry::objectAs<IMessageRepository>();
        if (!messages) return;
        const auto entry = messages->findMessage(messageId).dynamicCast<AttachmentMessageEntry>();
        if (entry && entry->refuseThumbnail()) emit messages->messageChanged(messageId);
    });
}
