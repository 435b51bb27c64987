// Deletions, instant view, link previews, the chat behind a URL and the content certificate.
// Runs on CoreExecutionThread.
#include <QLoggingCategory>

#include "core/api/messages/cacheddeletion.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/network/connectionhelper.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/postcall.h"

// Passes requests to the front-end connection with postMemCall under an opaque number and turns
// the answer that comes back with it into a signal carrying a small result value. What must be
// remembered in between sits in hashes keyed by the opaque: deletionRows_, ivRequests_ and
// previewRequests_; an answer not found in its hash is dropped. Deletions are also stored as rows,
// so that one which did not get through can be sent again. The preview answer works on the
// PendingUpload entered by the sending side and may set off an edit of the sent message.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

// These three codes say nothing about the server's verdict. A deletion therefore keeps its stored
// row on them, and both mappings below give them a result apart from a refusal.
bool didNotGetThrough(quint64 code) {
    return code == kResultCancelled || code == kResultTimeout || code == kResultNotOnline;
}

// The server's refusals of instant view and link previews keep their own numbers.
int ivOrPreviewResult(quint64 code) {
    if (code == 0) {
        return 0;
    }
    if (didNotGetThrough(code)) {
        return 6;
    }
    // Inside the range the difference is the refusal's own number: 0x4000002000000003 gives 3,
    // while 0x4000002000000006 lies outside and ends as 7. The values 6 and 7 come right after the
    // refusals 1 to 5, so the two kinds cannot clash.
    if (code >= 0x4000002000000001ull && code <= 0x4000002000000005ull) {
        return int(code - 0x4000002000000000ull);
    }
    return 7;
}

// The refusals are picked one by one here, not computed: the code ending in 5 becomes
// MiniBubbleRefused3 and the one ending in 37 MiniBubbleRefused4. Codes ending in 3 or 4, which
// the mapping above tells apart, end as MiniBubbleFailed.
MessageSendReceiverApiInterface::MiniBubbleResult miniBubbleResult(quint64 code) {
    using R = MessageSendReceiverApiInterface;
    if (code == 0) {
        return R::MiniBubbleSuccess;
    }
    if (didNotGetThrough(code)) {
        return R::MiniBubbleNotDelivered;
    }
    switch (code) {
        case 0x4000002000000001ull:
            return R::MiniBubbleRefused1;
        case 0x4000002000000002ull:
            return R::MiniBubbleRefused2;
        case 0x4000002000000005ull:
            return R::MiniBubbleRefused3;
        case 0x4000002000000037ull:
            return R::MiniBubbleRefused4;
        default:
            return R::MiniBubbleFailed;
    }
}

}  // namespace

// ---- Deletions -------------------------------------------------------------------------------

void MessageSendReceiveHttpApi::requestDeleteMessages(const QList<DeletedMessage>& messages,
                                                      bool deleteEverywhere) {
    // The deletion is stored before it is sent, so that a send which gets no verdict leaves a row
    // for sheduleSendDeleteMessages. Without a storage the row id is 0 and the deletion goes out
    // this once.
    const CachedDeletion deletion{deleteEverywhere, messages};
    const qint64 rowId = requestsStorage_ ? requestsStorage_->addNewRequest(
                                                LocalCachedRequestsStorageInterface::DeleteMessages,
                                                deletion.toByteArray())
                                          : 0;
    sendDeletion(rowId, messages, deleteEverywhere);
}

void MessageSendReceiveHttpApi::sendDeletion(qint64 rowId, const QList<DeletedMessage>& messages,
                                             bool deleteEverywhere) {
    // Without a connection nothing is noted in deletionRows_ either; a row already stored simply
    // waits for the next round.
    if (!frontendConnection_) {
        return;
    }
    // The connection's own opaque: a row id could be one another request already waits under.
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    // Entered before the call is posted, so that the answer finds its row id however soon it
    // comes.
    deletionRows_.insert(opaque, rowId);
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendDeleteMessages,
                qulonglong(opaque), messages, deleteEverywhere);
}

// Sends the stored deletions again. Each send takes a new opaque, so an earlier send of the same
// row that is still unanswered keeps its own entry in deletionRows_.
void MessageSendReceiveHttpApi::sheduleSendDeleteMessages() {
    if (!requestsStorage_) {
        return;
    }
    for (const CachedRequest& row :
         requestsStorage_->getRequestsByTag(LocalCachedRequestsStorageInterface::DeleteMessages)) {
        const auto deletion = CachedDeletion::fromByteArray(row.request);
        if (!deletion) {
            qCWarning(lcMessagesApi).noquote() << objectName() << "sheduleSendDeleteMessages"
                                               << "unreadable row" << row.id;
            // A row that cannot be read would fail the same way in each round, so it is removed
            // and the loop goes on with the next.
            requestsStorage_->removeRequestById(row.id);
            continue;
        }
        sendDeletion(row.id, deletion->messages, deletion->deleteEverywhere);
    }
}

void MessageSendReceiveHttpApi::on_requestDeleteMessagesResult(qulonglong opaqueData,
                                                               qulonglong result) {
    const auto row = deletionRows_.find(opaqueData);
    if (row == deletionRows_.end()) {
        return;
    }
    // The row id is copied out first, because the erase invalidates the iterator it is read
    // through. The entry goes whatever the result is: a later send of the row enters a new one.
    const qint64 rowId = row.value();
    deletionRows_.erase(row);
    if (didNotGetThrough(result)) {
        // Goes out again at the next connect.
        return;
    }
    if (result != 0) {
        // A refusal would come again at every connect: reported here, once, and dropped.
        qCWarning(lcMessagesApi).noquote() << objectName() << "on_requestDeleteMessagesResult"
                                           << "refused, dropped:" << QString::number(result, 16);
    }
    // Success and refusal both arrive here, since the server has given its verdict in either case.
    if (requestsStorage_) {
        requestsStorage_->removeRequestById(rowId);
    }
}

