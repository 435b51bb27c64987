/*
 * Makes and reads the two header blocks of a message. On upload, createPublicHeader wraps the
 * message key for the admitted certificates and createEncryptedHeader encrypts the attributes with
 * the same encryptor type. On download, parseEncryptedHeader takes the public header's hash from
 * the front of block "1", gets the key from the cached entry for that hash or from block "0"
 * through parsePublicHeader, then decrypts and hands the plaintext to fillAttributes.
 * decryptPushMessage takes a similar path for a block held in memory, with a cached entry as its
 * sole key source. State travels in the upload, message and decryptor objects passed in, while
 * storage calls run on the storage's thread.
 */
#include "headerprocessor.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QtEndian>
#include <limits>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/cachedpublicheaderinfo.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/boundedstream.h"
#include "core/utils/ecdh_encrypt.h"
#include "core/utils/hashutils.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"

Q_LOGGING_CATEGORY(lcHeaderProcessor, "c.mesgs.ap")

namespace ossl = nuvaro::ossl;
using nuvaro::stream::readOrKeep;

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kKeyIdSize = 20;
constexpr int kHashSize = 32;
constexpr int kIvSize = 16;
constexpr int kTagSize = 16;
// The key and the AAD are wrapped as one piece; createPublicHeader gives up when the two together
// have any other size.
constexpr int kKeyAndAadSize = 48;
// Readers accept 1 to 2999 entries.
constexpr int kMaxEntries = 2999;
// Top bit of the count word that opens a public header: set when the ephemeral key and the wrapped
// entries follow the identifiers. The count uses the lower 15 bits, and 2999 fits there without
// touching the flag.
constexpr quint16 kKeySectionBit = 0x8000;
constexpr int kLengthFieldSize = 4;
// Push payloads cut inside text lose this many bytes of it.
constexpr int kTruncatedTextTail = 32;
// QDataStream writes this length for a null QByteArray, with no bytes after it; an empty array has
// length 0.
constexpr quint32 kNullArrayLength = 0xFFFFFFFF;
// Upper bound on how far readBrokenQByteArray grows its buffer ahead of the bytes that have really
// arrived.
constexpr quint32 kReadStep = 1048576;
constexpr int kStorageWaitMs = 30000;

QByteArray toJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray hexWithColons(const QByteArray& bytes) {
    return bytes.toHex(':');
}

// The outcome of the removal is ignored: callers have already decided to fail and report that
// failure instead.
void removeFile(const QString& path) {
    QFile::remove(path);
}

// Decides where PublicHeaderBuilder records a device: Own goes to deviceIds, Receiver to
// peerDeviceIds or, in a group, to the list of its member. In a group, Receiver also brings the
// check that leaves out the sender's own devices.
enum class CertificateRole { Own, Receiver };

// The authority whose certificates may be given a message's key; without a root it lets every
// certificate through.
class CertificateTrust {
public:
    explicit CertificateTrust(const PendingUpload& upload) : at_(upload.trustedAt) {
        if (upload.trustedRootPem.isEmpty()) {
            return;
        }
        // Set before the PEM is parsed, so that a root that is configured but unreadable makes
        // admits() refuse certificates. If it depended on root_, a damaged PEM would switch the
        // checking off.
        checking_ = true;
        ossl::Bio bio(
            BIO_new_mem_buf(upload.trustedRootPem.constData(), upload.trustedRootPem.size()));
        root_.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!upload.trustedIntermediateDer.isEmpty()) {
            // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a
            // separate cursor.
            const auto* cursor =
                reinterpret_cast<const unsigned char*>(upload.trustedIntermediateDer.constData());
            intermediate_.reset(d2i_X509(nullptr, &cursor, upload.trustedIntermediateDer.size()));
        }
        // Checked once here, the intermediate then anchors its devices' chains: a large group's
        // header would otherwise verify its signature again for every device. A root that limits
        // the chains below it leaves every chain checked whole.
        intermediateTrusted_ =
            root_ && intermediate_ && X509_get_pathlen(root_.get()) < 0 &&
            X509_get_ext_by_NID(root_.get(), NID_name_constraints, -1) < 0 &&
            X509_get_ext_by_NID(root_.get(), NID_policy_constraints, -1) < 0 &&
            validateCertificate(intermediate_.get(), {root_.get()}, {}, at_) == X509_V_OK;
        // Failed parsing or validation leaves entries in OpenSSL's per-thread error queue; a later
        // caller on this thread could take them for its own.
        ERR_clear_error();
    }

    // True for a certificate the authority issued for one of the logins (any login when there
    // are none).
    bool admits(X509* certificate, const QList<QByteArray>& logins) const {
        if (!checking_) {
            return true;
        }
        // A certificate without a login hash is refused even when logins is empty, although an
        // empty list otherwise accepts any login.
        const QByteArray login = getX509SubjectLoginHash(certificate);
        if (login.isEmpty() || (!logins.isEmpty() && !logins.contains(login))) {
            return false;
        }
        if (!root_) {
            return false;
        }
        // The short way for devices of the known intermediate. X509_check_issued compares names
        // and key identifiers and proves no signature, so the real verification follows it. A
        // failure here is not yet a refusal: the certificate still gets the full chain check
        // below, which also serves one issued by the root itself.
        if (intermediateTrusted_ &&
            X509_check_issued(intermediate_.get(), certificate) == X509_V_OK &&
            issuedByTrustedIntermediate(certificate)) {
            return true;
        }
        QList<X509*> intermediates;
        if (intermediate_) {
            intermediates.append(intermediate_.get());
        }
        return validateCertificate(certificate, {root_.get()}, intermediates, at_) == X509_V_OK;
    }

