#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <memory>

namespace nuvaro {
namespace ossl {
class Sha256;
}
}  // namespace nuvaro

namespace CoreApi {

class FileSystemInterface;

namespace ApiV2 {

class MessageEncryptor;
class StreamPipe;
struct PendingUpload;

// Writes the block files of one outgoing message into its block directory on the local disk:
// "0" the public header, "1" the encrypted header framed with the public header's hash and "2"
// the encrypted attached file. Runs on the thread of the encryption task that owns it; the
// source file is read from the container, whose calls run on the container's thread.
class FileSplitter : public QObject {
    Q_OBJECT
public:
    enum ConstructorMode : int {
        // A new upload: the block directory is removed first.
        ClearBlocks = 0,
        // A refresh of the headers: existing block files stay.
        KeepBlocks = 1,
    };

    // Source files are read in chunks of this size.
    static constexpr int kReadChunkSize = 131040;

    FileSplitter(std::shared_ptr<FileSystemInterface> fileSystem,
                 std::shared_ptr<PendingUpload> upload, ConstructorMode mode,
                 QObject* parent = nullptr);
    ~FileSplitter() override;

    // Block "0"; the upload keeps the header, its hash and the key material.
    bool makePublicHeader();
    // Block "1"; records its length without the tag as the upload's header size.
    bool makeEncryptedHeader();
    // The data block from the upload's source file; ends at the first chunk boundary after
    // stop is set.
    bool makeBlocksFromFile(const QAtomicInt& stop);
    // Replaces the first 32 bytes of block "1" with the current public-header hash.
    bool fixupEncryptedHeader();
    // Removes the block directory with all its files.
    void clearData();
    void updateBlocksCount();
    // The index of the next block file, in decimal.
    QString getIndex() const;
    // The bytes and the tag as the next block file; nothing for empty bytes.
    bool writeWithoutSplit(const QByteArray& bytes, const QByteArray& tag);
    bool writeFile(const QString& path, const QByteArray& bytes, const QByteArray& tag);
    // Encrypts one chunk of the source file, in place, into the open data block.
    bool writeWithSplitV3(QByteArray chunk, nuvaro::ossl::Sha256& fileHash);
    // The data block of an empty file: IV and tag.
    bool writeEmpty(nuvaro::ossl::Sha256& fileHash);

    // Results of a split.
    qint64 totalEncryptedBytes() const { return totalEncrypted_; }
    quint16 getBlocksCount() const { return blocksCount; }
    const QByteArray& getFileHash() const { return fileHash_; }
    const QByteArray& getTagAccumulator() const { return tagAccumulator_; }

private:
    QString blockPath(const QString& index) const;
    void xorIntoAccumulator(const QByteArray& tag);
    // Ends the open data block with its tag.
    bool closeDataBlock(nuvaro::ossl::Sha256& fileHash);
    // Closes and deletes a data block that cannot be finished.
    void dropDataBlock();
    // Appends to the open data block, through its writer when it has one.
    bool writeToBlock(const char* data, int size);

    qint64 totalEncrypted_ = 0;
    quint64 consumed_ = 0;
    qint64 blockSize = 0;
    quint64 blockIndex_ = 0;
    quint64 fileSize = 0;
    quint16 blocksCount = 0;
    std::shared_ptr<FileSystemInterface> fileSystem_;
    std::shared_ptr<PendingUpload> upload_;
    const ConstructorMode mode_;
    QString messageBlocksPath_;
    QFile currentBlock_;
    // Bytes of the open data block so far, its IV included.
    qint64 blockBytes_ = 0;
    QByteArray tagAccumulator_;
    std::unique_ptr<MessageEncryptor> encryptor_;
    QByteArray fileHash_;
    // The writer only ends with the split's own failure, never with a stop of its own.
    const QAtomicInt writerNeverStops_{0};
    // Writes the open data block on a thread of its own, so that encrypting and hashing the next
    // piece go on while the disk takes this one. Declared after the block: it lets go first.
    std::unique_ptr<StreamPipe> blockWriter_;
};

}  // namespace ApiV2
}  // namespace CoreApi
