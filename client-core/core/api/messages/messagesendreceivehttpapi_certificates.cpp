// Recipient certificates of outgoing messages: the per-chat cache, requests for a peer's or a
// group's devices, the own devices, and the refresh after a certificate mismatch.
#include <openssl/x509.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/cityhash.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"

// Decides which certificates an outgoing message is encrypted for and gets them when they are not
// at hand. An upload enters at chooseUploadCertificates, which uses a fresh cache entry or the own
// devices alone, or else goes on to getUploadEncryptionCerts. Uploads that need the same login or
// group share one request: their ids wait under that key, and the answer runs through processCerts
// to applyCerts, which starts the encryption or fails the upload. After a certificate mismatch,
// processCertsMismatch takes the new set on the service client's thread and onNewCertsTaken has
// the upload encrypted again, at most once.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
const char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
// findResult of a certificate answer: the set is unchanged for the known hash.
constexpr int kCertsUnchanged = 1;

// These codes count as a request that never got through: processCerts asks again after them where
// any other error fails the upload.
constexpr quint64 kCancelled = 0x4000001000000004ull;
constexpr quint64 kTimedOut = 0x4000001000000007ull;
constexpr quint64 kNotOnline = 0x4000001000000011ull;

// Lets an error report compare certificate lists without carrying the certificates. The hashes are
// decimal, and an empty list gives an empty string.
QString hashesText(const QList<QByteArray>& certificates) {
    QString text;
    for (const QByteArray& certificate : certificates) {
        text += QString::number(city::CityHash64(certificate.constData(), size_t(certificate.size()))) +
                QStringLiteral("; ");
    }
    return text;
}

// The bytes 0x0a and 0xff become "0a:ff". Where char is signed, the cast to quint8 keeps 0xff at
// 255 instead of letting it widen to a negative number.
QString hexBytes(const QByteArray& bytes) {
    QStringList parts;
    for (const char c : bytes) {
        parts << QString::number(quint8(c), 16).rightJustified(2, QLatin1Char('0'));
    }
    return parts.join(QLatin1Char(':'));
}

}  // namespace

MessageSendReceiverApiInterface::Result MessageSendReceiveHttpApi::getResultFromCertResult(
    quint64 code) {
    if (code == 0) {
        return Success;
    }
    if (code == kCancelled || code == kTimedOut || code == kNotOnline) {
        return RequestNotDelivered;
    }
    return CertificatesFailed;
}

// Looks for this very upload object and not just its message id, because uploads of one message
// may stand in either queue under the same id. Returns null when neither queue holds it, which
// callers must check.
QueueManager* MessageSendReceiveHttpApi::queueOf(const std::shared_ptr<PendingUpload>& upload) const {
    const qint64 id = upload->attributes.senderMessageId;
    if (messagesQueue_ && messagesQueue_->getUploads(id).contains(upload)) {
        return messagesQueue_.get();
    }
    if (filesQueue_ && filesQueue_->getUploads(id).contains(upload)) {
        return filesQueue_.get();
    }
    return nullptr;
}