private:
    // The certificate's own chain link: its signature, times and extensions, the intermediate
    // taken as the end of the chain.
    bool issuedByTrustedIntermediate(X509* certificate) const {
        // The stack borrows intermediate_, which stays owned by this object. The context does not
        // take over the stack or the store either, so both have to outlive it; being declared
        // last, ctx is destroyed first.
        ossl::X509BorrowedStack anchors(sk_X509_new_null());
        ossl::X509Store store(X509_STORE_new());
        ossl::X509StoreCtx ctx(X509_STORE_CTX_new());
        // sk_X509_push returns the new number of elements, so 0 or less means that the anchor was
        // not added.
        if (!anchors || !store || !ctx || sk_X509_push(anchors.get(), intermediate_.get()) <= 0 ||
            X509_STORE_CTX_init(ctx.get(), store.get(), certificate, nullptr) != 1) {
            ERR_clear_error();
            return false;
        }
        // The anchors come from this stack; the store stays empty.
        X509_STORE_CTX_set0_trusted_stack(ctx.get(), anchors.get());
        // By default OpenSSL wants a chain to end in a self-signed certificate. This flag lets it
        // end at the intermediate; without it the check would fail here and the caller would fall
        // back to the full chain each time.
        X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
        // With no valid time set, OpenSSL checks the validity period against the current clock.
        if (at_.isValid()) {
            X509_STORE_CTX_set_time(ctx.get(), 0, time_t(at_.toSecsSinceEpoch()));
        }
        const bool verified = X509_verify_cert(ctx.get()) == 1;
        ERR_clear_error();
        return verified;
    }

    QDateTime at_;
    bool checking_ = false;
    // True when the intermediate verified against the root and the root has no path length, name
    // constraints or policy constraints; X509_get_pathlen gives -1 when there is no path length.
    // Such limits apply to the chain as a whole, and a check that stops at the intermediate would
    // not see them.
    bool intermediateTrusted_ = false;
    ossl::X509Cert root_;
    ossl::X509Cert intermediate_;
};

// Builds the entries of one public header: one ephemeral key, then per EC certificate a key
// identifier and a wrapped copy of the key and AAD.
class PublicHeaderBuilder {
public:
    PublicHeaderBuilder(const QByteArray& keyAndAad, bool groupChat, const QByteArray& senderHash)
        : keyAndAad_(keyAndAad), groupChat_(groupChat), senderHash_(senderHash) {}

    // False when the header cannot be made at all; a certificate that cannot take part is
    // skipped and gives true.
    bool add(X509* certificate, CertificateRole role) {
        EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
        const int keyType = publicKey ? EVP_PKEY_get_base_id(publicKey) : EVP_PKEY_NONE;
        // The wrapping is done by ECDH, which an RSA key cannot take part in. Returning true lets
        // the caller go on with the other certificates.
        if (keyType == EVP_PKEY_RSA || keyType == EVP_PKEY_RSA_PSS) {
            qCDebug(lcHeaderProcessor) << "createPublicHeader"
                                       << "RSA Certificate bypassed";
            return true;
        }
        const QByteArray keyId = getX509SubjectKeyId(certificate);
        // The header has room for exactly 20 bytes per identifier.
        if (keyId.size() != kKeyIdSize) {
            qCWarning(lcHeaderProcessor)
                << "createPublicHeader"
                << "certificate skipped, subjectKeyId size:" << keyId.size();
            return true;
        }
        // Made from the first certificate that gets this far, whose curve then binds the whole
        // header. createPublicHeader adds the sender's own certificates first, so an own EC device
        // normally sets the curve: if it is on P-256, a later receiver on P-384 is skipped.
        if (!ephemeral_) {
            ossl::Pkey key(EVP_PKEY_new());
            unsigned char* point = nullptr;
            int pointLength = 0;
            const int rc =
                key ? NVR_ECDH_make_ephimeral_key(certificate, key.get(), &point, &pointLength)
                    : int(NVR_ECDH_ERR_ALLOCATION);
            // Takes ownership before rc is looked at, so the buffer is released on the failure
            // path too.
            ossl::Bytes pointOwner(point);
            if (rc != NVR_ECDH_OK) {
                qCWarning(lcHeaderProcessor) << "NVR_ECDH_make_ephimeral_key failed";
                return false;
            }
            ephemeral_ = std::move(key);
            ephemeralPoint_ = QByteArray(reinterpret_cast<const char*>(point), pointLength);
            ossl::EcGroup group(NVR_ECDH_get_key_group(ephemeral_.get()));
            ephemeralCurve_ = group ? EC_GROUP_get_curve_name(group.get()) : NID_undef;
        }
        // One ephemeral key and one entry length serve the whole header: a device on another
        // curve than the first cannot be reached by it.
        ossl::EcGroup group(NVR_ECDH_get_key_group(publicKey));
        if (group && EC_GROUP_get_curve_name(group.get()) != ephemeralCurve_) {
            qCWarning(lcHeaderProcessor) << "createPublicHeader"
                                         << "certificate skipped, curve:"
                                         << OBJ_nid2sn(EC_GROUP_get_curve_name(group.get()));
            return true;
        }
        // Filled for group receivers and otherwise left empty. The subject's CN holds the login
        // hash as hex text; it is decoded to compare with the binary senderHash_ and to serve as
        // the key of members_.
        QByteArray login;
        if (role == CertificateRole::Receiver && groupChat_) {
            login = QByteArray::fromHex(getX509SubjectCN(certificate));
            // The sender's own devices are reached through the own certificates.
            if (login == senderHash_) {
                return true;
            }
        }
        // The wrapping call takes a writable buffer. secret.data() detaches this copy from the
        // shared bytes, so keyAndAad_ stays intact for the next certificate, and the copy is wiped
        // as soon as the call returns, whether it succeeded or not.
        QByteArray secret = keyAndAad_;
        unsigned char* der = nullptr;
        int derLength = 0;
        const int rc = NVR_ECDH_encrypt_internal(certificate, ephemeral_.get(), EVP_sha512(),
                                                 reinterpret_cast<unsigned char*>(secret.data()),
                                                 secret.size(), &der, &derLength);
        ossl::Bytes derOwner(der);
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
        if (rc != NVR_ECDH_OK) {
            qCWarning(lcHeaderProcessor) << "NVR_ECDH_encrypt_internal failed";
            return false;
        }
        // The header records one entry length for all entries.
        if (!entries_.isEmpty() && derLength != entries_.first().size()) {
            qCWarning(lcHeaderProcessor) << "createPublicHeader"
                                         << "certificate skipped, entry length:" << derLength
                                         << "expected:" << entries_.first().size();
            return true;
        }
        // The two lists grow together, after the last check that can skip a certificate:
        // identifier j belongs to entry j. parsePublicHeader finds the wrapped key by that index
        // alone, so an append to just one list would send devices to the wrong entry.
        keyIds_.append(keyId);
        entries_.append(QByteArray(reinterpret_cast<const char*>(der), derLength));
        qCDebug(lcHeaderProcessor) << "createPublicHeader"
                                   << "add subjectKeyId:" << hexWithColons(keyId);

        // Reached after the entry is stored, so the device lists name exactly the devices that the
        // header can reach.
        const quint64 deviceId = getDeviceIdFromX509(certificate);
        if (role == CertificateRole::Own) {
            devices_.deviceIds.append(deviceId);
        } else if (groupChat_) {
            members_[login].append(deviceId);
        } else {
            devices_.peerDeviceIds.append(deviceId);
        }
        return true;
    }

