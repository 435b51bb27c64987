#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <memory>

typedef struct x509_st X509;
class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// Who receives an outgoing message.
struct MessageDestinationInfo {
    // The user's own login hash.
    QByteArray senderHash;
    // Handed unchanged to the message service client.
    qint64 auxId = 0;
    // Certificates of the user's own devices that get a wrapped key in the public header.
    QList<std::shared_ptr<X509>> ownCertificates;
    // Login hashes of the recipients.
    QList<QByteArray> receivers;
    // SHA-256 of the message's public header, 32 bytes once the header is made.
    QByteArray publicHeaderHash;
    // When not 0 the message goes only to that one of the user's own devices.
    qint64 targetDeviceId = 0;
    // The server sends no push for this message.
    bool noPush = false;
    // Login hashes of mentioned users; kept by the upload, not in the stream form.
    QList<QByteArray> mentions;
};

// Version 2: senderHash, receivers, an empty certificate list, targetDeviceId, publicHeaderHash,
// an empty device list, noPush. auxId, ownCertificates and mentions are not written.
QDataStream& operator<<(QDataStream& stream, const MessageDestinationInfo& destination);
QDataStream& operator>>(QDataStream& stream, MessageDestinationInfo& destination);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDestinationInfo)