void MessageSendReceiveHttpApi::chooseUploadCertificates(
    const std::shared_ptr<PendingUpload>& upload) {
    // The current device's certificate comes with every own-certificate answer, and the server
    // may list it too: each device gets one wrapped key.
    QList<X509Ptr> own;
    QSet<QByteArray> seen;
    // Keeps the first certificate of each subject key id. One without a key id cannot be compared
    // and is kept each time: the ids A, B, A and two empty ones leave A, B and both certificates
    // without an id.
    for (const X509Ptr& certificate : ownCertificates_) {
        const QByteArray keyId = getX509SubjectKeyId(certificate.get());
        if (keyId.isEmpty() || !seen.contains(keyId)) {
            seen.insert(keyId);
            own << certificate;
        }
    }
    upload->destination.ownCertificates = own;
    // A group upload never takes the own-devices way, whatever toUserOwnDevices() says: it needs
    // the group's certificates.
    const bool ownOnly = !upload->attributes.groupChat && upload->toUserOwnDevices();
    if (!ownOnly && !upload->certificatesInfo.isValid() && certificatesStorage_) {
        // This is a reference, so the reset below empties the upload's own entry, and the upload
        // then goes on to ask the server.
        CachedCertificatesInfo& info = upload->certificatesInfo;
        info = certificatesStorage_->getCachedCertificatesInfoByChatId(upload->attributes.chatId);
        info.setCertificates(info.knownCertificates);
        // The entry under chat id 0 holds the own devices' certificates. Inside this block its
        // name hides the outer list.
        const CachedCertificatesInfo own = certificatesStorage_->getCachedCertificatesInfoByChatId(0);
        const FileInfo fileInfo = upload->getFileInfo(own.knownCertificates);
        // An entry serves for 24 hours: one stamped at 10:00 is still used at 10:00 the next day
        // and is dropped after that.
        const bool fresh =
            info.timeStamp + kDayMs >= QDateTime::currentMSecsSinceEpoch();
        if (!info.isValid() || !fresh || fileInfo.certificateListHash == 0) {
            info.reset();
        }
    }
    // Also true for an upload that came with a valid set, for instance from
    // shareCertificatesWithinMessage. Such a set is used without the age check above.
    if (upload->certificatesInfo.isValid()) {
        encryptUpload(upload);
        return;
    }
    if (ownOnly) {
        upload->certificatesInfo.reset();
        // The returned bool cannot decide here, as false also stands for "no device named", which
        // is no error. Looking the upload up again tells the two cases apart.
        loadCertForSpecificOwnDevice(upload);
        if (!findUpload(upload->attributes.senderMessageId)) {
            // The named device had no certificate: the upload failed there.
            return;
        }
        if (ownCertificates_.isEmpty()) {
            uploadError(upload->attributes.senderMessageId, NoOwnCertificates);
            return;
        }
        encryptUpload(upload);
        return;
    }
    getUploadEncryptionCerts(upload);
}

// Only sends the requests; the encryption starts later, from the two result callbacks. An upload
// that finds the connection offline goes back to its queue without a request.
void MessageSendReceiveHttpApi::getUploadEncryptionCerts(
    const std::shared_ptr<PendingUpload>& upload) {
    const qint64 id = upload->attributes.senderMessageId;
    if (!online_) {
        // Asked again from the head of its queue once online.
        if (QueueManager* queue = queueOf(upload)) {
            queue->returnUpload(upload);
        }
        return;
    }
    if (upload->attributes.groupChat) {
        const qint64 group = upload->attributes.chatIdOnServer;
        // Must be read before operator[] below creates the entry, or it would always be true and
        // no request would go out. The first upload to wait sends the request; later ones only
        // join its answer.
        const bool pending = groupCertWaiters_.contains(group);
        groupCertWaiters_[group].push_back(id);
        if (!pending) {
            const quint64 opaque = getUniqueOpaque();
            groupCertRequests_.insert(opaque, qMakePair(group, id));
            postMemCall(frontendConnection_.get(),
                        &FrontendConnectionInterface::sendGetGroupEncryptionCertsV4, opaque, group,
                        upload->certificatesInfo.knownCertsHash);
        }
        return;
    }
    if (upload->destination.receivers.isEmpty()) {
        uploadError(id, CannotSend);
        return;
    }
    // Every receiver's devices: a message encrypted for one of them alone is lost to the others.
    QList<QByteArray> logins;
    for (const QByteArray& login : upload->destination.receivers) {
        if (!logins.contains(login)) {
            logins << login;
        }
    }
    // Receivers A, B, A make two logins, so this upload needs two answers before it can go on. An
    // upload with a single login gets no entry, which is how processCerts knows to apply its
    // answer at once.
    if (logins.size() > 1) {
        gatheredCerts_[id] = GatheredCerts{int(logins.size()), 0, {}};
    }
    for (const QByteArray& login : logins) {
        // Requests are shared per login: if one for A is already under way, an upload to A and B
        // sends only the request for B and still waits for both answers.
        const bool pending = singleCertWaiters_.contains(login);
        singleCertWaiters_[login].push_back(id);
        if (!pending) {
            const quint64 opaque = getUniqueOpaque();
            certRequestLogins_.insert(opaque, login);
            // The known hash is that of the whole set: one login's list never matches it.
            const quint64 known = logins.size() > 1 ? 0 : upload->certificatesInfo.knownCertsHash;
            postMemCall(frontendConnection_.get(),
                        &FrontendConnectionInterface::sendGetEncryptionCertsV4, opaque, login, known);
        }
    }
}