    // The serialised header, empty when it cannot be written.
    QByteArray header() const {
        // Happens when the certificates given were all refused or skipped, for example when they
        // are all RSA.
        if (entries_.isEmpty()) {
            qCCritical(lcHeaderProcessor) << "ERROR: no EC certificate for encryption";
            return QByteArray();
        }
        if (entries_.size() > kMaxEntries) {
            qCCritical(lcHeaderProcessor)
                << "ERROR: too many certificates for encryption:" << entries_.size();
            return QByteArray();
        }
        // The first entry stands for the others, since add() skips an entry of another length.
        // This length and that of the ephemeral point are each written as a single byte, hence the
        // limit of 255.
        const int entryLength = entries_.first().size();
        if (ephemeralPoint_.size() > 255 || entryLength > 255) {
            return QByteArray();
        }
        QByteArray out;
        // With 3 entries the word is 0x8003, stored as bytes 0x80 0x03. The identifiers fill bytes
        // 2 to 61 and byte 62 holds the length of the ephemeral point. A 65-byte point takes bytes
        // 63 to 127, byte 128 holds the entry length, and entry j starts at 129 + j * length.
        // parsePublicHeader computes the same offsets, so both sides have to change together.
        const quint16 word = quint16(entries_.size()) | kKeySectionBit;
        out.append(char(word >> 8)).append(char(word & 0xFF));
        for (const QByteArray& keyId : keyIds_) {
            out.append(keyId);
        }
        out.append(char(ephemeralPoint_.size())).append(ephemeralPoint_);
        out.append(char(entryLength));
        for (const QByteArray& entry : entries_) {
            out.append(entry);
        }
        return out;
    }

    DevicesInfo devices() const {
        // Works on a copy, so that calling it again does not append the members twice. QMap
        // iterates in key order: members come out sorted by login hash, their devices in the order
        // they were added.
        DevicesInfo devices = devices_;
        for (auto it = members_.cbegin(); it != members_.cend(); ++it) {
            devices.memberDeviceIds.append(qMakePair(it.key(), it.value()));
        }
        return devices;
    }

private:
    const QByteArray keyAndAad_;
    const bool groupChat_;
    const QByteArray senderHash_;
    ossl::Pkey ephemeral_;
    int ephemeralCurve_ = NID_undef;
    QByteArray ephemeralPoint_;
    QList<QByteArray> keyIds_;
    QList<QByteArray> entries_;
    DevicesInfo devices_;
    QMap<QByteArray, QList<quint64>> members_;
};

void logCertificates(const char* label, const QList<std::shared_ptr<X509>>& certificates) {
    for (const auto& certificate : certificates) {
        qCDebug(lcHeaderProcessor)
            << "createPublicHeader" << label << getX509SerialNumber(certificate.get())
            << "Cert subjectKeyId:" << hexWithColons(getX509SubjectKeyId(certificate.get()));
    }
}

