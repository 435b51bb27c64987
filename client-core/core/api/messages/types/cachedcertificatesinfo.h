#pragma once

#include "core/api/messages/types/devicesinfo.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// The recipient certificates of one chat and the key material of the public header made for
// them. The certificates cache keeps one per local chat id; chat id 0 holds the user's own
// devices' certificates.
struct CachedCertificatesInfo {
    // Whether the cached key and public header may be stored and reused.
    bool isValid() const;
    // Replaces the certificates and recomputes their set-hash.
    void setCertificates(const QList<QByteArray>& certificates);
    // XOR of the CityHash64 of each certificate's bytes: independent of the order, 0 for an
    // empty list, and a certificate present twice cancels out.
    static quint64 calcCertificatesHash(const QList<QByteArray>& certificates);
    // Back to "nothing cached"; devicesInfo and ownDevicesOnly keep their values.
    void reset();

    // -1: nothing cached.
    qint64 chatId = -1;
    // The message key, 32 bytes when valid.
    QByteArray key;
    // The additional authenticated data, 16 bytes when valid.
    QByteArray aad;
    // Milliseconds since the epoch when the public header was made; 0 when unset.
    qint64 timeStamp = 0;
    QByteArray encodedPublicHeader;
    DevicesInfo devicesInfo;
    // The cache must take this entry once the message is accepted by the server.
    bool certsUpdateNeeded = false;
    // A message to the user's own devices only: validity rests on the header alone.
    bool ownDevicesOnly = false;
    // PEM certificates the header was made for.
    QList<QByteArray> knownCertificates;
    // Set-hash of knownCertificates.
    quint64 knownCertsHash = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::CachedCertificatesInfo)