// take() forgets the request, so a second answer with the same opaque finds no login and is
// ignored. The waiting list is removed before it is processed, so an upload that asks again starts
// a new request instead of joining the one just answered.
void MessageSendReceiveHttpApi::onCallbackEncryptionCertsV4Result(
    qulonglong opaqueData, qulonglong result, const QList<QByteArray>& certificates,
    int findResult) {
    const QByteArray login = certRequestLogins_.take(opaqueData);
    if (login.isEmpty()) {
        return;
    }
    const std::vector<qint64> waiting = singleCertWaiters_.take(login);
    if (!waiting.empty()) {
        processCerts(waiting, result, findResult, certificates);
    }
}

void MessageSendReceiveHttpApi::onCallbackGetGroupEncryptionCertsV4Result(
    qulonglong opaqueData, qulonglong result, qlonglong /*groupId*/,
    const QList<QByteArray>& certificates, int findResult) {
    const auto request = groupCertRequests_.constFind(opaqueData);
    if (request == groupCertRequests_.constEnd()) {
        return;
    }
    // Both values are copied out first, because the erase below invalidates the iterator.
    const qint64 group = request->first;
    const qint64 requester = request->second;
    groupCertRequests_.erase(request);
    const std::vector<qint64> waiting = groupCertWaiters_.take(group);
    if (!waiting.empty()) {
        processCerts(waiting, result, findResult, certificates);
        return;
    }
    if (messagesQueue_ && messagesQueue_->getUpload(requester)) {
        uploadError(requester, getResultFromCertResult(result));
    }
}

void MessageSendReceiveHttpApi::processCerts(const std::vector<qint64>& ids, qulonglong result,
                                             int findResult,
                                             const QList<QByteArray>& certificates) {
    // Every waiting upload gets this answer: it ends encrypted or failed, or, when the request
    // never got through (the session was lost), waits in its queue to ask again.
    bool held = false;
    for (const qint64 id : ids) {
        if (result != 0 && getResultFromCertResult(result) == RequestNotDelivered) {
            // The session went with the request: every login of the upload is asked again.
            const std::shared_ptr<PendingUpload> upload = findUpload(id);
            // An upload that is no longer in a queue cannot be asked for again. It falls through
            // to the normal handling, where applyCerts ignores an id without an upload.
            if (QueueManager* queue = upload ? queueOf(upload) : nullptr) {
                gatheredCerts_.remove(id);
                queue->returnUpload(upload);
                held = true;
                continue;
            }
        }
        const auto gathered = gatheredCerts_.find(id);
        if (gathered == gatheredCerts_.end()) {
            applyCerts(id, result, findResult, certificates);
            continue;
        }
        // An upload to several logins goes on once each login answered, with all their devices.
        GatheredCerts& so = gathered.value();
        // The first error is kept while the other answers are still awaited. If A fails and B
        // succeeds, pending goes from 2 to 1 to 0 and the upload then fails with A's code; B's
        // certificates are not used alone.
        if (result != 0 && so.result == 0) {
            so.result = result;
        }
        QList<QByteArray> answered = certificates;
        // "Unchanged" means that the list known to the upload still holds, so that list is merged
        // in place of the answer's.
        if (findResult == kCertsUnchanged) {
            const std::shared_ptr<PendingUpload> upload = findUpload(id);
            answered = upload ? upload->certificatesInfo.knownCertificates : QList<QByteArray>();
        }
        for (const QByteArray& pem : answered) {
            if (!so.certificates.contains(pem)) {
                so.certificates << pem;
            }
        }
        if (--so.pending > 0) {
            continue;
        }
        // Copied because the erase destroys the entry that "so" refers to. The merged list is then
        // passed with a findResult of 0, so that applyCerts takes it as a new set.
        const GatheredCerts all = gathered.value();
        gatheredCerts_.erase(gathered);
        applyCerts(id, all.result, 0, all.certificates);
    }
    if (held) {
        // Asked again once the session is back; paced, should the answer come at once again.
        holdQueuesAndStartRetryTimer();
    }
}

