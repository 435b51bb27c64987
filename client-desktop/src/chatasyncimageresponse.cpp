/*
 * Refuses id 0 at once, then on the GUI thread either fails the request or hands the chat service
 * its answer delegate.
 */
#include "chatasyncimageresponse.h"

#include "client.h"
#include "services/ichatservice.h"

void ChatAsyncImageResponse::makeRequest() {
    if (id() == 0) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid id")));
        return;
    }
    onGuiThread([request = request()] {
        IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
        if (!service) {
            request.finishWithError(QStringLiteral("chat service is unavailable now"));
        } else if (request.isCanceled()) {
            // Read here rather than before posting, since a cancel can arrive while the call waits
            // in the queue.
            request.finishWithError(QStringLiteral("request has been canceled"));
        } else {
            service->requestChatAvatar(request.id, request.requestedSize, request.answer);
        }
    });
}
