#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include "core/api/messages/parseresult.h"

class QDataStream;

namespace CoreApi {

class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

class MessageDecryptor;
class MessageEncryptor;
struct CachedPublicHeaderInfo;
struct FileForDeviceExInternal2;
struct MessageDownloadAttributes;
struct PendingUpload;

// This device's EC private keys: 20-byte key identifier to PEM text.
using ECKeys = QHash<QByteArray, QByteArray>;

// Writes and reads the two headers of a message: the public header (block 0: the message key
// and AAD wrapped for every recipient device) and the encrypted header (block 1: the message's
// attributes under the message key). Stateless; every operation runs on its caller's thread.
class HeaderProcessor : public QObject {
    Q_OBJECT
public:
    // Results of parsePublicHeader.
    enum PublicHeaderResult : int {
        PublicHeaderOk = 0,
        // The file cannot be opened or its hash differs.
        PublicHeaderHashFailed = 1,
        // The header is malformed or names no own key.
        PublicHeaderParseFailed = 2,
    };

    // Wraps the encryptor's key and AAD for the upload's own and receivers' EC certificates and
    // stores the header and the device lists in its certificatesInfo; false leaves the upload
    // unchanged.
    static bool createPublicHeader(const MessageEncryptor& encryptor, PendingUpload& upload);
    // The ciphertext of the upload's attributes; the encryptor then holds its IV and tag.
    static QByteArray createEncryptedHeader(MessageEncryptor& encryptor,
                                            const PendingUpload& upload);

    // Checks block file 0 against the expected hash and hands the decryptor the entry of the
    // first own key it names. report receives a JSON text on failure.
    static int parsePublicHeader(const QString& path, const QByteArray& expectedHash,
                                 MessageDecryptor& decryptor, const ECKeys& ownECKeys,
                                 QByteArray& report);
    // Reads block file 1 of the message in downloadsPath, with the cached key of its public
    // header or else with block file 0. Runs off the storage's thread: the cache is read through
    // a blocking call onto it.
    static ParseResult parseEncryptedHeader(FileForDeviceExInternal2& message,
                                            MessageDownloadAttributes& attributes,
                                            MessageDecryptor& decryptor, const ECKeys& ownECKeys,
                                            const QString& downloadsPath,
                                            LocalCachedCertificatesStorageInterface* storage,
                                            QByteArray& report);

    // Reads the attribute fields of a decrypted header without its length field. With a
    // truncation flag, a payload cut inside fileInfoData or text sets it and ends the reading.
    static void fillAttributes(const QByteArray& data, MessageDownloadAttributes& attributes,
                               bool* truncated = nullptr);
    // A byte array that keeps the bytes that arrived; true when it was cut short.
    static bool readBrokenQByteArray(QDataStream& stream, QByteArray& target);
    static bool initMessageDecryptor(MessageDecryptor& decryptor,
                                     const CachedPublicHeaderInfo& cached, const QByteArray& iv);
    // Decrypts the encrypted header carried by a push (block 1 framing, maybe cut short). A
    // whole payload is always verified. A payload that looks cut short of its own length field
    // skips the check when skipTagCheck is set and a truncation flag is given: the flag is then
    // set and the attributes are left empty, since nothing unverified is handed out.
    static bool decryptPushMessage(const QByteArray& block, bool skipTagCheck,
                                   const CachedPublicHeaderInfo& cached,
                                   MessageDownloadAttributes& attributes,
                                   bool* truncated = nullptr);
};

}  // namespace ApiV2
}  // namespace CoreApi