// ---- Instant view ----------------------------------------------------------------------------

void MessageSendReceiveHttpApi::requestIV(quint64 requestId, const QByteArray& url,
                                          const QByteArray& normalizedUrl) {
    // Without a connection the request ends here and no callbackIVResult follows.
    if (!frontendConnection_) {
        return;
    }
    // The caller's id may clash with an opaque already waiting; it is mapped back on the answer.
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    ivRequests_.insert(opaque, requestId);
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendWhichUrl,
                quint64(opaque), url, normalizedUrl);
}

void MessageSendReceiveHttpApi::onCallbackRequestIVResult(qulonglong opaqueData, qulonglong result,
                                                          int type, const QByteArray& url) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "onCallbackRequestIVResult" << result;
    const auto request = ivRequests_.find(opaqueData);
    if (request == ivRequests_.end()) {
        // The chats' own link requests share the signal.
        return;
    }
    const quint64 requestId = request.value();
    ivRequests_.erase(request);
    // On a failure the info goes out as constructed, without URL and type, so a receiver has to
    // look at the result first.
    CoreApi::IVUrlInfo info;
    if (result == 0) {
        info.url = QString::fromUtf8(url);
        info.urlType = type;
    }
    emit callbackIVResult(requestId, IVResult(ivOrPreviewResult(result)), info);
}

// ---- Link previews ---------------------------------------------------------------------------

void MessageSendReceiveHttpApi::requestPreviewForUrl(quint64 requestId, const QByteArray& url,
                                                     quint32 timeout) {
    // The request id itself travels as the opaque here, with no mapping. That works because
    // fetchUpload takes it from getUniqueOpaque and enters it in previewRequests_ before it calls
    // this.
    if (frontendConnection_) {
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendGetPreviewForUrl,
                    quint64(requestId), url, timeout);
    }
}

void MessageSendReceiveHttpApi::onCallbackRequestPreviewForUrlResult(
    qulonglong opaqueData, qulonglong result, const QByteArray& previewData) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "onCallbackRequestPreviewForUrlResult"
                                     << "result:" << QStringLiteral("0x%1").arg(result, 0, 16);
    const auto it = previewRequests_.find(opaqueData);
    // An answer may find no entry because requestSendMessage or withdrawUpload erased it
    // meanwhile: the text changed or was taken back, and its old preview must not be used.
    if (it == previewRequests_.end()) {
        return;
    }
    const std::shared_ptr<PendingUpload> upload = it.value();
    emit callbackPreviewForUrlResult(qulonglong(upload->attributes.senderMessageId),
                                     PreviewForUrlResult(ivOrPreviewResult(result)),
                                     result == 0 ? previewData : QByteArray());
    // An empty URL marks the question as settled, after a failure too. Left set, it would make
    // fetchUpload ask again, and the edit that carries the preview, being a copy of these
    // attributes, would ask for a preview of its own.
    upload->attributes.previewUrl.clear();
    if (result != 0) {
        previewRequests_.erase(it);
        return;
    }
    // The id is the opaque in decimal digits: 77 becomes the text "77".
    upload->attributes.previewId = QByteArray::number(opaqueData);
    upload->attributes.previewData = previewData;
    // Whichever of this answer and the send result comes second sends the edit.
    if (upload->serverMessageId != 0) {
        // With serverMessageId still 0 the entry stays in the hash. handleSendMessageResult then
        // finds it there, sees the preview data filled in and sends the edit itself.
        previewRequests_.erase(it);
        sendPreviewAsEdit(upload);
    }
}

// ---- The chat behind a URL -------------------------------------------------------------------

quint64 MessageSendReceiveHttpApi::requestMiniBubbleInfo(const QByteArray& url) {
    // The returned opaque comes back in callbackMiniBubbleInfoResult, which is how a caller
    // matches the answer, so no hash is kept. A return of 0 means that nothing was sent and no
    // answer will follow.
    if (!frontendConnection_) {
        return 0;
    }
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendGetChatInfoByChatUrl,
                quint64(opaque), url);
    return opaque;
}

void MessageSendReceiveHttpApi::onCallbackGetChatInfoByChatUrlResult(qulonglong opaqueData,
                                                                     qulonglong result,
                                                                     const QByteArray& url,
                                                                     const QByteArray& title,
                                                                     const QByteArray& avatar) {
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onCallbackGetChatInfoByChatUrlResult" << result;
    if (result == 0) {
        emit callbackMiniBubbleInfoResult(opaqueData, MiniBubbleSuccess, QString::fromUtf8(url),
                                          QString::fromUtf8(title), avatar);
    } else {
        emit callbackMiniBubbleInfoResult(opaqueData, miniBubbleResult(result), QString(),
                                          QString(), QByteArray());
    }
}

// ---- Content certificate ---------------------------------------------------------------------

void MessageSendReceiveHttpApi::onGetContentCertResult(qulonglong /*opaqueData*/,
                                                       qulonglong resultCode,
                                                       const QByteArray& cert) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "onGetContentCertResult"
                                     << QStringLiteral("0x%1").arg(resultCode, 0, 16);
    // A failure leaves just the log line above; no signal tells of it.
    if (resultCode == 0) {
        emit callbackContentCertReceived(cert);
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
