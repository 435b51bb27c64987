// The sending side: queuing, encryption, file upload, message posting, retries and stops.
#include <QDataStream>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"

// Moves messages, each held as a PendingUpload, through messagesQueue_ or filesQueue_;
// fetchUploads picks the next one whenever a step ends. fetchUpload does the step that the
// upload's state asks for, and the answers of the encryptor and the service client come back into
// result handlers, which finish, drop or hold the message and fetch again. A file's content goes
// up before its message is posted, while plain texts may be posted ahead and wait in
// awaitingAnswer_. inFlight_ keeps a message from being started twice, and deferredSends_ holds
// changes of a message that is still queued.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

using Rr = CoreApi::MessageServiceRequestResult;

// Retries of a send or of a prepare request after failures that count.
constexpr int kMaxSendAttempts = 4;
// Texts posted ahead of the answers to the earlier ones.
constexpr int kMaxPostsAhead = 16;
// New upload URLs after the server closed the connection during a file upload.
constexpr int kMaxReuploadAttempts = 2;
// The MIME type given to the edit that adds a preview to a text already sent.
const char kTextWithPreview[] = "com.nuvaro.textmessagewithpreview";

// The MIME type as text, up to its first zero byte.
QString mimeOf(const std::shared_ptr<PendingUpload>& upload) {
    const QByteArray& mime = upload->attributes.mimeType;
    // indexOf gives -1 when there is no zero byte, and then the whole value is taken. Six bytes
    // whose third is zero give the first two.
    const int zero = mime.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? mime : mime.left(zero));
}

// Much hangs on this answer: the queue an upload's row is saved in, whether a file has to go up
// before the post, and how uploadError takes the upload away.
bool isContent(const std::shared_ptr<PendingUpload>& upload) {
    return haveContent(mimeOf(upload));
}

// Looks for the word anywhere in the raw MIME type. Such a message consists of its inline stream
// and skips the encryption, which is why it starts in state 1.
bool isServiceMessage(const std::shared_ptr<PendingUpload>& upload) {
    return upload->attributes.mimeType.contains("service");
}

}  // namespace

// Gives the interval last set on the timer, whether it is running or not, and -1 when there is no
// timer.
int MessageSendReceiveHttpApi::retryHoldInterval() const {
    return retryTimer_ ? retryTimer_->interval() : -1;
}

// The base is kept at 1 or more: with 0, startRetryTimer would compute a hold of 0 ms and the
// retries would follow each other without a pause. A new base counts from the next start of the
// timer.
void MessageSendReceiveHttpApi::setRetryHoldBase(int milliseconds) {
    retryHoldBaseMs_ = qMax(1, milliseconds);
}

// Looks among the texts first, then among the files, and gives null when neither queue has the id.
// Answers can arrive after a message was removed, so the result handlers treat null as a normal
// case and go on with the next upload.
std::shared_ptr<PendingUpload> MessageSendReceiveHttpApi::findUpload(qint64 senderMessageId) const {
    if (messagesQueue_) {
        if (auto upload = messagesQueue_->getUpload(senderMessageId)) {
            return upload;
        }
    }
    return filesQueue_ ? filesQueue_->getUpload(senderMessageId) : nullptr;
}

// The own devices' certificates are kept under chat id 0. Without a storage the list is empty.
QList<QByteArray> MessageSendReceiveHttpApi::cachedOwnCertificates() const {
    if (!certificatesStorage_) {
        return {};
    }
    return certificatesStorage_->getCachedCertificatesInfoByChatId(0).knownCertificates;
}

// The group flag is looked at first. The encrypted flag matters just within groups: a one-to-one
// chat counts as SavedMessages or SingleSecret whatever that flag says.
QString MessageSendReceiveHttpApi::getAnalyticsChatType(
    const std::shared_ptr<PendingUpload>& upload) const {
    if (upload->attributes.groupChat) {
        return QString::fromLatin1(upload->attributes.encrypted ? AnalyticsData::ChatTypes::GroupSecret
                                                                : AnalyticsData::ChatTypes::GroupComments);
    }
    return QString::fromLatin1(upload->toUserOwnDevices() ? AnalyticsData::ChatTypes::SavedMessages
                                                          : AnalyticsData::ChatTypes::SingleSecret);
}

// A send has three ways to go: a new message is queued, a repeat of the queued one is dropped, and
// a change of one still queued is held until that one is gone. A change is told by data and
// mimeType alone, so a send that differs in other attributes counts as a repeat.
void MessageSendReceiveHttpApi::requestSendMessage(const MessageUploadAttributes& attributes,
                                                   const MessageDestinationInfo& destination,
                                                   bool inOrder) {
    NUVARO_DCHECK(messagesQueue_ != nullptr, "Uninitialized queue");
    NUVARO_DCHECK(!attributes.data.isEmpty(), "Message with empty text");
    // A missing queue is reported to the sender as CannotSend, so that the message does not stay
    // pending there.
    if (!messagesQueue_) {
        emit callbackErrorOccurred(Upload, qulonglong(attributes.senderMessageId), CannotSend,
                                   QByteArray());
        return;
    }
    const qint64 id = attributes.senderMessageId;
    // A preview still to come is of the text as first sent: sent after a change of the text it
    // would put the old text back at the receivers.
    for (auto it = previewRequests_.begin(); it != previewRequests_.end();) {
        PendingUpload& pending = *it.value();
        if (pending.attributes.senderMessageId == id &&
            pending.attributes.data != attributes.data) {
            // Erasing the entry is not enough. The upload may live on in its queue, and
            // fetchUpload would ask for the preview anew as long as the URL is set.
            pending.attributes.previewUrl.clear();
            it = previewRequests_.erase(it);
        } else {
            ++it;
        }
    }
    const std::shared_ptr<PendingUpload> queued = findUpload(id);
    if (queued && queued->attributes.data != attributes.data) {
        // Not asked for yet: the message is behind others in the queue.
        queued->attributes.previewUrl.clear();
    }
    const bool changes = queued && (queued->attributes.data != attributes.data ||
                                    queued->attributes.mimeType != attributes.mimeType);
    // Once a change is held, further sends of the message join the list even if they equal the
    // queued text. With "A" queued and "B" held, a return to "A" must still go out after "B", or
    // the receivers would be left with "B".
    if (changes || deferredSends_.contains(id)) {
        DeferredSend send{attributes, destination, inOrder};
        // Stored before it is appended, because storing fills in send.rowId and the list takes a
        // copy. The other way round the held entry would not know its row, and forgetDeferredSend
        // could not remove it.
        storeDeferredSend(send);
        deferredSends_[id].append(send);
        return;
    }
    if (queued) {
        // The same send again: the queued one carries it.
        return;
    }
    queueSend(attributes, destination, inOrder);
}

// The send is dressed as a PendingUpload, since that is what the queue's save takes; it is saved
// without being enqueued. The row id is handed in before the save and read back after it, so the
// send keeps pointing at the row the save left.
void MessageSendReceiveHttpApi::storeDeferredSend(DeferredSend& send) {
    const auto row =
        PendingUpload::fromAttributes(send.attributes, send.destination, uploadsDirectory_, 0);
    row->inOrder = send.inOrder;
    row->id = send.rowId;
    messagesQueue_->save(row);
    send.rowId = row->id;
}

void MessageSendReceiveHttpApi::forgetDeferredSend(const DeferredSend& send) {
    // A row id of 0 stands for a send that has no row.
    if (requestsStorage_ && send.rowId != 0) {
        requestsStorage_->removeRequestById(send.rowId);
    }
}