CachedPublicHeaderInfo lookUpCachedHeader(LocalCachedCertificatesStorageInterface* storage,
                                          const QByteArray& headerHash) {
    // Without a storage this default-constructed entry is returned as it is; callers ask
    // isUsable() before they use its key.
    CachedPublicHeaderInfo cached;
    if (storage == nullptr) {
        return cached;
    }
    invokeBlockedQueuedConnectionWithoutDeadlock(
        storage,
        [storage, headerHash]() { return storage->getPublicHeaderInfoByHeaderHash(headerHash); },
        &cached, kStorageWaitMs);
    return cached;
}

}  // namespace

// Writes to the upload in its last two assignments, after everything that can fail. When it
// returns false, the header and device lists the upload had before are unchanged.
bool HeaderProcessor::createPublicHeader(const MessageEncryptor& encryptor, PendingUpload& upload) {
    const QList<std::shared_ptr<X509>>& ownCertificates = upload.destination.ownCertificates;
    const QList<QByteArray>& receiverPems = upload.certificatesInfo.knownCertificates;
    if (ownCertificates.isEmpty() && receiverPems.isEmpty()) {
        qCCritical(lcHeaderProcessor) << "ERROR: 0 certs for encryption";
        return false;
    }
    QList<std::shared_ptr<X509>> receiverCertificates;
    // A PEM that gives no certificate is left out and the others go on.
    for (const QByteArray& pem : receiverPems) {
        if (auto certificate = MessageEncryptor::loadPemCertToX509(pem)) {
            receiverCertificates.append(std::move(certificate));
        }
    }
    logCertificates(" Receiver Cert Number:", receiverCertificates);
    logCertificates(" Sender Cert Number:", ownCertificates);

    const QByteArray keyAndAad = encryptor.key() + encryptor.aad();
    if (keyAndAad.size() != kKeyAndAadSize) {
        return false;
    }
    PublicHeaderBuilder builder(keyAndAad, upload.attributes.groupChat,
                                upload.destination.senderHash);
    // Built once for the whole header, so the root and the intermediate are parsed and checked
    // once however many devices follow.
    const CertificateTrust trust(upload);
    const auto refused = [](X509* certificate, const char* label) {
        qCCritical(lcHeaderProcessor)
            << "createPublicHeader" << label
            << "certificate refused, serial:" << getX509SerialNumber(certificate)
            << "subject:" << getX509SubjectCN(certificate);
    };
    for (const auto& certificate : ownCertificates) {
        if (!certificate) {
            continue;
        }
        // An own certificate has to carry the sender's login hash. A refused one costs that device
        // its entry but does not stop the message, unlike a false from add(), which ends the whole
        // header.
        if (!trust.admits(certificate.get(), {upload.destination.senderHash})) {
            refused(certificate.get(), "own");
            continue;
        }
        if (!builder.add(certificate.get(), CertificateRole::Own)) {
            return false;
        }
    }
    // Outside a group the certificates are the receivers' own (the sender's, when he names
    // nobody); a group's name its members.
    QList<QByteArray> receivers;
    if (!upload.attributes.groupChat) {
        receivers = upload.destination.receivers;
        if (receivers.isEmpty()) {
            receivers.append(upload.destination.senderHash);
        }
    }
    // Two flags, because a partial refusal is acceptable. Of three receiver certificates with one
    // admitted, the header is made for that one; with all three refused, it fails. With no
    // receiver certificate at all neither flag is set, and a header for the sender's own devices
    // is still possible.
    bool receiverRefused = false;
    bool receiverAdmitted = false;
    for (const auto& certificate : receiverCertificates) {
        if (!trust.admits(certificate.get(), receivers)) {
            refused(certificate.get(), "receiver");
            receiverRefused = true;
            continue;
        }
        receiverAdmitted = true;
        if (!builder.add(certificate.get(), CertificateRole::Receiver)) {
            return false;
        }
    }
    // Nobody the message is meant for could read it.
    if (receiverRefused && !receiverAdmitted) {
        qCCritical(lcHeaderProcessor) << "ERROR: no certified receiver certificate";
        return false;
    }
    const QByteArray header = builder.header();
    if (header.isEmpty()) {
        return false;
    }
    upload.certificatesInfo.encodedPublicHeader = header;
    upload.certificatesInfo.devicesInfo = builder.devices();
    return true;
}

// The fields are written in the order in which fillAttributes reads them, with the same
// QDataStream version. A change of order, type or version on one side makes the other misread
// everything after it. Returns an empty array when no random padding can be had.
QByteArray HeaderProcessor::createEncryptedHeader(MessageEncryptor& encryptor,
                                                  const PendingUpload& upload) {
    const MessageUploadAttributes& attributes = upload.attributes;
    QByteArray plaintext;
    {
        // The inner scope ends the stream's hold on plaintext before the array is padded and
        // patched below. The leading qint32(0) keeps room for the length, which is not known yet.
        QDataStream out(&plaintext, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint32(0) << qint16(1) << attributes.fileName << attributes.mimeType
            << attributes.senderDisplayName << upload.destination.receivers << attributes.thumbnail
            << attributes.data << qint64(attributes.attributes) << attributes.previewId
            << attributes.previewData;
    }
    // Fills the plaintext up to a multiple of 16 with random bytes. The reader needs no padding
    // count: it takes its fields from the front and leaves the rest unread.
    const int remainder = plaintext.size() % 16;
    if (remainder != 0) {
        QByteArray padding(16 - remainder, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(padding.data()), padding.size()) != 1) {
            return QByteArray();
        }
        plaintext.append(padding);
    }
    // Has to follow the padding, because the length counts it but not the length field itself. 100
    // serialised bytes leave a remainder of 4, get 12 bytes of padding and become 112, so the
    // field says 108.
    qToBigEndian<qint32>(plaintext.size() - kLengthFieldSize, plaintext.data());
    return encryptor.encryptBlock(plaintext);
}

