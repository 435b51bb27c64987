// The blobs of the certificates cache: the certificate list, its older pair form, the devices
// of a public header, and the public header's own framing. The first byte picks the reader.
//
// Properties: an accepted blob written again and read again gives the same value; no list
// holds more items than the blob has bytes for (so nothing was reserved beyond them).

#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "fuzzsupport.h"

using CoreApi::LocalCachedCertificatesStorage;
using CoreApi::ApiV2::CachedCertificatesInfo;
using CoreApi::ApiV2::DevicesInfo;

namespace {

// Compares the devices before and after the round trip in case 2.
bool operator==(const DevicesInfo& a, const DevicesInfo& b) {
    return a.deviceIds == b.deviceIds && a.peerDeviceIds == b.peerDeviceIds &&
           a.memberDeviceIds == b.memberDeviceIds;
}

// Counts each member once for itself besides its devices, so that a member without devices is
// still held to the size limit. The devices seeded below give 2 + 1 + (1 + 2) + (1 + 0) = 7, which
// needs a blob of at least 28 bytes.
int deviceCount(const DevicesInfo& info) {
    int count = info.deviceIds.size() + info.peerDeviceIds.size();
    for (const auto& member : info.memberDeviceIds) {
        count += 1 + member.second.size();
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    // The remainder maps any byte to one of the four readers: 6 picks case 2, and 3 or 7 the
    // default branch.
    const uint8_t reader = input.byte() % 4;
    const QByteArray blob = input.rest();
    switch (reader) {
        case 0: {
            const QList<QByteArray> list =
                LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(blob);
            // Allows one item for four whole bytes of blob, so 11 bytes may give at most 2
            // certificates, empty ones included.
            FUZZ_CHECK(list.size() <= blob.size() / 4, "more certificates than bytes");
            const QByteArray written =
                LocalCachedCertificatesStorage::serializeKnownCertificatesV2(list);
            // Compares the values read, not the written bytes with the blob, so the input need not
            // be in the form the writer produces.
            FUZZ_CHECK(
                LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(written) == list,
                "a certificate list changed on its way round");
            // The hash is reached in two ways, through setCertificates() on the first list and
            // directly from the list read back; both must agree.
            CachedCertificatesInfo info;
            info.setCertificates(list);
            FUZZ_CHECK(
                info.knownCertsHash ==
                    CachedCertificatesInfo::calcCertificatesHash(
                        LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(written)),
                "the set-hash changed");
            break;
        }
        case 1: {
            const auto list = LocalCachedCertificatesStorage::deserializeKnownCertificates(blob);
            // The older form pairs each certificate with a number, so the limit is eight bytes an
            // item: 20 bytes may give at most 2.
            FUZZ_CHECK(list.size() <= blob.size() / 8, "more certificates than bytes");
            const QByteArray written =
                LocalCachedCertificatesStorage::serializeKnownCertificates(list);
            FUZZ_CHECK(
                LocalCachedCertificatesStorage::deserializeKnownCertificates(written) == list,
                "a certificate pair list changed on its way round");
            break;
        }
        case 2: {
            const DevicesInfo info = LocalCachedCertificatesStorage::deserializeDevicesInfo(blob);
            // The same limit of four bytes an item, applied to members and devices together.
            FUZZ_CHECK(deviceCount(info) <= blob.size() / 4, "more devices than bytes");
            const QByteArray written = LocalCachedCertificatesStorage::serializeDevicesInfo(info);
            FUZZ_CHECK(LocalCachedCertificatesStorage::deserializeDevicesInfo(written) == info,
                       "devices changed on their way round");
            break;
        }
        default: {
            // A cached header read back from the cache: its framing decides whether it is
            // reused.
            CachedCertificatesInfo info;
            // First verdict: only the flag and the header are set, so the remaining fields keep
            // their defaults.
            info.ownDevicesOnly = true;
            info.encodedPublicHeader = blob;
            const bool own = info.isValid();
            // Second verdict on the same header, now without the flag and with the other fields
            // filled in, so that the header alone can decide. Either answer is accepted as long as
            // it is the same both times.
            info.ownDevicesOnly = false;
            info.chatId = 1;
            info.timeStamp = 1;
            info.key = QByteArray(32, 'k');
            info.aad = QByteArray(16, 'a');
            info.devicesInfo.deviceIds << 1;
            info.setCertificates({QByteArray("certificate")});
            FUZZ_CHECK(info.isValid() == own, "the header's framing was judged twice apart");
            break;
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // Holds a null and an empty array besides the text. QByteArray compares those two as equal, so
    // a reader may return one for the other and still pass.
    const QList<QByteArray> certificates{QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n"),
                                         QByteArray(), QByteArray("")};
    DevicesInfo devices;
    // An id with all 64 bits set shows whether the full width survives; the second member below
    // has neither a hash nor devices.
    devices.deviceIds = {1, 0xFFFFFFFFFFFFFFFFu};
    devices.peerDeviceIds = {7};
    devices.memberDeviceIds = {{QByteArray(32, 'h'), {2, 3}}, {QByteArray(), {}}};
    // A header with two recipients and its key section: count word, key ids, ephemeral key,
    // wrapped keys.
    QByteArray header = QByteArray::fromHex("8002") + QByteArray(40, 'i');
    // Each length byte comes before its data. The sizes fit two recipients: 40 bytes of ids are 2
    // * 20 and 96 wrapped bytes are 2 * 48, which makes 205 bytes in all.
    header += char(65) + QByteArray(65, 'e') + char(48) + QByteArray(96, 'w');
    // The first byte of each seed is the reader number taken off above. It is built with a count
    // because a "\0" literal would be read as an empty string. The last seed has 60 = 3 * 20 id
    // bytes for its count of 3 and no key section after them.
    return {
        QByteArray(1, '\0') +
            LocalCachedCertificatesStorage::serializeKnownCertificatesV2(certificates),
        QByteArray(1, '\0') + LocalCachedCertificatesStorage::serializeKnownCertificatesV2({}),
        QByteArray(1, '\1') + LocalCachedCertificatesStorage::serializeKnownCertificates(
                                  {{1u, certificates.at(0)}, {2u, QByteArray()}}),
        QByteArray(1, '\2') + LocalCachedCertificatesStorage::serializeDevicesInfo(devices),
        QByteArray(1, '\2') + LocalCachedCertificatesStorage::serializeDevicesInfo({}),
        QByteArray(1, '\3') + header,
        QByteArray(1, '\3') + QByteArray::fromHex("0003") + QByteArray(60, 'i'),
    };
}