// Rebuilds the held changes from their stored rows. The rows must come in the order of the
// changes, because each is compared with the one it will follow and appended behind it.
void MessageSendReceiveHttpApi::restoreDeferredSends(
    const QList<std::shared_ptr<PendingUpload>>& changes) {
    for (const std::shared_ptr<PendingUpload>& change : changes) {
        const qint64 id = change->attributes.senderMessageId;
        const auto held = deferredSends_.constFind(id);
        const std::shared_ptr<PendingUpload> queued = findUpload(id);
        // The change is compared with the last one held or, if none is, with the queued message.
        // With "A" queued and the rows "B", "B", "A", the second "B" is dropped and the "A" stays.
        // The pointer may lead into deferredSends_, so nothing may be added there before the
        // comparison is done.
        const MessageUploadAttributes* before =
            held != deferredSends_.constEnd() ? &held->last().attributes
                                               : queued ? &queued->attributes : nullptr;
        if (before && before->data == change->attributes.data &&
            before->mimeType == change->attributes.mimeType) {
            // A repeat an earlier version stored: it changes nothing.
            if (requestsStorage_) {
                requestsStorage_->removeRequestById(change->id);
            }
            continue;
        }
        DeferredSend send{change->attributes, change->destination, change->inOrder, change->id};
        // The stored form keeps these beside the attributes and the destination.
        send.attributes.editMessageId = change->editMessageId;
        send.destination.mentions = change->mentions;
        deferredSends_[id].append(send);
    }
}

// Queues without the checks of requestSendMessage. releaseDeferredSends relies on that: its change
// still has others held behind it, and those checks would put it back at the end of the list.
void MessageSendReceiveHttpApi::queueSend(const MessageUploadAttributes& attributes,
                                          const MessageDestinationInfo& destination,
                                          bool inOrder) {
    // The row saved and its first step commit once.
    const bool framed = requestsStorage_ && requestsStorage_->beginNestableTransaction();
    // The guard commits on whichever way the function is left. framed is false without a storage
    // or when the begin failed, and then there is nothing to commit. The result handlers below use
    // the same frame.
    const auto commit = qScopeGuard([this, framed] {
        if (framed && !requestsStorage_->commitTransaction()) {
            qCCritical(lcMessagesApi).noquote() << objectName() << "requestSendMessage"
                                                << "the storage's commit failed";
        }
    });
    // Writes put off by writeWithNextCommit join this commit instead of costing one of their own.
    runLaterWrites();
    // Answers that came meanwhile go with this commit too, before this message is queued.
    handleSendAnswers();
    const auto upload = PendingUpload::fromAttributes(attributes, destination, uploadsDirectory_, 0);
    if (isServiceMessage(upload)) {
        createInlineMessage(upload);
        // State 0 would send it to the encryption in fetchUpload; with its inline stream built it
        // is ready to be posted.
        upload->state = 1;
    }
    upload->inOrder = inOrder;
    // Saved and enqueued before fetchUploads below, which may start this very message at once.
    messagesQueue_->save(upload);
    messagesQueue_->enqueue(upload);
    if (inOrder) {
        // While this list has entries, fetchUploads works through it from the front and leaves
        // other uploads waiting.
        inOrderIds_.append(attributes.senderMessageId);
    }
    fetchUploads();

    // Counted when it is queued, not when it is delivered. Released changes and preview edits pass
    // through here as well and are counted too; the MIME type of a preview edit contains "text",
    // so it counts as a text.
    if (serviceInfoApi_) {
        const bool text = attributes.mimeType.contains("text");
        const QString properties =
            QString::fromLatin1(AnalyticsData::MessagePropertiesTemplate)
                .arg(QString::fromLatin1(text ? AnalyticsData::MessageTypes::Text
                                              : AnalyticsData::MessageTypes::Other),
                     getAnalyticsChatType(upload));
        serviceInfoApi_->addAnalyticsEvent(
            CoreApi::AnalyticsEventType(3), properties,
            QString::fromLatin1(text ? AnalyticsData::UserProperties::MessagesSentTextAdd
                                     : AnalyticsData::UserProperties::MessagesSentOther));
    }
}

// A file goes straight into its queue: there is no comparison with a queued message of the same id
// and no holding back as for texts. Its totalSize is not set here, which decides how
// onUploadProgress reckons the percentage.
void MessageSendReceiveHttpApi::requestSendFileMessage(const MessageUploadAttributes& attributes,
                                                       const MessageDestinationInfo& destination,
                                                       const QString& filePath, bool inOrder) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "requestSendFileMessage";
    NUVARO_DCHECK(filesQueue_ != nullptr, "Uninitialized queue");
    if (!filesQueue_) {
        emit callbackErrorOccurred(Upload, qulonglong(attributes.senderMessageId), CannotSend,
                                   QByteArray());
        return;
    }
    const auto upload = PendingUpload::fromAttributes(attributes, destination, uploadsDirectory_, 0);
    upload->sourcePath = filePath;
    upload->inOrder = inOrder;
    filesQueue_->save(upload);
    filesQueue_->enqueue(upload);
    if (inOrder) {
        inOrderIds_.append(attributes.senderMessageId);
    }
    fetchUploads();

    if (serviceInfoApi_) {
        const bool image = attributes.mimeType.contains("image");
        const QString properties =
            QString::fromLatin1(AnalyticsData::MessagePropertiesTemplate)
                .arg(QString::fromLatin1(image ? AnalyticsData::MessageTypes::Image
                                               : AnalyticsData::MessageTypes::File),
                     getAnalyticsChatType(upload));
        serviceInfoApi_->addAnalyticsEvent(
            CoreApi::AnalyticsEventType(3), properties,
            QString::fromLatin1(image ? AnalyticsData::UserProperties::MessagesSentImageAdd
                                      : AnalyticsData::UserProperties::MessagesSentFileAdd));
    }
}

// Each path becomes an upload of its own with the same sender message id and its index n. The
// message is posted once, after the last of them has gone up. An empty list queues nothing.
void MessageSendReceiveHttpApi::requestSendImageMessage(const MessageUploadAttributes& attributes,
                                                        const MessageDestinationInfo& destination,
                                                        const QStringList& filePaths,
                                                        const QString& fileName,
                                                        qint64 totalSize) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "requestSendImageMessage";
    NUVARO_DCHECK(filesQueue_ != nullptr, "Uninitialized queue");
    if (!filesQueue_) {
        emit callbackErrorOccurred(Upload, qulonglong(attributes.senderMessageId), CannotSend,
                                   QByteArray());
        return;
    }
    for (int n = 0; n < filePaths.size(); ++n) {
        const auto upload =
            PendingUpload::fromAttributes(attributes, destination, uploadsDirectory_, n);
        upload->sourcePath = filePaths.at(n);
        // The size of the whole message goes into every entry, so that onUploadProgress can show
        // one percentage over several files.
        upload->totalSize = totalSize;
        upload->attributes.fileName = fileName.toUtf8();
        filesQueue_->save(upload);
        filesQueue_->enqueue(upload);
    }
    fetchUploads();
}

void MessageSendReceiveHttpApi::removeAllScheduledMessagesByChatId(qint64 chatId) {
    if (messagesQueue_) {
        messagesQueue_->removeAllElementsByChatId(chatId);
    }
    if (filesQueue_) {
        filesQueue_->removeAllElementsByChatId(chatId);
    }
}