// Finds the entry for one of the own keys and puts what is needed to unwrap it into the decryptor;
// the unwrapping is left to decryptor.init(), which the caller runs. Each failure fills report
// with JSON, and each one after the file was opened also deletes the block file. A file that
// cannot be opened gives the same result as a wrong hash.
int HeaderProcessor::parsePublicHeader(const QString& path, const QByteArray& expectedHash,
                                       MessageDecryptor& decryptor, const ECKeys& ownECKeys,
                                       QByteArray& report) {
    int position = 0;
    for (auto it = ownECKeys.cbegin(); it != ownECKeys.cend(); ++it, ++position) {
        qCDebug(lcHeaderProcessor)
            << ">>>>> HeaderProcessor::parsePublicHeader ownECKeys keyID:" << position
            << hexWithColons(it.key());
    }
    qCDebug(lcHeaderProcessor) << "parsePublicHeader" << path;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcHeaderProcessor) << "ERROR: open file:" << path;
        report = toJson({{QStringLiteral("reason"), QStringLiteral("ERROR: open file")}});
        return PublicHeaderHashFailed;
    }
    const QByteArray data = file.readAll();
    // Closed early because the failure paths below delete the file, which Windows refuses while it
    // is open.
    file.close();

    // The expected hash comes from the front of block "1", so this ties the two blocks together: a
    // public header of another message stops here, before any of its fields is read.
    const QByteArray hash = hashutils::sha256(data);
    if (hash != expectedHash) {
        removeFile(path);
        qCCritical(lcHeaderProcessor)
            << "ERROR: check hash failed headerHash:" << expectedHash.toHex()
            << "blockHash:" << hash.toHex() << "fileName:" << path << " fileSize:" << data.size();
        report = toJson({{QStringLiteral("reason"), QStringLiteral("check hash failed")},
                         {QStringLiteral("headerHash should be"), hex(expectedHash)},
                         {QStringLiteral("headerHash have"), hex(hash)}});
        return PublicHeaderHashFailed;
    }
    const int size = data.size();
    if (size < 2) {
        removeFile(path);
        qCCritical(lcHeaderProcessor) << "Invalid headerdata size (1)";
        report = toJson({{QStringLiteral("reason"), QStringLiteral("Invalid headerdata size")},
                         {QStringLiteral("headerData.size()"), size}});
        return PublicHeaderParseFailed;
    }
    const quint16 word = qFromBigEndian<quint16>(data.constData());
    // For 0x8003 this gives 3. A count of 0 passes the limit check, matches no key in the loop and
    // ends in the "foundKeyIndex" failure.
    const int entries = word & ~kKeySectionBit;
    if (entries > kMaxEntries) {
        qCCritical(lcHeaderProcessor) << "decrypt FAILED!!! certificates LIMIT:" << entries;
        removeFile(path);
        report = toJson(
            {{QStringLiteral("reason"), QStringLiteral("decrypt FAILED!!! certificates LIMIT")},
             {QStringLiteral("keysInHeader"), entries}});
        return PublicHeaderParseFailed;
    }

    // The first identifier that matches an own key wins, and its index j then selects the wrapped
    // entry. Identifiers start right after the count word: j = 2 is at byte 42.
    for (int j = 0; j < entries; ++j) {
        const int idOffset = 2 + j * kKeyIdSize;
        // An identifier cut short matches no key.
        if (idOffset + kKeyIdSize > size) {
            break;
        }
        const QByteArray keyId = data.mid(idOffset, kKeyIdSize);
        qCDebug(lcHeaderProcessor) << "parsePublicHeader"
                                   << "key in header:" << hexWithColons(keyId);
        const auto own = ownECKeys.constFind(keyId);
        if (own == ownECKeys.cend()) {
            continue;
        }
        decryptor.ownPrivateKey = own.value();
        // Nothing of an earlier header may be unwrapped with this key.
        decryptor.ephemeralPublicKey.clear();
        decryptor.wrappedKey.clear();
        int offset = 2 + entries * kKeyIdSize;
        // A header without the key section is accepted with the ephemeral key and the wrapped key
        // left empty.
        if ((word & kKeySectionBit) == 0) {
            return PublicHeaderOk;
        }
        // Stays -1 when the data ends before the entry length can be read, which the range check
        // below turns into a failure.
        qint64 entryOffset = -1;
        int entryLength = 0;
        QByteArray ephemeralKey;
        if (offset < size) {
            // Read as unsigned: a plain char may be signed, and a length above 127 would come out
            // negative. A length reaching past the end moves offset beyond size, so the entry
            // length is not read.
            const int ephemeralLength = quint8(data.at(offset));
            ephemeralKey = data.mid(offset + 1, ephemeralLength);
            offset += 1 + ephemeralLength;
            if (offset < size) {
                entryLength = quint8(data.at(offset));
                // With 3 identifiers and a 65-byte point, offset is 128 here. For j = 2 and
                // entries of 100 bytes the entry starts at 128 + 1 + 200 = 329 and ends at 428, so
                // the header must have at least 429 bytes.
                entryOffset = qint64(offset) + 1 + qint64(j) * entryLength;
                qCDebug(lcHeaderProcessor)
                    << "parsePublicHeader"
                    << "seekPos:" << entryOffset << "sizeofDerEncodedEncryptedData:" << entryLength
                    << "headerData.size:" << size;
            }
        }
        if (entryOffset < 0 || entryOffset >= size || entryOffset + entryLength > size) {
            removeFile(path);
            qCCritical(lcHeaderProcessor) << "Invalid headerdata size (2)";
            report =
                toJson({{QStringLiteral("reason"), QStringLiteral("Invalid headerdata size (2)")}});
            return PublicHeaderParseFailed;
        }
        decryptor.ephemeralPublicKey = ephemeralKey;
        // The check above has put entryOffset below size, an int, so the narrowing loses nothing.
        decryptor.wrappedKey = data.mid(int(entryOffset), entryLength);
        return PublicHeaderOk;
    }

    removeFile(path);
    qCCritical(lcHeaderProcessor) << "Error: foundKeyIndex == -1";
    report = toJson({{QStringLiteral("reason"), QStringLiteral("Error: foundKeyIndex == -1")}});
    return PublicHeaderParseFailed;
}

