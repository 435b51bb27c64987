#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <functional>

#include "core/api/messages/types/messageservicetypes.h"
#include "core/components/corecomponent.h"
#include "core/network/http/analyticsinterface.h"

namespace CoreApi {

// The answer of every request of the message service client.
enum class MessageServiceRequestResult : qint32 {
    Success = 0,
    // Time-out or network failure.
    NetworkError = 1,
    // Forbidden, unauthorized or authentication time-out.
    AuthorizationError = 2,
    OtherError = 3,
    // An encrypted message was refused for outdated recipient certificates; the current ones
    // are kept for takeNewCertsBySenderMessageId.
    CertsMismatch = 4,
    Cancelled = 5,
    RemoteHostClosed = 6,
};

// Makes the client's argument types known for queued signals and queued calls, by their
// qualified names and by the short names the signatures use.
void registerMessageServiceClientTypes();

namespace ApiV2 {

// The message service as the message transfer layer sees it. Lives on
// MessageServiceClientThread: every operation runs there (the holder invokes them as queued
// calls) and every signal is emitted there.
class MessageServiceClientInterface : public CoreComponent, public AnalyticsInterface {
    Q_OBJECT
public:
    explicit MessageServiceClientInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~MessageServiceClientInterface() override = default;

public slots:
    // Each answers one callbackSendMessageResult with the caller's senderMessageId.
    virtual void sendMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                             const QList<CoreApi::ApiV2::FileInfo>& files,
                             const QByteArray& encryptedData, const QByteArray& publicHeader) = 0;
    virtual void sendServiceMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                                    const QByteArray& data) = 0;
    virtual void sendNonSecretMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                                      const QByteArray& data) = 0;
    // Hands over, once, the certificates of a CertsMismatch answer; false leaves certificates
    // as it was.
    virtual bool takeNewCertsBySenderMessageId(qint64 senderMessageId,
                                               QList<QByteArray>& certificates) = 0;
    virtual void setApiEndpointInfo(const CoreApi::ApiEndpointInfo& endpoint) = 0;
    virtual void setSmapiAccessToken(const QByteArray& token) = 0;

signals:
    // serverMessageId is 0 when the answer has none; created is null when it has none.
    void callbackSendMessageResult(qlonglong senderMessageId,
                                   CoreApi::MessageServiceRequestResult result,
                                   qlonglong serverMessageId, QDateTime created);
    // Both the endpoint and the access token are set.
    void callbackReady();
    void newSessionTicket(QByteArray replySessionTicket, int sessionTicketLifeTimeHint);
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageServiceRequestResult)