// Takes a message back as long as no step of it is under way. The checks come before the first
// removal, so a return of false leaves the message as it was; true means that it left both queues
// along with its held changes, previews and marks.
bool MessageSendReceiveHttpApi::withdrawUpload(qint64 senderMessageId) {
    if (!messagesQueue_ || !filesQueue_) {
        return false;
    }
    const QList<std::shared_ptr<PendingUpload>> texts = messagesQueue_->getUploads(senderMessageId);
    const QList<std::shared_ptr<PendingUpload>> files = filesQueue_->getUploads(senderMessageId);
    if (texts.isEmpty() && files.isEmpty()) {
        return false;
    }
    // Once posted, or with blocks or certificates on their way, it may reach the peers: a
    // change of it then goes after it.
    if (inFlight_.contains(senderMessageId)) {
        return false;
    }
    // A posted text has left its place as the queue's current one and is found in awaitingAnswer_;
    // any other upload being worked on is still current. Both have to be asked.
    for (const auto& upload : texts + files) {
        if (awaitingAnswer_.contains(upload) || messagesQueue_->isCurrent(upload) ||
            filesQueue_->isCurrent(upload)) {
            return false;
        }
    }
    // removeUpload below covers filesQueue_ alone, so the texts are taken out here.
    for (const auto& upload : texts) {
        messagesQueue_->erase(upload);
        messagesQueue_->dequeue(upload);
    }
    removeUpload(senderMessageId);
    for (auto it = previewRequests_.begin(); it != previewRequests_.end();) {
        it = it.value()->attributes.senderMessageId == senderMessageId ? previewRequests_.erase(it)
                                                                       : std::next(it);
    }
    // Held changes have rows of their own. A row left behind could come back through
    // restoreDeferredSends as a change of a message that no longer exists.
    for (const DeferredSend& send : deferredSends_.value(senderMessageId)) {
        forgetDeferredSend(send);
    }
    deferredSends_.remove(senderMessageId);
    deferredServerIds_.remove(senderMessageId);
    inOrderIds_.removeAll(senderMessageId);
    reencryptedForMissingBlock_.remove(senderMessageId);
    // Other uploads may have been waiting for this one, above all when it was first in the
    // in-order list.
    fetchUploads();
    return true;
}

// Queues the oldest held change of each message that has left the queues. Say text A got server id
// 500 while B and C were held: B goes out as an edit of 500, C stays held until B is answered,
// then follows as an edit of 500 too.
void MessageSendReceiveHttpApi::releaseDeferredSends() {
    // A send queued below may handle answers and fetch again: a nested release would queue the
    // next change of a message before the one being queued.
    if (releasingDeferredSends_) {
        return;
    }
    releasingDeferredSends_ = true;
    const auto released = qScopeGuard([this] { releasingDeferredSends_ = false; });
    for (auto it = deferredSends_.begin(); it != deferredSends_.end();) {
        const qint64 id = it.key();
        if (findUpload(id)) {
            ++it;
            continue;
        }
        DeferredSend next = it.value().takeFirst();
        // queueSend saves a row of its own for this change. If the held row stayed as well, the
        // change could be restored a second time.
        forgetDeferredSend(next);
        const bool last = it.value().isEmpty();
        // Read before the removal below, which forgets the id along with the last held change.
        const qint64 serverId = deferredServerIds_.value(id, 0);
        if (last) {
            it = deferredSends_.erase(it);
            deferredServerIds_.remove(id);
        } else {
            ++it;
        }
        // A change that already names the message it edits can go as it is. Any other needs the
        // server id of the original, which is there only if the original was answered with
        // success.
        if (next.attributes.editMessageId <= 0) {
            if (serverId <= 0) {
                // The original never reached the service: there is nothing to change.
                qCWarning(lcMessagesApi).noquote()
                    << objectName() << "change of an unsent message dropped, message id:" << id;
                continue;
            }
            next.attributes.editMessageId = serverId;
        }
        // Past the hold: the changes still held behind it wait for this one in turn.
        queueSend(next.attributes, next.destination, next.inOrder);
        // The changes still held are stored again after it, to come back behind it.
        const auto rest = deferredSends_.find(id);
        if (rest != deferredSends_.end()) {
            for (DeferredSend& send : rest.value()) {
                storeDeferredSend(send);
            }
        }
        // The hash may have changed under the iterator.
        it = deferredSends_.begin();
    }
}

// Each step that ends leads here, as does each new message. A call that finds nothing to do starts
// nothing, so callers need not check first whether something can go.
void MessageSendReceiveHttpApi::fetchUploads() {
    releaseDeferredSends();
    // The release above comes before this check, so held changes are queued even while offline;
    // just the sending needs the connection, the service client and the own certificates.
    if (!ownCertificatesLoaded_ || !online_ || !serviceClientReady_ || !messagesQueue_ ||
        !filesQueue_) {
        return;
    }
    // Both states are taken before something new is fetched, so they tell what was under way on
    // entry.
    if (stateDispatcher_) {
        stateDispatcher_->setSendingFilesState(filesQueue_->isFetchingUpload());
        stateDispatcher_->setSendingMessagesState(messagesQueue_->isFetchingUpload());
    }
    if (inOrderIds_.isEmpty()) {
        // Texts go one after another while the answers to the earlier ones are awaited; any
        // other kind waits until every answer came.
        while (messagesQueue_ && messagesQueue_->canFetchUploads() &&
               awaitingAnswer_.size() < kMaxPostsAhead) {
            // The text is looked at before it is fetched, because fetching makes it the queue's
            // current one. One that must wait for the earlier answers stays where it is.
            const std::shared_ptr<PendingUpload> next = messagesQueue_->peekUpload();
            if (!next || (!awaitingAnswer_.isEmpty() && !postsAhead(next))) {
                break;
            }
            const int awaited = awaitingAnswer_.size();
            fetchUpload(messagesQueue_->fetchUpload());
            // Only a text posted at once lets the next one go now.
            if (awaitingAnswer_.size() == awaited) {
                // With 3 texts awaited, one whose blocks are ready is posted at once, the count
                // becomes 4 and the loop goes on. One that must be encrypted first leaves it at 3;
                // it holds the queue, and onSplitFileResult carries on with it.
                break;
            }
        }
        // A file may go up beside the texts, whatever number of answers is awaited.
        if (filesQueue_ && filesQueue_->canFetchUploads()) {
            fetchUpload(filesQueue_->fetchUpload());
        }
        return;
    }
    if (!awaitingAnswer_.isEmpty()) {
        // An upload in order waits for every answer.
        return;
    }
    while (!inOrderIds_.isEmpty()) {
        // An upload in order runs alone, so both queues have to be free before it starts.
        if (!messagesQueue_ || !filesQueue_ || !messagesQueue_->canFetchUploads() ||
            !filesQueue_->canFetchUploads()) {
            return;
        }
        const qint64 id = inOrderIds_.first();
        if (auto upload = messagesQueue_->fetchUpload(id)) {
            fetchUpload(upload);
            return;
        }
        if (auto upload = filesQueue_->fetchUpload(id)) {
            fetchUpload(upload);
            return;
        }
        // The id is still queued but cannot be fetched now, so the whole list waits to keep the
        // order. An id found in neither queue is finished or removed and makes way for the next.
        if (messagesQueue_->containsUpload(id) || filesQueue_->containsUpload(id)) {
            return;
        }
        inOrderIds_.removeFirst();
    }
    // The in-order list emptied: the other uploads go again.
    fetchUploads();
}

