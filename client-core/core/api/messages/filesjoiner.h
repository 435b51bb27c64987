#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/parseresult.h"
#include "core/api/messages/types/messagedownloadattributes.h"

namespace CoreApi {

class FileGeneratedInterface;
class FileSystemInterface;
class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

struct FileForDeviceExInternal2;

// Turns the downloaded block files of one incoming message back into its content: parses the
// headers, then decrypts and verifies every data block and writes the plaintext into a new file
// of the container under "<containerDownloadsPath>/<chatId>". Used for one message on the
// decryption task's thread; the container's calls run on the container's thread.
class FilesJoiner : public QObject {
public:
    // Data blocks are files "2" to "255": the block index is 8 bits wide.
    static constexpr int kMaxDataBlocks = 254;
    // Data blocks are decrypted in chunks of at most this size.
    static constexpr int kReadChunkSize = 131072;
    // Longest name of a received file, in UTF-8 bytes.
    static constexpr int kMaxFileNameBytes = 255;
    // A longer "extension" of a name too long is no extension: the name is cut as a whole.
    static constexpr int kMaxSuffixBytes = 32;

    FilesJoiner(std::shared_ptr<FileSystemInterface> fileSystem,
                std::shared_ptr<FileForDeviceExInternal2> message, const ECKeys& ownECKeys,
                const QString& downloadsPath, const QString& containerDownloadsPath,
                std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage,
                QObject* parent = nullptr);
    ~FilesJoiner() override;

    // Reads blocks "1" and, unless its key is cached, "0"; fills attributes and prepares the
    // decryptor.
    ParseResult parseHeaders();
    // Joins the data blocks into the output file; stop (non-zero) ends it before the next chunk.
    ParseResult parseFileBody(const QAtomicInt& stop);

    // The file name a received file is stored under: the base name of the given name with its
    // control characters replaced, its stem cut to kMaxFileNameBytes in all, or a generated one
    // when it is empty, "." or "..".
    static QString safeFileName(const QString& name, quint64 downloadId);

    // Container path of the joined file; set only when the whole body was joined.
    QString outputFilePath;
    MessageDecryptor decryptor;
    MessageDownloadAttributes attributes;
    // Compact JSON object describing the last failure; empty while nothing failed.
    QByteArray errorDetails;

private:
    std::unique_ptr<FileGeneratedInterface> initFile();
    ParseResult parseEncryptedFile(const QAtomicInt& stop);
    // Checks that the container directory exists, creating it when missing.
    bool ensureDirectory(const QString& dir);
    // Closes the output file and removes it from the container.
    void dropOutput(std::unique_ptr<FileGeneratedInterface>& out);

    QString downloadsPath;
    QString containerDownloadsPath;
    std::shared_ptr<FileForDeviceExInternal2> message;
    ECKeys ownECKeys;
    std::shared_ptr<FileSystemInterface> fileSystem;
    std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage;
    // The chunk being joined, reused for every chunk.
    QByteArray chunk_;
};

}  // namespace ApiV2
}  // namespace CoreApi