// The caller's attributes are replaced on ResultSuccess and otherwise left alone.
// ResultUnencryptedHeaderNeedLoaded is no damage: there is neither a usable cached entry nor a
// block "0" yet, and the hash that block must have is left in the message. Where a block is
// missing or unusable as a file, its downloadedBlocks entry is set to 0; a failed decryption
// leaves the entries as they are.
ParseResult HeaderProcessor::parseEncryptedHeader(
    FileForDeviceExInternal2& message, MessageDownloadAttributes& attributes,
    MessageDecryptor& decryptor, const ECKeys& ownECKeys, const QString& downloadsPath,
    LocalCachedCertificatesStorageInterface* storage, QByteArray& report) {
    const QString directory = message.blockDirectory(downloadsPath);
    const QString block1Path = directory + QStringLiteral("/1");
    const QString block0Path = directory + QStringLiteral("/0");

    QFile block1(block1Path);
    if (!block1.open(QIODevice::ReadOnly)) {
        qCCritical(lcHeaderProcessor) << "Unable to open block file" << block1Path;
        report = toJson({{QStringLiteral("reason"), QStringLiteral("Unable to open block file")}});
        message.downloadedBlocks[1] = 0;
        return ResultIOFailed;
    }
    const qint64 fileSize = block1.size();
    qCDebug(lcHeaderProcessor) << "parseEncryptedHeader"
                               << " headerSize:" << fileSize;
    // Block "1" is 32 bytes of public header hash, 16 of IV, the ciphertext and 16 of tag. From a
    // file of 224 bytes this reads 208, of which 160 remain as ciphertext once hash and IV are cut
    // off. A file shorter than a tag reads as nothing here and fails the size check below.
    QByteArray headerData = block1.read(qMax<qint64>(0, fileSize - kTagSize));
    const QByteArray tag = block1.read(kTagSize);
    qCDebug(lcHeaderProcessor) << "MAC of Encrypted header" << tag.toHex();
    block1.close();

    if (headerData.size() < kHashSize) {
        qCCritical(lcHeaderProcessor)
            << "Invalid header data" << headerData.size() << "<" << kHashSize;
        message.downloadedBlocks[1] = 0;
        report = toJson({{QStringLiteral("reason"), QStringLiteral("Invalid header data")},
                         {QStringLiteral("headerData.size"), headerData.size()},
                         {QStringLiteral("MAC of Encrypted header"), hex(tag)}});
        return ResultParseFailed;
    }
    const QByteArray headerHash = headerData.left(kHashSize);
    headerData.remove(0, kHashSize);
    qCDebug(lcHeaderProcessor) << "public header hash:" << headerHash.toHex();

    CachedPublicHeaderInfo cached = lookUpCachedHeader(storage, headerHash);
    bool usingCache = false;
    // These helpers hold usingCache, headerData and cached by reference, so a report shows their
    // values at the time it is made: headerData.size is counted without the IV once that has been
    // removed.
    auto commonKeys = [&](QJsonObject object) {
        object.insert(QStringLiteral("Using cached data for decrypting"), usingCache);
        object.insert(QStringLiteral("headerData.size"), headerData.size());
        object.insert(QStringLiteral("MAC of Encrypted header"), hex(tag));
        object.insert(QStringLiteral("unencryptedHeaderHash"), hex(headerHash));
        return object;
    };
    auto withTimeStamp = [&](QJsonObject object) {
        object.insert(QStringLiteral("publicHeaderInfo.timeStamp"), cached.timeStamp);
        return object;
    };
    auto withKeyCount = [&](QJsonObject object) {
        object.insert(QStringLiteral("ownECKeys.size"), ownECKeys.size());
        return object;
    };

    // A usable entry makes block "0" unnecessary: the key and AAD are known and nothing has to be
    // unwrapped. The IV is not part of the cached entry and is taken from this block.
    if (cached.isUsable()) {
        usingCache = true;
        qCDebug(lcHeaderProcessor) << "<<<<<<<<<<<<<<<<<Using cached data for decrypting!";
        const QByteArray iv = headerData.left(kIvSize);
        headerData.remove(0, kIvSize);
        if (!initMessageDecryptor(decryptor, cached, iv)) {
            qCWarning(lcHeaderProcessor) << "Unable to reinit cypher";
            report = toJson(withTimeStamp(commonKeys(
                {{QStringLiteral("reason"), QStringLiteral("Unable to reinit cypher")}})));
            return ResultParseFailed;
        }
    } else if (QFile::exists(block0Path)) {
        qCDebug(lcHeaderProcessor)
            << "<<<<<<<<<<<<<<<<<Using data from new publicHeader for decrypting!";
        const int result = parsePublicHeader(block0Path, headerHash, decryptor, ownECKeys, report);
        // Also covers a block "0" that could not be opened. A header that has the right hash but
        // cannot be parsed keeps its downloadedBlocks value, since another copy with the same hash
        // would hold the same bytes.
        if (result == PublicHeaderHashFailed) {
            message.downloadedBlocks[0] = 0;
            return ResultHashFailed;
        }
        if (result != PublicHeaderOk) {
            return ResultParseFailed;
        }
        // The IV has to be in place before init() sets up the cipher, and out of headerData before
        // the rest is decrypted.
        decryptor.iv = headerData.left(kIvSize);
        headerData.remove(0, kIvSize);
        if (!decryptor.init()) {
            report = toJson(commonKeys(
                {{QStringLiteral("reason"), QStringLiteral("Unable to init messageDecryptor")}}));
            return ResultParseFailed;
        }
        // Filled after init() has succeeded, so no entry is stored for a key that could not be set
        // up. A later block with the same header hash can then do without block "0". The result of
        // storing is just logged; this message goes on either way.
        cached.headerHash = headerHash;
        cached.key = decryptor.key;
        cached.aad = decryptor.aad;
        cached.timeStamp = QDateTime::currentMSecsSinceEpoch();
        // The storage's connection belongs to its own thread.
        bool stored = false;
        if (storage != nullptr) {
            invokeBlockedQueuedConnectionWithoutDeadlock(
                storage, [storage, cached]() { return storage->updatePublicHeaderInfo(cached); },
                &stored, kStorageWaitMs);
        }
        qCDebug(lcHeaderProcessor)
            << "update public header info result:" << (stored ? "true" : "false");
    } else {
        message.expectedPublicHeaderHash = headerHash;
        message.downloadedBlocks[0] = 0;
        return ResultUnencryptedHeaderNeedLoaded;
    }

    if (headerData.isEmpty()) {
        qCWarning(lcHeaderProcessor) << "No header data";
        report = toJson({{QStringLiteral("reason"), QStringLiteral("No header data")}});
        return ResultParseFailed;
    }
    // The tag goes in with the ciphertext, and an empty result counts as failure, which is why
    // empty ciphertext was sorted out before.
    QByteArray plaintext = decryptor.decryptBlock(headerData, tag);
    if (plaintext.isEmpty()) {
        qCWarning(lcHeaderProcessor) << "Unable to decrypt block";
        report = toJson(withKeyCount(withTimeStamp(
            commonKeys({{QStringLiteral("reason"), QStringLiteral("Unable to decrypt block")}}))));
        return ResultParseFailed;
    }
    if (plaintext.size() < kLengthFieldSize) {
        qCWarning(lcHeaderProcessor) << "EncryptedHeaderSize size < " << kLengthFieldSize;
        report = toJson(withKeyCount(withTimeStamp(
            commonKeys({{QStringLiteral("reason"),
                         QStringLiteral("EncryptedHeaderSize size < %1").arg(kLengthFieldSize)},
                        {QStringLiteral("decryptedBlock.size"), plaintext.size()}}))));
        return ResultParseFailed;
    }
    // Compared with what is left after the field itself: a plaintext of 112 bytes leaves 108,
    // enough for a length of 108 but too short for 109.
    const qint32 length = qFromBigEndian<qint32>(plaintext.constData());
    plaintext.remove(0, kLengthFieldSize);
    qCDebug(lcHeaderProcessor) << "parseEncryptedHeader"
                               << "++++received encrypedHeaderSize2:" << length;
    if (plaintext.size() < length) {
        qCWarning(lcHeaderProcessor)
            << "Invalid decrypted block data (unexpected size)" << plaintext.size();
        report = toJson(withKeyCount(withTimeStamp(
            commonKeys({{QStringLiteral("reason"),
                         QStringLiteral("Invalid decrypted block data size < %1").arg(length)},
                        {QStringLiteral("decryptedBlock.size"), plaintext.size()}}))));
        return ResultParseFailed;
    }
    // Parsed into a fresh object, so no field of an earlier message survives in the caller's
    // attributes. The chat id and the sender's message id are taken from the message record, not
    // from the decrypted fields.
    MessageDownloadAttributes parsed;
    fillAttributes(plaintext, parsed);
    parsed.chatIdOnServer = qint64(message.serverChatId);
    parsed.senderMessageId = qint64(message.senderMessageId);
    attributes = parsed;
    return ResultSuccess;
}