// Does the next step of one upload: state 0 goes to the encryption, 1 and 3 go to send, and 2, a
// stopped one, is left alone. After the encryption the upload comes through here again in its new
// state.
void MessageSendReceiveHttpApi::fetchUpload(const std::shared_ptr<PendingUpload>& upload,
                                            bool saveRow) {
    if (!upload) {
        return;
    }
    // A step already under way goes on from its result.
    if (inFlight_.contains(upload->attributes.senderMessageId)) {
        return;
    }
    // The preview is asked for alongside the message, which goes on without waiting for it. An
    // upload passes here at more than one step, so previewRequests_ is searched first; otherwise
    // each pass would ask again.
    if (!upload->attributes.previewUrl.isEmpty()) {
        bool requested = false;
        for (const auto& pending : previewRequests_) {
            if (pending == upload) {
                requested = true;
                break;
            }
        }
        if (!requested) {
            const quint64 requestId = getUniqueOpaque();
            // Entered before the request goes out, since the answer is matched through this hash.
            previewRequests_.insert(requestId, upload);
            requestPreviewForUrl(requestId, upload->attributes.previewUrl, 10);
        }
    }
    // A message that is not encrypted needs no blocks and no states: it is posted as an inline
    // stream at once.
    if (!upload->attributes.encrypted) {
        sendChatNonSecretMessage(upload);
        return;
    }
    // A service message restored after a restart lost its inline stream: it is built again.
    if (upload->state == 0 && isServiceMessage(upload) && upload->inlineData.isEmpty()) {
        createInlineMessage(upload);
        upload->state = 1;
    }
    // Written before the step starts, so that the row holds the state this step begins from.
    if (saveRow) {
        (isContent(upload) ? filesQueue_ : messagesQueue_)->save(upload);
    }
    switch (upload->state) {
    case 0:
        startUploadEncryption(upload);
        break;
    case 1:
    case 3:
        send(upload);
        break;
    default:
        break;
    }
}

// The encryption begins with the choice of certificates; encryptUpload is what hands the upload to
// the encryptor.
void MessageSendReceiveHttpApi::startUploadEncryption(const std::shared_ptr<PendingUpload>& upload) {
    chooseUploadCertificates(upload);
}

// Gives the upload what its certificates are checked against: root, intermediate and time.
// getTimeDelta is local time minus service time in milliseconds: with the local clock at 12:05,
// the service's at 12:00 and a delta of 300000, trustedAt becomes 12:00.
void MessageSendReceiveHttpApi::setCertificateTrust(PendingUpload& upload) {
    upload.trustedRootPem = getCaCertificate();
    // Device certificates chain to the root through the front end's intermediate. Read in place:
    // a wait for the front end's thread could run out while it is busy, and the text would then
    // be refused for good.
    upload.trustedIntermediateDer =
        frontendConnection_ ? frontendConnection_->getServerUntrustedRootCert() : QByteArray();
    // The service dates its certificates by its own clock; by a clock behind it a certificate
    // issued a minute ago is not valid yet, by one far ahead every certificate has run out.
    upload.trustedAt = QDateTime::currentDateTimeUtc().addMSecs(-getTimeDelta());
}

// The encryptor works on this same object through the shared pointer until onSplitFileResult, so
// the trust data has to be in place before the call is posted. The id goes into inFlight_ first as
// well, so that no second step starts meanwhile.
void MessageSendReceiveHttpApi::encryptUpload(const std::shared_ptr<PendingUpload>& upload) {
    setCertificateTrust(*upload);
    inFlight_.insert(upload->attributes.senderMessageId);
    // Clears a stop that may still be set, before new work is posted.
    encryptorTask_->setStopped(false);
    postMemCall(encryptorTask_.get(), &MessageEncryptorTask::splitFileIntoBlocks, upload);
}

// Takes up a message after its encryption. The upload can have been stopped, removed or failed
// meanwhile, and these cases are sorted out in that order before it goes on to be sent.
void MessageSendReceiveHttpApi::onSplitFileResult(Result result,
                                                  std::shared_ptr<PendingUpload> upload) {
    if (!upload || !messagesQueue_ || !filesQueue_) {
        return;
    }
    // The certificates shared and the row saved before the post commit once.
    const bool framed = requestsStorage_ && requestsStorage_->beginNestableTransaction();
    const auto commit = qScopeGuard([this, framed] {
        if (framed && !requestsStorage_->commitTransaction()) {
            qCCritical(lcMessagesApi).noquote() << objectName() << "onSplitFileResult"
                                                << "the storage's commit failed";
        }
    });
    const qint64 id = upload->attributes.senderMessageId;
    // Must come before fetchUpload below, which returns at once for an id still in flight; the
    // message would then stay where it is.
    inFlight_.remove(id);
    // Asked before the result, because requestStopUploadOperation has already reported Stopped: a
    // failure of the split must not be reported on top of it.
    if (upload->state == 2) {
        // Stopped while it was split: nothing of it stays.
        removeUpload(id);
        // The stop took this upload out of the queue, and removeUpload reaches just what is still
        // queued, so it is erased directly.
        filesQueue_->erase(upload);
        fetchUploads();
        return;
    }
    if (result != Success) {
        uploadError(id, result);
        return;
    }
    // It left its queue while the encryptor worked, for instance through
    // removeAllScheduledMessagesByChatId. The blocks are of no use then and the next upload gets
    // its turn.
    if (!queueOf(upload)) {
        fetchUploads();
        return;
    }
    shareCertificatesWithinMessage(upload);
    // A text's row stays as it was queued: after a crash its blocks are made again, and the
    // commit of its new form would cost the container its syncs once more per message.
    fetchUpload(upload, isContent(upload));
}

void MessageSendReceiveHttpApi::onReencryptFinished(Result result,
                                                    std::shared_ptr<PendingUpload> upload) {
    if (!upload || !messagesQueue_ || !filesQueue_) {
        return;
    }
    // As after a split, the id has to leave inFlight_ before fetchUpload can go on with the
    // message.
    inFlight_.remove(upload->attributes.senderMessageId);
    if (result != Success) {
        uploadError(upload->attributes.senderMessageId, result);
        return;
    }
    if (!queueOf(upload)) {
        fetchUploads();
        return;
    }
    fetchUpload(upload);
}

