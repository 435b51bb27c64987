/*
 * Checks the contact id on the calling thread, then looks up the contact service in a closure
 * given to onGuiThread; a request ends in an error or goes on to the service.
 */
#include "contactasyncimageresponse.h"

#include "client.h"
#include "services/icontactservice.h"

void ContactAsyncImageResponse::makeRequest() {
    if (id() == 0) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid id")));
        return;
    }
    // The closure holds its own copy of the request and not this, so it does not need the response
    // object.
    onGuiThread([request = request()] {
        IContactService* service = Client::self_ ? Client::self_->contactService() : nullptr;
        if (!service) {
            request.finishWithError(QStringLiteral("contact service is unavailable now"));
        } else if (request.isCanceled()) {
            request.finishWithError(QStringLiteral("request has been canceled"));
        } else {
            service->requestContactAvatar(request.id, request.requestedSize, request.answer);
        }
    });
}
