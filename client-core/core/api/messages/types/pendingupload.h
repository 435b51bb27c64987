#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/api/messages/types/messagedestinationinfo.h"
#include "core/api/messages/types/messagesize.h"
#include "core/api/messages/types/messageuploadattributes.h"

namespace CoreApi {
namespace ApiV2 {

// One outgoing message; always held by std::shared_ptr, since the queues, the transfer layer and
// the encryption task share one instance.
struct PendingUpload {
    // The user's own devices are the only recipients: not a group, and the one receiver is the
    // sender's own login hash.
    bool toUserOwnDevices() const;
    // The certificates cache must take this upload's certificates once the server accepts it,
    // unless the message goes only to the user's own devices.
    void markCertsUpdateNeeded();

    MessageSize size;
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
    // SHA-256 of data block "2" as written (IV, ciphertext, tag); empty without file content.
    QByteArray fileHash;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::PendingUpload>)