// Chooses how the message leaves. A file without a download URL first asks for an upload URL, an
// inline stream is posted as it is, and the rest are posted with their header block. A file's
// message thus comes here at least twice: once for its content, later for the post.
void MessageSendReceiveHttpApi::send(const std::shared_ptr<PendingUpload>& upload) {
    const qint64 id = upload->attributes.senderMessageId;
    if (!isContent(upload) && messagesQueue_ && !messagesQueue_->isCurrent(upload) &&
        messagesQueue_->getUploads(id).contains(upload)) {
        // Back in the queue meanwhile (a retry hold, texts put back ahead of it): its blocks
        // are kept, and it is posted when its turn comes, so that no text overtakes another.
        upload->state = 1;
        return;
    }
    const QList<QByteArray> own = cachedOwnCertificates();
    FileInfo fileInfo = upload->getFileInfo(own);
    fileInfo.certificateListHash = upload->certificatesInfo.knownCertsHash;

    if (isContent(upload) && upload->downloadUrl.isEmpty()) {
        // Block "2" is the file's encrypted content, block "1" further down the header. The file
        // is opened here because the prepare request needs its size, and it is kept in the upload
        // for beginFileUpload to read once the URL is there.
        upload->uploadFile =
            std::make_shared<QFile>(upload->blockDir + QLatin1Char('/') + QStringLiteral("2"));
        if (upload->uploadFile->open(QIODevice::ReadOnly)) {
            inFlight_.insert(id);
            postMemCall(messageServiceClient_.get(),
                        &MessageServiceClientInterface::sendPrepareFileUploadData, id,
                        upload->fileHash, upload->uploadFile->size());
            return;
        }
        qCCritical(lcMessagesApi).noquote() << objectName() << "send" << "Unable to open file";
        // Handled like a failed upload: the sender gets CannotSend and the message leaves the
        // queue.
        onSendFileResult(id, Rr::OtherError);
        return;
    }
    if (!upload->inlineData.isEmpty()) {
        inFlight_.insert(id);
        // Counts the posts whose answers are still to come. handleSendMessageResult takes one off
        // per answer, and writeWithNextCommit relies on the count to know that a commit will
        // follow.
        ++postsInFlight_;
        postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::sendServiceMessage,
                    fileInfo.senderMessageId, fileInfo, upload->inlineData);
        return;
    }
    QFile headerFile(upload->blockDir + QLatin1Char('/') + QStringLiteral("1"));
    if (!headerFile.open(QIODevice::ReadOnly)) {
        NUVARO_DCHECK(false, "Unable to open file");
        // The header block is gone: encrypted once more, then given up.
        if (reencryptedForMissingBlock_.contains(id)) {
            // The mark goes with the message, so that a later send under the same id gets its own
            // second try.
            reencryptedForMissingBlock_.remove(id);
            uploadError(id, CannotSend);
            return;
        }
        reencryptedForMissingBlock_.insert(id);
        // The blocks are made again under the message's key (kept, so the message's other
        // files stay readable); this file's content then goes again with its new block "2".
        upload->state = 0;
        // An empty downloadUrl is what makes send take the upload branch again; left set, the
        // message would point at content made before the new blocks.
        upload->downloadUrl.clear();
        upload->uploadUrl.clear();
        upload->fileId.clear();
        startUploadEncryption(upload);
        return;
    }
    const QByteArray header = headerFile.readAll();
    // The entries of every file of the message go with the post; for a plain text the list stays
    // empty.
    QList<FileInfo> fileInfos;
    if (filesQueue_) {
        for (const auto& file : filesQueue_->getUploads(id)) {
            fileInfos << file->getFileInfo(own);
        }
    }
    // The public header goes along when the certificates have changed, or when a message outside a
    // group goes to the user's own devices. Otherwise an empty array is sent in its place.
    const bool withHeader = upload->certificatesInfo.certsUpdateNeeded ||
                            (!upload->attributes.groupChat && upload->toUserOwnDevices());
    inFlight_.insert(id);
    ++postsInFlight_;
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::sendMessage, id,
                fileInfo, fileInfos, header,
                withHeader ? upload->certificatesInfo.encodedPublicHeader : QByteArray());
    if (postsAhead(upload) && messagesQueue_->isCurrent(upload)) {
        // From here the answer finds the text through awaitingAnswer_, and the queue is free for
        // the next one. The growth of this list is what tells the loop in fetchUploads to go on.
        awaitingAnswer_.append(upload);
        messagesQueue_->releaseCurrent(upload);
    }
}

// True for a new, encrypted text that nothing else depends on. In-order sends, edits, texts with a
// preview to ask for and texts with held changes fail the test; they are sent all the same but
// hold the queue until their answer.
bool MessageSendReceiveHttpApi::postsAhead(const std::shared_ptr<PendingUpload>& upload) const {
    const MessageUploadAttributes& a = upload->attributes;
    return a.encrypted && !isContent(upload) && !isServiceMessage(upload) && !upload->inOrder &&
           a.previewUrl.isEmpty() && a.editMessageId <= 0 &&
           !deferredSends_.contains(a.senderMessageId);
}

// Takes the texts from index to the end out of awaitingAnswer_ and back into the queue in the same
// order. With A, B, C and D awaited and B failed, the index is 1: B, C and D go back while A still
// awaits its answer. With failedOneInFlight set, B becomes the queue's current text again.
void MessageSendReceiveHttpApi::putBackFrom(int index, bool failedOneInFlight) {
    const QList<std::shared_ptr<PendingUpload>> back = awaitingAnswer_.mid(index);
    awaitingAnswer_.erase(awaitingAnswer_.begin() + index, awaitingAnswer_.end());
    for (const auto& upload : back) {
        // Answered as never sent by the service client, or to be answered so.
        inFlight_.remove(upload->attributes.senderMessageId);
    }
    // The text in flight now (its blocks perhaps being made) goes after them.
    messagesQueue_->putBack(back, failedOneInFlight && !back.isEmpty() ? back.first() : nullptr);
}

void MessageSendReceiveHttpApi::onPrepareFileUploadDataResult(
    qlonglong senderMessageId, CoreApi::MessageServiceRequestResult result,
    const CoreApi::PrepareFileUploadData& data) {
    // The URLs are logged by their size alone, so their content stays out of the log.
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onPrepareFileUploadDataResult" << "message id: " << senderMessageId
        << "result: " << int(result) << "upload url: " << data.uploadUrl.size()
        << "download url: " << data.downloadUrl.size() << "headers size: " << data.headers.size();
    // The prepare step is over whatever came of it; the upload below enters the id again.
    inFlight_.remove(senderMessageId);
    const std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId);
    if (!upload) {
        fetchUploads();
        qCCritical(lcMessagesApi).noquote() << objectName() << "upload not found";
        return;
    }
    noteServiceOutcome(result);
    switch (result) {
    case Rr::Success:
        if (upload->state == 1) {
            upload->uploadUrl = data.uploadUrl;
            upload->downloadUrl = data.downloadUrl;
            upload->fileId = data.fileId;
            // State 3 means that the content is on its way. From now on a stop has to go through
            // the client's stopFileUpload instead of removing the upload at once.
            upload->state = 3;
            if (!upload->uploadFile) {
                onSendFileResult(senderMessageId, Rr::OtherError);
                return;
            }
            inFlight_.insert(senderMessageId);
            // The upload may be dropped here (a stop, the end of the session) while the client
            // still reads the file on its thread: the file stays until the client tells the
            // upload's result, which it does once nothing of its reads of the file is left.
            MessageServiceClientInterface* client = messageServiceClient_.get();
            postCall(client, [client, senderMessageId, data, file = upload->uploadFile] {
                // The slot has to disconnect itself, but it is built before connect has returned
                // the connection. The shared pointer closes that gap: the slot captures it now and
                // finds the connection in it later. The disconnect also lets go of the slot's hold
                // on the file.
                auto keep = std::make_shared<QMetaObject::Connection>();
                *keep = QObject::connect(
                    client, &MessageServiceClientInterface::callbackSendFileResult, client,
                    [keep, senderMessageId, file](qlonglong id, Rr) {
                        if (id == senderMessageId) {
                            QObject::disconnect(*keep);
                        }
                    },
                    Qt::DirectConnection);
                // Started after the connect, so that a result signalled from within the start
                // still reaches the slot.
                client->beginFileUpload(senderMessageId, data, file.get());
            });
        } else if (upload->state == 2) {
            removeUpload(senderMessageId);
            fetchUploads();
        }
        return;
    // An outage or an expired authorization is not the message's fault: neither adds to
    // sendAttempts, and the message is tried again for as long as they last.
    case Rr::NetworkError:
        holdQueuesAndStartRetryTimer();
        return;
    case Rr::AuthorizationError:
        renewSmapiToken();
        holdQueuesAndStartRetryTimer();
        return;
    default:
        break;
    }
    // Raised before the comparison: failures 1 to 4 are followed by a retry and the fifth ends the
    // message with CannotSend.
    upload->sendAttempts += 1;
    if (upload->sendAttempts > kMaxSendAttempts) {
        emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), CannotSend, QByteArray());
        removeUpload(senderMessageId);
        fetchUploads();
        return;
    }
    holdQueuesAndStartRetryTimer();
}

