#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/messages/filefordeviceex2.h"
#include "core/network/downloadfileinfo.h"

namespace CoreApi {
namespace ApiV2 {

// An incoming message with the state of the download queue; shared between the transfer layer,
// the decryption task, the joiner and the header reader.
struct FileForDeviceExInternal2 : FileForDeviceEx2 {
    // The byte form as the download queue persists it. Version 2 appends resizeNumber, hasBody,
    // downloadUrl and chatId to the fields of version 1.
    QByteArray toByteArray() const;
    // A new record with its defaults and the given queueId, read from the byte form. Bytes that
    // end early or hold malformed lengths leave the remaining fields at their defaults.
    static std::shared_ptr<FileForDeviceExInternal2> fromByteArray(qint64 queueId,
                                                                   const QByteArray& bytes);

    // Creates the block directory with its missing parents; an existing one is left alone.
    bool initBlocksDir() const;
    // Where the block files are: the block directory, or else the one named after downloadId.
    QString blockDirectory(const QString& downloadsPath) const;

    // Id of the entry in the persisted queue; not stored in the byte form.
    qint64 queueId = 0;
    qint32 bookkeepingValue = 0;
    // Block count announced with the message; the joiner compares it with dataBlockCount.
    qint16 announcedBlockCount = 0;
    // Failed download attempts; the transfer layer gives up after the fifth.
    qint32 downloadAttempts = 0;
    QString blockDir;
    // Who queued the download.
    qint32 downloadMode = 0;
    // -1 for the main content, otherwise the index of a resize.
    qint8 resizeNumber = -1;
    // The message carries file content.
    bool hasBody = false;
    QString downloadUrl;
    // Per block index its state; 0 means the block file has to be fetched again.
    QMap<quint8, quint16> downloadedBlocks;
    // The public-header hash named by block 1, kept while block 0 is fetched.
    QByteArray expectedPublicHeaderHash;
    // Appended to the chat's container folder, with its own leading "/"; empty for the folder
    // itself.
    QString chatSubdirectory;
    // Name for the received file in place of the sender's; empty to use the sender's.
    QString targetFileName;

    // Kept in memory only.
    bool stopRequested = false;
    // Its message is gone: the block files go with the download, the encrypted header too.
    bool blocksUnwanted = false;
    bool headerRequested = false;
    // The content was downloaded with the message when decryption started.
    bool bodyDecrypted = false;
    // The encrypted header of a notification that the disk did not take yet.
    QByteArray unwrittenHeader;
    // Change time of a history record.
    QDateTime time;
    // When a history record was sent; its download key is the time of its last change.
    QDateTime created;
    // The message's files, in reverse order of the wire (the last is the first file).
    QList<DownloadFileInfo> fileList;
    // The history request the download belongs to.
    quint64 getChatMessagesAptiCallOpaueData = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2>)