// Expects the plaintext without its length field. With a truncated pointer, a cut in the thumbnail
// or the text is reported and ends the reading; without one, the bytes that did arrive are kept as
// the field's value.
void HeaderProcessor::fillAttributes(const QByteArray& data, MessageDownloadAttributes& attributes,
                                     bool* truncated) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_4);
    qint16 version = 0;
    // The version is written as 1 and not checked.
    readOrKeep(in, version) && readOrKeep(in, attributes.fileName) &&
        readOrKeep(in, attributes.mimeType) && readOrKeep(in, attributes.senderDisplayName) &&
        readOrKeep(in, attributes.receivers);

    QByteArray thumbnail;
    // The read stands first in the condition because it has to happen whether or not the caller
    // asks about truncation. A partial image is of no use, so a cut thumbnail is dropped; the text
    // comes after it in the stream and cannot be reached either.
    if (readBrokenQByteArray(in, thumbnail) && truncated != nullptr) {
        *truncated = true;
        attributes.thumbnail.clear();
        return;
    }
    attributes.thumbnail = thumbnail;

    QByteArray text;
    if (readBrokenQByteArray(in, text) && truncated != nullptr) {
        *truncated = true;
        // Of 100 bytes of text that arrived, 68 are kept; with 32 or fewer the text becomes empty.
        text.chop(kTruncatedTextTail);
        attributes.data = text;
        return;
    }
    attributes.data = text;

    // Set before the last three fields are read: a cut within those is not reported as truncation.
    if (truncated != nullptr) {
        *truncated = false;
    }
    readOrKeep(in, attributes.attributes) && readOrKeep(in, attributes.previewId) &&
        readOrKeep(in, attributes.previewData);
}