// Progress with a total of 0 is ignored, since the division below would have no divisor, and so is
// progress for an upload that has left the queue.
void MessageSendReceiveHttpApi::onUploadProgress(qlonglong senderMessageId, qlonglong bytesSent,
                                                 qlonglong bytesTotal) {
    if (!filesQueue_ || bytesTotal == 0) {
        return;
    }
    const std::shared_ptr<PendingUpload> upload = filesQueue_->getUpload(senderMessageId);
    if (!upload) {
        return;
    }
    // With a totalSize of 1000, 400 bytes from earlier files and 100 sent of this one, the message
    // stands at 50 percent. With totalSize 0 the file's own bytes count: 30 of 120 give 25.
    const qint64 percent = upload->totalSize != 0
                               ? (upload->uploadedBefore + bytesSent) * 100 / upload->totalSize
                               : bytesSent * 100 / bytesTotal;
    if (percent < 0 || percent > 100) {
        return;
    }
    upload->uploadedBytes = bytesSent;
    filesQueue_->save(upload);
    emit callbackUploaderProgressChanged(qulonglong(senderMessageId), uchar(percent));
}

// Ends the upload of one file's content. After the last file of a message it goes straight on to
// the post; after an earlier one the next file gets its turn.
void MessageSendReceiveHttpApi::onSendFileResult(qlonglong senderMessageId,
                                                 CoreApi::MessageServiceRequestResult result) {
    inFlight_.remove(senderMessageId);
    const std::shared_ptr<PendingUpload> upload =
        filesQueue_ ? filesQueue_->getUpload(senderMessageId) : nullptr;
    if (!upload) {
        fetchUploads();
        return;
    }
    noteServiceOutcome(result);
    // Stopped while its last bytes went: the content is there, but the message is not posted.
    if (result == Rr::Success && upload->state == 2) {
        result = Rr::Cancelled;
    }
    switch (result) {
    case Rr::Success: {
        bool allUploaded = true;
        for (const auto& file : filesQueue_->getUploads(senderMessageId)) {
            // The finished size is added to every entry of the message, so that whichever file
            // goes next starts from there: after 300 of 1000 bytes it begins at 30 percent.
            // Entries without a totalSize show their own progress and need no sum.
            if (file->totalSize != 0) {
                file->uploadedBefore += upload->size.fileSize;
            }
            if (file->downloadUrl.isEmpty()) {
                allUploaded = false;
            }
            // Entries that have no valid certificates yet take those of the finished file, so the
            // files of one message share them.
            if (file != upload && !file->certificatesInfo.isValid() &&
                upload->certificatesInfo.isValid()) {
                file->certificatesInfo = upload->certificatesInfo;
            }
        }
        upload->uploadFile.reset();
        // Taken out and put in again, the finished file goes behind the others, and one that still
        // has to go up comes first.
        filesQueue_->dequeue(upload);
        filesQueue_->enqueue(upload);
        if (allUploaded) {
            // The message goes with every file entry; held in flight so it goes once.
            if (const auto first = filesQueue_->fetchUpload(senderMessageId)) {
                // Every entry has its downloadUrl by now, so send passes the upload branch and
                // posts the message.
                send(first);
                return;
            }
        }
        fetchUploads();
        return;
    }
    case Rr::Cancelled:
        emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), Stopped, QByteArray());
        removeUpload(senderMessageId);
        fetchUploads();
        return;
    case Rr::NetworkError:
        // An outage: the content is prepared and sent again once the service is back, however
        // long that takes.
        upload->uploadFile.reset();
        upload->downloadUrl.clear();
        // Back from 3 to 1, as onPrepareFileUploadDataResult takes a new upload URL in state 1.
        upload->state = 1;
        // The hold is set before the fetch below, which would otherwise start the same upload
        // again at once.
        holdQueuesAndStartRetryTimer();
        fetchUploads();
        return;
    case Rr::RemoteHostClosed:
        upload->reuploadAttempts += 1;
        // The first and second closing start over at once with a new upload URL and without a
        // hold; the third ends the message with RequestNotDelivered.
        if (upload->reuploadAttempts <= kMaxReuploadAttempts) {
            upload->downloadUrl.clear();
            upload->state = 1;
            send(upload);
            fetchUploads();
            return;
        }
        emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), RequestNotDelivered,
                                   QByteArray());
        removeUpload(senderMessageId);
        fetchUploads();
        return;
    default:
        emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), CannotSend, QByteArray());
        removeUpload(senderMessageId);
        fetchUploads();
        return;
    }
}

// Answers are collected here and handled in one go from the event loop, so those that arrive close
// together share one commit. One queued call serves them all; the flag keeps further ones from
// being posted.
void MessageSendReceiveHttpApi::onSendMessageResult(qlonglong senderMessageId,
                                                    CoreApi::MessageServiceRequestResult result,
                                                    qlonglong serverMessageId,
                                                    const QDateTime& created) {
    sendAnswers_.append(SendAnswer{senderMessageId, result, serverMessageId, created});
    if (sendAnswersPosted_) {
        return;
    }
    sendAnswersPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the handling, so that an answer coming in from now on posts a call of
            // its own. The list may already be empty here, because queueSend handles waiting
            // answers too.
            sendAnswersPosted_ = false;
            handleSendAnswers();
        },
        Qt::QueuedConnection);
}

void MessageSendReceiveHttpApi::handleSendAnswers() {
    if (sendAnswers_.isEmpty()) {
        return;
    }
    const bool framed = requestsStorage_ && requestsStorage_->beginNestableTransaction();
    const auto commit = qScopeGuard([this, framed] {
        if (framed && !requestsStorage_->commitTransaction()) {
            qCCritical(lcMessagesApi).noquote() << objectName() << "handleSendAnswers"
                                                << "the storage's commit failed";
        }
    });
    while (!sendAnswers_.isEmpty()) {
        // Taken off the list before it is handled. The handling can lead back into this method
        // through fetchUploads, releaseDeferredSends and queueSend, and the inner call must go on
        // with the next answer, not repeat this one.
        const SendAnswer answer = sendAnswers_.takeFirst();
        handleSendMessageResult(answer.senderMessageId, answer.result, answer.serverMessageId,
                                answer.created);
    }
}

