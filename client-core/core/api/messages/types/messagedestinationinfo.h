#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <memory>

typedef struct x509_st X509;

namespace CoreApi {
namespace ApiV2 {

// Who receives an outgoing message.
struct MessageDestinationInfo {
    // The user's own login hash.
    QByteArray senderHash;
    // Certificates of the user's own devices that get a wrapped key in the public header.
    QList<std::shared_ptr<X509>> ownCertificates;
    // Login hashes of the recipients.
    QList<QByteArray> receivers;
    // SHA-256 of the message's public header, 32 bytes once the header is made.
    QByteArray publicHeaderHash;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDestinationInfo)