// Ends the wait of one upload. An "unchanged" answer leaves its certificatesInfo as it is and
// encrypts with that; any other good answer replaces the entry. An empty list fails the upload, as
// there would be no receiver device to encrypt for.
void MessageSendReceiveHttpApi::applyCerts(qint64 id, qulonglong result, int findResult,
                                           const QList<QByteArray>& certificates) {
    const std::shared_ptr<PendingUpload> upload = findUpload(id);
    if (!upload) {
        return;
    }
    if (result != 0) {
        uploadError(id, getResultFromCertResult(result));
        return;
    }
    if (findResult != kCertsUnchanged) {
        if (certificates.isEmpty()) {
            uploadError(id, CertificatesFailed);
            return;
        }
        CachedCertificatesInfo& info = upload->certificatesInfo;
        // Whatever was made for the former set goes with it: an old key, aad or encoded header
        // must not be combined with the new list. certsUpdateNeeded then makes
        // writeBackCertificates store the entry.
        info.chatId = -1;
        info.key.clear();
        info.aad.clear();
        info.encodedPublicHeader.clear();
        info.timeStamp = 0;
        info.setCertificates(certificates);
        info.certsUpdateNeeded = true;
        for (const QByteArray& pem : certificates) {
            // Parsed for the log only. A certificate that cannot be parsed is missing from the
            // output but stays in the set.
            if (const X509Ptr x509 = makeSharedX509(pem)) {
                qCDebug(lcMessagesApi).noquote()
                    << objectName() << "processCerts" << " Cert Number:"
                    << getX509SerialNumber(x509.get())
                    << "Cert subjectKeyId:" << hexBytes(getX509SubjectKeyId(x509.get()))
                    << QString::number(city::CityHash64(pem.constData(), size_t(pem.size())), 16);
            }
        }
        qCDebug(lcMessagesApi).noquote() << objectName() << "processCerts"
                                         << " Certs XORED Hash:"
                                         << QString::number(info.knownCertsHash, 16);
    }
    // Encryption may start only from state 0; in any other state the upload is not passed on.
    if (upload->state != 0) {
        NUVARO_DCHECK(false, "Invalid uploading message state");
        return;
    }
    encryptUpload(upload);
}

// Takes in the user's own devices and then lets waiting uploads go. A failed answer changes
// nothing: the certificates held so far stay, and ready() is not emitted.
void MessageSendReceiveHttpApi::onCallbackOwnEncryptionCertsV4Result(
    qulonglong /*opaqueData*/, qulonglong result, const QList<QByteArray>& ownEncryptionCerts,
    bool hashMatches) {
    if (result != 0) {
        return;
    }
    // When the hash matches, the held certificates stay and the loop below only adds missing ones,
    // so an empty answer loses nothing.
    if (!hashMatches) {
        ownCertificates_.clear();
    }
    // Each certificate once: the list usually names this device too, and in the set-hash a
    // certificate listed twice would cancel itself out.
    QList<QByteArray> all;
    QList<QByteArray> received = ownEncryptionCerts;
    if (accountModel_) {
        received << accountModel_->certificate();
    }
    for (const QByteArray& pem : received) {
        if (!all.contains(pem)) {
            all << pem;
        }
    }
    // Covers the whole list, including this device's certificate and any entries that the loop
    // below skips for not being PEM.
    const quint64 hash = CachedCertificatesInfo::calcCertificatesHash(all);
    for (const QByteArray& pem : all) {
        if (!pem.startsWith(kPemBegin)) {
            continue;
        }
        const X509Ptr x509 = makeSharedX509(pem);
        // X509_cmp returns 0 for equal certificates. Parsed certificates are compared, so one
        // whose PEM text differs only in its line breaks is not added twice.
        const bool known =
            x509 && std::any_of(ownCertificates_.cbegin(), ownCertificates_.cend(),
                                [&x509](const X509Ptr& own) {
                                    return own && X509_cmp(own.get(), x509.get()) == 0;
                                });
        if (x509 && !known) {
            ownCertificates_.append(x509);
        }
    }
    // The test for an empty answer matters: its hash covers this device's certificate alone, so
    // with further devices it would differ from the stored hash and wipe the cache for no reason.
    if (certificatesStorage_ && certificatesStorage_->getOwnCertificatesKnownHash() != hash &&
        !ownEncryptionCerts.isEmpty()) {
        // Every cached chat entry was made without the changed devices.
        certificatesStorage_->clearAllOutCache();
        certificatesStorage_->updateOwnCertificatesInfo(hash, all);
    }
    if (decryptorTask_) {
        decryptorTask_->setECKeys(getECKeys());
    }
    ownCertificatesLoaded_ = true;
    // ready() is emitted on every successful answer while the service client is ready, not only on
    // the first, so whoever receives it must cope with repeats.
    if (serviceClientReady_) {
        emit ready();
        fetchUploads();
    }
}