void MessageSendReceiveHttpApi::handleSendMessageResult(qlonglong senderMessageId,
                                                        CoreApi::MessageServiceRequestResult result,
                                                        qlonglong serverMessageId,
                                                        const QDateTime& created) {
    // What the answer changes (the queue, the message's ids and status, the chat's read
    // pointer, the next upload's row) commits once: each write on its own cost the container
    // its syncs, several times a message.
    const bool framed = requestsStorage_ && requestsStorage_->beginNestableTransaction();
    const auto commit = qScopeGuard([this, framed] {
        if (framed && !requestsStorage_->commitTransaction()) {
            qCCritical(lcMessagesApi).noquote() << objectName() << "onSendMessageResult"
                                                << "the storage's commit failed";
        }
    });
    // Held at 0 from below: a negative count would fail the test for 0 in writeWithNextCommit and
    // put off writes that no answer will commit.
    postsInFlight_ = qMax(0, postsInFlight_ - 1);
    runLaterWrites();
    // Stays -1 for a message that was not posted ahead and so still holds its queue.
    int awaited = -1;
    for (int i = 0; i < awaitingAnswer_.size(); ++i) {
        if (awaitingAnswer_.at(i)->attributes.senderMessageId == senderMessageId) {
            awaited = i;
            break;
        }
    }
    if (result == Rr::Cancelled && messagesQueue_) {
        // Never sent: an earlier post failed. It and the later ones go again in order.
        if (awaited >= 0) {
            putBackFrom(awaited, false);
        } else if (inFlight_.remove(senderMessageId)) {
            // One that held its queue (a file's message): it goes again now.
            if (const std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId)) {
                send(upload);
            }
        }
        // A text that putBackFrom has already put back is found neither in awaitingAnswer_ nor in
        // inFlight_, so the answer that it was not sent changes nothing more.
        fetchUploads();
        return;
    }
    if (awaited >= 0 && result != Rr::Success) {
        // The failed text holds the queue again, as the only one in flight, and the later
        // ones (answered as never sent) wait behind it.
        putBackFrom(awaited, true);
    } else if (awaited >= 0) {
        awaitingAnswer_.removeAt(awaited);
    }
    inFlight_.remove(senderMessageId);
    const std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId);
    if (!upload) {
        fetchUploads();
        return;
    }
    noteServiceOutcome(result);
    switch (result) {
    case Rr::Success: {
        // The id of the first success is kept. When a held change is answered later as an edit,
        // its answer does not replace the original's id, which the remaining changes still need.
        if (deferredSends_.contains(senderMessageId) &&
            !deferredServerIds_.contains(senderMessageId)) {
            deferredServerIds_.insert(senderMessageId, serverMessageId);
            // Stored with the server id, the changes outlive the message's own row.
            for (DeferredSend& send : deferredSends_[senderMessageId]) {
                if (send.attributes.editMessageId <= 0) {
                    send.attributes.editMessageId = serverMessageId;
                    storeDeferredSend(send);
                }
            }
        }
        emit callbackServerMessageIdRecieved(senderMessageId, serverMessageId);
        writeBackCertificates(upload);
        // A one-to-one message to the user's own devices has no other reader, so it is reported as
        // read together with its delivery.
        if (!upload->attributes.groupChat && upload->toUserOwnDevices()) {
            MessageStatusV2 status;
            status.senderHash = upload->destination.senderHash;
            status.senderMessageId = senderMessageId;
            status.status = CoreApi::MessageDeliveryStatus::Read;
            emit callbackMessageStatusesReceivedNotify({status});
        }
        // A text leaves its queue through these two calls, a file's message with all its entries
        // through removeUpload.
        messagesQueue_->erase(upload);
        messagesQueue_->dequeue(upload);
        removeUpload(senderMessageId);
        reencryptedForMissingBlock_.remove(senderMessageId);
        emit callbackUploadingComplete(qulonglong(senderMessageId), created);
        // Comes after the message has left its queue. Before that, requestSendMessage would find
        // it still queued with another MIME type and hold the preview edit as a change.
        for (auto it = previewRequests_.begin(); it != previewRequests_.end(); ++it) {
            if (it.value()->attributes.senderMessageId != senderMessageId) {
                continue;
            }
            const std::shared_ptr<PendingUpload> pending = it.value();
            pending->serverMessageId = serverMessageId;
            if (!pending->attributes.previewData.isEmpty()) {
                // The entry goes first, and the loop ends right after: the edit runs through
                // previewRequests_ again in requestSendMessage, so the iterator must not be used
                // afterwards.
                previewRequests_.erase(it);
                sendPreviewAsEdit(pending);
            }
            break;
        }
        fetchUploads();
        return;
    }
    case Rr::NetworkError:
        holdQueuesAndStartRetryTimer();
        fetchUploads();
        return;
    case Rr::AuthorizationError:
        renewSmapiToken();
        holdQueuesAndStartRetryTimer();
        fetchUploads();
        return;
    // Not counted as a failed attempt; processCertsMismatch takes the message over from here.
    case Rr::CertsMismatch:
        processCertsMismatch(upload);
        return;
    default:
        break;
    }
    // This is the counter the prepare requests use as well, so the failures add up: two there and
    // three here make five, and the message is given up.
    upload->sendAttempts += 1;
    if (upload->sendAttempts > kMaxSendAttempts) {
        messagesQueue_->erase(upload);
        messagesQueue_->dequeue(upload);
        removeUpload(senderMessageId);
        emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), CannotSend, QByteArray());
    } else {
        holdQueuesAndStartRetryTimer();
    }
    fetchUploads();
}

// Writes the message as one stream: a mask of the fields present, then those fields in a fixed
// order. A reader can tell them apart by the mask alone, so a new field needs a bit of its own and
// the order here must stay. A message with just a MIME type and data has two bits set and two
// fields after the mask.
void MessageSendReceiveHttpApi::createInlineMessage(const std::shared_ptr<PendingUpload>& upload) {
    using D = DownloadedMessage;
    const MessageUploadAttributes& a = upload->attributes;
    const QByteArray& sender = upload->destination.senderHash;
    const QList<QByteArray>& receivers = upload->destination.receivers;
    quint16 mask = 0;
    if (!a.fileName.isEmpty()) mask |= D::FileNameItem;
    if (!a.mimeType.isEmpty()) mask |= D::MimeTypeItem;
    if (!sender.isEmpty()) mask |= D::SenderHashItem;
    if (!a.thumbnail.isEmpty()) mask |= D::ThumbnailItem;
    if (!a.data.isEmpty()) mask |= D::DataItem;
    if (!receivers.isEmpty()) mask |= D::ReceiversItem;
    if (a.attributes != 0) mask |= D::AttributesItem;
    if (a.chatIdOnServer != 0) mask |= D::ChatIdOnServerItem;
    if (a.senderMessageId != 0) mask |= D::SenderMessageIdItem;
    if (!a.previewId.isEmpty()) mask |= D::PreviewItem;

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version is pinned because QDataStream's format can differ between versions; the reading
    // side must use the same one.
    out.setVersion(QDataStream::Qt_5_4);
    out << qint16(mask);
    if (mask & D::FileNameItem) out << a.fileName;
    if (mask & D::MimeTypeItem) out << a.mimeType;
    if (mask & D::SenderHashItem) out << sender;
    if (mask & D::ThumbnailItem) out << a.thumbnail;
    if (mask & D::DataItem) out << a.data;
    if (mask & D::ReceiversItem) out << receivers;
    if (mask & D::AttributesItem) out << a.attributes;
    if (mask & D::ChatIdOnServerItem) out << a.chatIdOnServer;
    if (mask & D::SenderMessageIdItem) out << a.senderMessageId;
    // One bit stands for two fields here: a reader that finds it set has to take both the id and
    // the data.
    if (mask & D::PreviewItem) out << a.previewId << a.previewData;
    upload->inlineData = bytes;
}