// Reads the format in which QDataStream writes a QByteArray, a 32-bit length and then the bytes.
// Qt's own operator clears the array when the data runs out, while this keeps the part that
// arrived. Returns true when the array was cut short, a missing length included.
bool HeaderProcessor::readBrokenQByteArray(QDataStream& stream, QByteArray& target) {
    target.clear();
    quint32 length = 0;
    if (!readOrKeep(stream, length)) {
        return true;
    }
    if (length == kNullArrayLength) {
        return false;
    }
    // Turns the null array left by clear() into an empty one, so that length 0 stays distinct from
    // the null marker handled above.
    target.resize(0);
    quint32 done = 0;
    // The length is a claim until the bytes arrive, so memory grows step by step with them. For a
    // length of 2500000 the steps are 1048576, 1048576 and 402848. If the stream holds just
    // 1500000 bytes, the second step gets 451424, the array is cut to 1500000 and the result is
    // true.
    while (done < length) {
        const quint32 step = qMin(kReadStep, length - done);
        // A length no byte array can hold is cut short by definition.
        if (qint64(done) + step > std::numeric_limits<int>::max() - 64) {
            return true;
        }
        target.resize(int(done + step));
        const int read = stream.readRawData(target.data() + done, int(step));
        if (read < int(step)) {
            // readRawData returns -1 on an error; qMax counts that as no bytes, so the array keeps
            // the earlier steps and nothing else.
            target.resize(int(done) + qMax(read, 0));
            return true;
        }
        done += step;
    }
    return false;
}

// Sets up the decryptor from a cached key, with no private key or wrapped entry involved. The
// three fields have to be set before reinitCypher().
bool HeaderProcessor::initMessageDecryptor(MessageDecryptor& decryptor,
                                           const CachedPublicHeaderInfo& cached,
                                           const QByteArray& iv) {
    decryptor.key = cached.key;
    decryptor.aad = cached.aad;
    decryptor.iv = iv;
    return decryptor.reinitCypher();
}

bool HeaderProcessor::decryptPushMessage(const QByteArray& block, bool skipTagCheck,
                                         const CachedPublicHeaderInfo& cached,
                                         MessageDownloadAttributes& attributes, bool* truncated) {
    // Hash, IV and tag take 64 bytes, so a block needs at least 65 to hold any ciphertext.
    if (block.size() <= kHashSize + kIvSize + kTagSize || !cached.isUsable()) {
        return false;
    }
    // In a block that was cut, these last 16 bytes are really ciphertext, and the tag check cannot
    // succeed with them.
    const QByteArray tag = block.right(kTagSize);
    const QByteArray iv = block.mid(kHashSize, kIvSize);
    // A block of 100 bytes has 36 bytes of ciphertext, starting at byte 48.
    const QByteArray ciphertext =
        block.mid(kHashSize + kIvSize, block.size() - kHashSize - kIvSize - kTagSize);

    MessageDecryptor decryptor;
    if (!initMessageDecryptor(decryptor, cached, iv)) {
        return false;
    }
    // The plaintext is unverified until decryptDataFinalAndVerify() has accepted the tag; up to
    // there it serves just to read the length field.
    QByteArray plaintext = decryptor.decryptData(ciphertext);
    if (plaintext.isEmpty()) {
        return false;
    }
    // The length field tells whether the whole block arrived; only a block cut short of it has
    // no tag to check, and only such a block may go unverified.
    const bool cutShort =
        plaintext.size() >= kLengthFieldSize &&
        qint64(qFromBigEndian<qint32>(plaintext.constData())) > plaintext.size() - kLengthFieldSize;
    // With a length field of 108, a whole plaintext of 112 bytes leaves 108 and is not cut; one of
    // 60 bytes leaves 56 and is. If the caller did not allow skipping the check or gave no
    // truncated pointer, a cut block goes on to the tag check like any other.
    if (cutShort && skipTagCheck && truncated != nullptr) {
        // Nothing vouches for these bytes, the length field included: the push only says that
        // a message exists, and the message itself is fetched and verified.
        attributes = MessageDownloadAttributes();
        *truncated = true;
        return true;
    }
    // Has to come before fillAttributes, so that no field of a block with a wrong tag reaches the
    // caller.
    if (!decryptor.decryptDataFinalAndVerify(tag)) {
        return false;
    }
    if (plaintext.size() < kLengthFieldSize) {
        return false;
    }
    plaintext.remove(0, kLengthFieldSize);
    fillAttributes(plaintext, attributes, truncated);
    return true;
}

}  // namespace ApiV2
}  // namespace CoreApi