// The first match wins, and null means that no certificate belongs to the device.
MessageSendReceiveHttpApi::X509Ptr MessageSendReceiveHttpApi::getX509certificateByDeviceId(
    const QList<X509Ptr>& certificates, quint64 deviceId) {
    for (const X509Ptr& certificate : certificates) {
        if (certificate && getDeviceIdFromX509(certificate.get()) == deviceId) {
            return certificate;
        }
    }
    return nullptr;
}

// Narrows the upload's list to the named device, so that the message is encrypted for it alone.
// destination.ownCertificates must be filled before, as chooseUploadCertificates does. A target id
// of 0 names no device and leaves the list whole.
bool MessageSendReceiveHttpApi::loadCertForSpecificOwnDevice(
    const std::shared_ptr<PendingUpload>& upload) {
    if (upload->destination.targetDeviceId == 0) {
        return false;
    }
    const X509Ptr certificate = getX509certificateByDeviceId(
        upload->destination.ownCertificates, quint64(upload->destination.targetDeviceId));
    if (!certificate) {
        uploadError(upload->attributes.senderMessageId, OwnDeviceCertificateMissing);
        return false;
    }
    upload->destination.ownCertificates = {certificate};
    return true;
}

// Hands the set chosen for one upload to the file uploads of the same message, which then need no
// request of their own. Uploads that already have a valid set keep it.
void MessageSendReceiveHttpApi::shareCertificatesWithinMessage(
    const std::shared_ptr<PendingUpload>& upload) {
    // Set before the copies below are made, so that they carry the mark as well.
    if (!upload->attributes.groupChat && upload->toUserOwnDevices()) {
        upload->certificatesInfo.ownDevicesOnly = true;
    }
    if (!filesQueue_) {
        return;
    }
    for (const std::shared_ptr<PendingUpload>& other :
         filesQueue_->getUploads(upload->attributes.senderMessageId)) {
        if (other != upload && !other->certificatesInfo.isValid()) {
            other->certificatesInfo = upload->certificatesInfo;
            other->markCertsUpdateNeeded();
        }
    }
}

// The flag is cleared even without a storage, so further calls do nothing until a new set raises
// it again.
void MessageSendReceiveHttpApi::writeBackCertificates(const std::shared_ptr<PendingUpload>& upload) {
    if (upload->certificatesInfo.certsUpdateNeeded && certificatesStorage_) {
        certificatesStorage_->updateChatCertificatesInfo(upload->certificatesInfo);
    }
    upload->certificatesInfo.certsUpdateNeeded = false;
}

