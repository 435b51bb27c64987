#pragma once

// Shared by the sources of MessageServiceClient only.

#include <QLoggingCategory>

#include "core/network/http/messageserviceclient.h"
#include "smapi/smapiclient.h"

Q_DECLARE_LOGGING_CATEGORY(lcMessageServiceClient)

namespace CoreApi {
namespace ApiV2 {

template <class Response>
void MessageServiceClient::sendBound(
    void (Messenger::smapi::client::SMAPIClient::*replySignal)(qint64, Messenger::Error,
                                                               const Response&),
    const std::function<qint64()>& send,
    std::function<void(const Messenger::Error&, const Response&)> handler,
    std::function<void()> abandon) {
    auto* receiver = new QObject(this);
    // Known before any reply can come: replies reach the engine through queued notifications.
    auto requestId = std::make_shared<qint64>(0);
    connect(smapiClient_, replySignal, receiver,
            [this, receiver, requestId, handler = std::move(handler)](
                qint64 id, Messenger::Error error, const Response& response) {
                if (id != *requestId) {
                    return;
                }
                requestsInFlight_.remove(id);
                handler(error, response);
                delete receiver;
            });
    *requestId = send();
    if (*requestId == 0) {
        delete receiver;
        abandon();
        return;
    }
    requestsInFlight_.insert(*requestId, PendingRequest{receiver, std::move(abandon)});
}

}  // namespace ApiV2
}  // namespace CoreApi
