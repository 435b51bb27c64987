#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/api/messages/types/messagedestinationinfo.h"
#include "core/api/messages/types/messagesize.h"
#include "core/api/messages/types/messageuploadattributes.h"

class QFile;

namespace CoreApi {
namespace ApiV2 {

struct FileInfo;

// One outgoing message; always held by std::shared_ptr, since the queues, the transfer layer and
// the encryption task share one instance.
struct PendingUpload {
    // Version of the byte form written by toByteArray.
    static constexpr qint8 kByteFormVersion = 6;

    // A new upload of the given message; its blocks go to uploadsRoot/<senderMessageId>/<file>.
    static std::shared_ptr<PendingUpload> fromAttributes(const MessageUploadAttributes& attributes,
                                                         const MessageDestinationInfo& destination,
                                                         const QString& uploadsRoot,
                                                         int fileNumber);
    // Rebuilt from its byte form (any version up to the current one) with id = rowId. Damaged
    // or short bytes leave the fields from the first unreadable one at their defaults.
    static std::shared_ptr<PendingUpload> fromByteArray(qint64 rowId, const QByteArray& bytes);
    QByteArray toByteArray() const;

    // What the message service client is given for this upload; ownCertificates are the PEM
    // certificates of the user's own devices.
    FileInfo getFileInfo(const QList<QByteArray>& ownCertificates) const;

    // The user's own devices are the only recipients: not a group, and the one receiver is the
    // sender's own login hash.
    bool toUserOwnDevices() const;
    // The certificates cache must take this upload's certificates once the server accepts it,
    // unless the message goes only to the user's own devices.
    void markCertsUpdateNeeded();

    MessageSize size;
    // Total bytes of all files of the message (an image with its resizes); 0 for one file.
    qint64 totalSize = 0;
    // Bytes of the message's files uploaded before this one.
    qint64 uploadedBefore = 0;
    quint16 sendAttempts = 0;
    quint16 reuploadAttempts = 0;
    // Row of the persisted queue; 0 until saved.
    qint64 id = 0;
    // Container path of the attached file; empty for text and service messages.
    QString sourcePath;
    // Sixteen '0' characters XORed with the tag of every block written.
    QByteArray blocksMac;
    // Local directory holding the block files "0", "1" and "2".
    QString blockDir;
    MessageUploadAttributes attributes;
    MessageDestinationInfo destination;
    // 0 new, 1 ready to send, 2 stopped, 3 file upload prepared.
    qint32 state = 0;
    // Recipient certificates and the key material of the public header made for them.
    CachedCertificatesInfo certificatesInfo;
    qint64 uploadedBytes = 0;
    // SHA-256 of data block "2" as written (IV, ciphertext, tag); empty without file content.
    QByteArray fileHash;
    // Data block "2" while it is being sent; the queue closes it when the upload leaves.
    std::shared_ptr<QFile> uploadFile;
    QByteArray uploadUrl;
    // Non-empty once the file content is on the server.
    QByteArray downloadUrl;
    QByteArray fileId;
    // Body of an inline message, built before sending.
    QByteArray inlineData;
    bool certsMismatchRetried = false;
    // A device is given the message's key only when its certificate chains to this root
    // (PEM), through the front end's intermediate (DER, may be empty), and names the login it
    // is used for. Set by the transfer component before every header it has made; not in the
    // byte form. An empty root checks nothing.
    QByteArray trustedRootPem;
    QByteArray trustedIntermediateDer;
    // The service's time the certificates are checked at; invalid: this machine's clock.
    QDateTime trustedAt;
    qint64 editMessageId = 0;
    qint64 serverMessageId = 0;
    // Sent in the order it was requested.
    bool inOrder = false;
    QList<QByteArray> mentions;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::PendingUpload>)