// Posts the message without encryption, as its inline stream. It is not entered in
// awaitingAnswer_, so it holds its queue until the answer comes.
void MessageSendReceiveHttpApi::sendChatNonSecretMessage(
    const std::shared_ptr<PendingUpload>& upload) {
    createInlineMessage(upload);
    QList<QByteArray> own = cachedOwnCertificates();
    // The account's current certificate is added to the cached ones, so the file info is built
    // with this one among the own certificates too.
    if (accountModel_) {
        own << accountModel_->certificate();
    }
    inFlight_.insert(upload->attributes.senderMessageId);
    ++postsInFlight_;
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::sendNonSecretMessage,
                upload->attributes.senderMessageId, upload->getFileInfo(own), upload->inlineData);
}

// Sends the text a second time as an edit of the message the server now knows, with the preview in
// its attributes. It goes through requestSendMessage, so it waits its turn like any other change.
void MessageSendReceiveHttpApi::sendPreviewAsEdit(const std::shared_ptr<PendingUpload>& upload) {
    MessageUploadAttributes attributes = upload->attributes;
    attributes.mimeType = QByteArray(kTextWithPreview);
    attributes.editMessageId = upload->serverMessageId;
    MessageDestinationInfo destination = upload->destination;
    // The receivers were notified of the message itself already; the preview should not notify
    // them again.
    destination.noPush = true;
    requestSendMessage(attributes, destination, false);
}

// Gives a message up after a failed step and tells the sender why. Returns false when the message
// is no longer queued; no signal is emitted then.
bool MessageSendReceiveHttpApi::uploadError(qint64 senderMessageId, Result result) {
    inFlight_.remove(senderMessageId);
    const std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId);
    if (!upload) {
        return false;
    }
    if (isContent(upload)) {
        removeUpload(senderMessageId);
    } else {
        messagesQueue_->dequeue(upload);
        messagesQueue_->erase(upload);
    }
    reencryptedForMissingBlock_.remove(senderMessageId);
    // A message that ends here gets no answer to a post whose commit could take the waiting writes
    // along, so they run now.
    runLaterWrites();
    // Emitted after the message has left its queue: a slot that sends the same text again at once
    // would otherwise find it queued and have its send dropped as a repeat.
    emit callbackErrorOccurred(Upload, qulonglong(senderMessageId), result, QByteArray());
    fetchUploads();
    return true;
}

// Takes all files of the message out of filesQueue_, with their rows. Texts are not touched, so a
// caller that may have one has to remove it from messagesQueue_ itself.
void MessageSendReceiveHttpApi::removeUpload(qint64 senderMessageId) {
    if (!filesQueue_) {
        return;
    }
    for (const auto& upload : filesQueue_->getUploads(senderMessageId)) {
        filesQueue_->erase(upload);
        filesQueue_->dequeue(upload);
    }
}

// Runs a write at once when no message is on its way, and otherwise keeps it for the next commit.
// The write may thus run after the caller has returned, so it must own whatever it uses.
void MessageSendReceiveHttpApi::writeWithNextCommit(std::function<void()> write) {
    // A message on its way ends in an answer to its post, whose handler commits.
    if (postsInFlight_ == 0 && (!messagesQueue_ || !messagesQueue_->isFetchingUpload())) {
        write();
        return;
    }
    laterWrites_.append(std::move(write));
}

void MessageSendReceiveHttpApi::runLaterWrites() {
    // The list is moved out first, so that a write which puts off another one can append to
    // laterWrites_ without disturbing this loop. The clear leaves the moved-from list in a known
    // state. The writes run in the order they came.
    const QList<std::function<void()>> writes = std::move(laterWrites_);
    laterWrites_.clear();
    for (const auto& write : writes) {
        write();
    }
}

void MessageSendReceiveHttpApi::setServiceUnreachableLimit(int milliseconds) {
    serviceUnreachableLimitMs_ = milliseconds;
}

// Measures how long the service has been unreachable, from the first network error on. Any other
// outcome, even a refusal, proves that it was reached and stops the clock. With a limit of 60000,
// errors at 0, 20 and 65 seconds bring the reset at the third.
void MessageSendReceiveHttpApi::noteServiceOutcome(MessageServiceRequestResult result) {
    if (result != MessageServiceRequestResult::NetworkError) {
        serviceUnreachableSince_.invalidate();
        return;
    }
    if (!serviceUnreachableSince_.isValid()) {
        serviceUnreachableSince_.start();
        return;
    }
    // While offline the clock runs on, but the front end is not asked: the missing connection
    // explains the errors well enough.
    if (serviceUnreachableSince_.elapsed() < serviceUnreachableLimitMs_ || !online_ ||
        !frontendConnection_) {
        return;
    }
    // The service may have moved while the front end kept its session: the settings that name
    // it are dropped and a new session brings the current ones.
    qCWarning(lcMessagesApi).noquote()
        << objectName() << "message service unreachable for"
        << serviceUnreachableSince_.elapsed() << "ms: asking the front end for fresh settings";
    // Started again, so that errors right after this one do not drop the new session too; a full
    // limit has to pass first.
    serviceUnreachableSince_.start();
    // The settings are cleared before the disconnect, so that the next session starts without the
    // old ones.
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::setCachedClientSettings,
                QMap<QString, QString>(), qulonglong(0));
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::disconnectFromHost);
}

// Holds both queues, since their messages go through the same service. Without a timer nothing is
// held, because nothing would then end the hold.
void MessageSendReceiveHttpApi::holdQueuesAndStartRetryTimer() {
    if (!retryTimer_) {
        return;
    }
    filesQueue_->setWaitingForRetry(true);
    messagesQueue_->setWaitingForRetry(true);
    startRetryTimer();
}

// The hold is the base plus a random part below one base, so that many clients do not come back at
// the same moment after an outage. With a base of 5000 and r at half its range the hold is 7500
// ms. The 64-bit numbers keep the product from overflowing.
void MessageSendReceiveHttpApi::startRetryTimer() {
    if (!retryTimer_) {
        return;
    }
    const quint64 r = QRandomGenerator::global()->generate();
    const quint64 base = quint64(retryHoldBaseMs_);
    retryTimer_->setInterval(int(base + (r * base >> 32)));
    // Starting a timer that already runs begins its interval anew, so a further failure moves the
    // retry back.
    retryTimer_->start();
}

// Stops a file's upload; a message that is not in filesQueue_ is left as it is. Where the Stopped
// signal comes from depends on how far the upload has got.
void MessageSendReceiveHttpApi::requestStopUploadOperation(quint64 senderMessageId) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "requestStopUploadOperation";
    const qint64 id = qint64(senderMessageId);
    if (!filesQueue_) {
        fetchUploads();
        emit callbackErrorOccurred(Upload, senderMessageId, Stopped, QByteArray());
        return;
    }
    const std::shared_ptr<PendingUpload> upload = filesQueue_->getUpload(id);
    if (upload && upload->state != 2) {
        // While the content goes up, the client still works on the file, so it is asked to stop
        // and the message stays queued. onSendFileResult reports Stopped and removes it, even if
        // the last bytes got through.
        if (upload->state == 3) {
            postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::stopFileUpload,
                        id);
        } else {
            // Only this message stops; a split of it that is running ends in onSplitFileResult.
            emit callbackErrorOccurred(Upload, senderMessageId, Stopped, QByteArray());
            removeUpload(id);
        }
        // Set for the removed upload as well: a split under way still holds the object, and
        // onSplitFileResult tells by this state that nothing of it may stay. It also makes a
        // second stop do nothing.
        upload->state = 2;
    }
    fetchUploads();
}

}  // namespace ApiV2
}  // namespace CoreApi
