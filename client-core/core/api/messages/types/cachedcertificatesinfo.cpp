#include "cachedcertificatesinfo.h"

#include "core/utils/cityhash.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

// A header has a 16-bit word (bit 15: a key section follows; low 15 bits: n, the number of
// recipient entries), n key ids of 20 bytes, and, with the key section, a one-byte length L,
// L bytes of ephemeral key, a one-byte length W and exactly n wrapped keys of W bytes.
bool isPublicHeaderWellFormed(const QByteArray& header) {
    constexpr int kMaxEntries = 3000;
    constexpr int kKeyIdSize = 20;
    if (header.size() <= 1) {
        return false;
    }
    const quint16 word = static_cast<quint16>((static_cast<quint8>(header.at(0)) << 8) |
                                              static_cast<quint8>(header.at(1)));
    const qint64 entries = word & 0x7FFF;
    if (entries >= kMaxEntries) {
        return false;
    }
    if ((word & 0x8000) == 0) {
        return true;
    }
    qint64 position = 2 + entries * kKeyIdSize;
    const qint64 size = header.size();
    // Every part of the key section must be there; a header cut short is not valid.
    if (position >= size) {
        return false;
    }
    const qint64 ephemeralKeySize = static_cast<quint8>(header.at(static_cast<int>(position)));
    position += 1 + ephemeralKeySize;
    if (position >= size) {
        return false;
    }
    const qint64 wrappedKeySize = static_cast<quint8>(header.at(static_cast<int>(position)));
    position += 1;
    return size - position == entries * wrappedKeySize;
}

}  // namespace

bool CachedCertificatesInfo::isValid() const {
    if (!ownDevicesOnly) {
        const bool anyDevice = !devicesInfo.deviceIds.isEmpty() ||
                               !devicesInfo.peerDeviceIds.isEmpty() ||
                               !devicesInfo.memberDeviceIds.isEmpty();
        if (chatId <= 0 || knownCertificates.isEmpty() || encodedPublicHeader.isEmpty() ||
            aad.size() != 16 || key.size() != 32 || !anyDevice || timeStamp == 0) {
            return false;
        }
    }
    return isPublicHeaderWellFormed(encodedPublicHeader);
}

void CachedCertificatesInfo::setCertificates(const QList<QByteArray>& certificates) {
    knownCertificates = certificates;
    knownCertsHash = calcCertificatesHash(certificates);
}

void CachedCertificatesInfo::reset() {
    chatId = -1;
    key.clear();
    aad.clear();
    encodedPublicHeader.clear();
    timeStamp = 0;
    setCertificates({});
    certsUpdateNeeded = false;
}

quint64 CachedCertificatesInfo::calcCertificatesHash(const QList<QByteArray>& certificates) {
    quint64 hash = 0;
    for (const QByteArray& certificate : certificates) {
        hash ^= city::CityHash64(certificate.constData(), static_cast<size_t>(certificate.size()));
    }
    return hash;
}

}  // namespace ApiV2
}  // namespace CoreApi