void MessageSendReceiveHttpApi::processCertsMismatch(const std::shared_ptr<PendingUpload>& upload) {
    const qint64 id = upload->attributes.senderMessageId;
    // Until its new header is made on the encryptor's thread (onReencryptFinished), the upload
    // is under way: a fetch meanwhile would send it from this thread while that one writes it.
    inFlight_.insert(id);
    const std::shared_ptr<MessageServiceClientInterface> client = messageServiceClient_;
    if (!client) {
        onNewCertsTaken(id, false, {});
        return;
    }
    // The client keeps the certificates on its own thread: they are taken there.
    QPointer<QObject> self(this);
    // The lambda shares ownership of the client, which therefore lives until the call is done. It
    // does not keep this object alive, hence the weak pointer and postWeak for the way back.
    postCall(client.get(), [client, id, self]() {
        QList<QByteArray> certificates;
        const bool taken = client->takeNewCertsBySenderMessageId(id, certificates);
        postWeak(self, [self, id, taken, certificates]() {
            static_cast<MessageSendReceiveHttpApi*>(self.data())
                ->onNewCertsTaken(id, taken, certificates);
        });
    });
}

void MessageSendReceiveHttpApi::onNewCertsTaken(qint64 senderMessageId, bool taken,
                                                const QList<QByteArray>& certificates) {
    // Looked up again by id, because the upload may have gone while the client's thread was at
    // work. Its in-flight mark is then taken back here, and fetchUploads gives other uploads their
    // turn.
    const std::shared_ptr<PendingUpload> upload = findUpload(senderMessageId);
    if (!upload) {
        inFlight_.remove(senderMessageId);
        fetchUploads();
        return;
    }
    if (!taken) {
        uploadError(senderMessageId, CannotSend);
        return;
    }
    if (certificates.isEmpty()) {
        qCCritical(lcMessagesApi).noquote() << objectName() << " CertsMismatch, but empty certs...";
        uploadError(senderMessageId, CannotSend);
        return;
    }
    // The first mismatch sets this flag further down, so a second one ends the upload and a server
    // that keeps refusing cannot cause an endless loop. The report sets the own, session, upload
    // and new hashes side by side to show where they differ.
    if (upload->certsMismatchRetried) {
        if (errorsReportsApi_) {
            QString text = QStringLiteral(
                "Repeated certificate mismatch. Server bug. Further sending attempts do not make "
                "sense. ");
            const QList<QByteArray> own =
                certificatesStorage_
                    ? certificatesStorage_->getCachedCertificatesInfoByChatId(0).knownCertificates
                    : QList<QByteArray>();
            const QByteArray session = accountModel_ ? accountModel_->certificate() : QByteArray();
            text += QStringLiteral("Certs hashes. Own: ") + hashesText(own);
            text += QStringLiteral("Session: ") + hashesText({session});
            text += QStringLiteral("Upload: ") + hashesText(upload->certificatesInfo.knownCertificates);
            text += QStringLiteral("New: ") + hashesText(certificates);
            errorsReportsApi_->reportUploadError(text, upload->attributes.senderDisplayName,
                                                 qulonglong(senderMessageId), QByteArray(),
                                                 upload->attributes.chatIdOnServer);
        }
        uploadError(senderMessageId, CannotSend);
        return;
    }
    upload->certsMismatchRetried = true;
    // The set and its trust are put in place before the task is posted, because from then on the
    // encryptor's thread works on this upload.
    upload->certificatesInfo.setCertificates(certificates);
    upload->certificatesInfo.certsUpdateNeeded = true;
    setCertificateTrust(*upload);

    // The new header and the rewritten blocks are made on the encryptor's thread.
    const std::shared_ptr<MessageEncryptorTask> task = encryptorTask_;
    QPointer<QObject> self(this);
    postCall(task.get(), [task, upload, self, senderMessageId]() {
        // The file blocks are rewritten only once the new header exists. A failure is posted back
        // rather than handled here, since this lambda runs on the encryptor's thread.
        if (task->prepareNewPublicHeader(upload)) {
            task->reencryptFileBlocks(upload);
            return;
        }
        postWeak(self, [self, senderMessageId]() {
            static_cast<MessageSendReceiveHttpApi*>(self.data())
                ->uploadError(senderMessageId, CannotSend);
        });
    });
}

}  // namespace ApiV2
}  // namespace CoreApi
