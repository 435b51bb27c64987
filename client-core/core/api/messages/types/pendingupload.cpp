#include "pendingupload.h"

#include <QDataStream>
#include <QFile>
#include <QLoggingCategory>

#include "core/api/messages/types/messageservicetypes.h"
#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"

namespace CoreApi {
namespace ApiV2 {

namespace {
Q_LOGGING_CATEGORY(lcPendingUpload, "c.mesgs.ap")

using nuvaro::stream::readOrKeep;
}  // namespace

std::shared_ptr<PendingUpload> PendingUpload::fromAttributes(
    const MessageUploadAttributes& attributes, const MessageDestinationInfo& destination,
    const QString& uploadsRoot, int fileNumber) {
    NUVARO_DCHECK(attributes.chatIdOnServer != 0 || !destination.receivers.isEmpty(),
                  "Receivers list empty");
    NUVARO_DCHECK(!attributes.mimeType.isEmpty(), "MimeType is empty");
    NUVARO_DCHECK(attributes.senderMessageId != 0, "SenderMessageId incorrect");

    auto upload = std::make_shared<PendingUpload>();
    upload->destination.senderHash = destination.senderHash;
    upload->destination.auxId = destination.auxId;
    upload->destination.ownCertificates = destination.ownCertificates;
    upload->destination.receivers = destination.receivers;
    upload->destination.publicHeaderHash = destination.publicHeaderHash;
    upload->destination.targetDeviceId = destination.targetDeviceId;
    upload->destination.noPush = destination.noPush;
    upload->destination.mentions = destination.mentions;
    upload->attributes = attributes;
    upload->blockDir = uploadsRoot + QLatin1Char('/') +
                       QString::number(attributes.senderMessageId) + QLatin1Char('/') +
                       QString::number(fileNumber);
    upload->editMessageId = attributes.editMessageId;
    upload->mentions = destination.mentions;
    return upload;
}

std::shared_ptr<PendingUpload> PendingUpload::fromByteArray(qint64 rowId, const QByteArray& bytes) {
    auto upload = std::make_shared<PendingUpload>();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    qint8 version = 0;
    if (readOrKeep(in, version)) {
        in >> upload->attributes >> upload->destination;
        readOrKeep(in, upload->sourcePath) && readOrKeep(in, upload->blockDir);
        if (version > 2) {
            readOrKeep(in, upload->blocksMac);
        } else if (!upload->blockDir.contains(
                       QString::number(upload->attributes.senderMessageId))) {
            // Older forms named the block directory after the check value.
            const QString name = upload->blockDir.section(QLatin1Char('/'), -1);
            upload->blocksMac = QByteArray::fromHex(name.toUtf8());
        }
        if (in.status() == QDataStream::Ok) {
            in >> upload->size;
        }
        readOrKeep(in, upload->uploadedBytes) && readOrKeep(in, upload->fileHash) &&
            readOrKeep(in, upload->editMessageId);
        if (version > 3) {
            readOrKeep(in, upload->inOrder);
        }
        if (version > 4) {
            readOrKeep(in, upload->totalSize) && readOrKeep(in, upload->uploadedBefore);
        }
        if (version > 5) {
            readOrKeep(in, upload->mentions);
        }
    }
    upload->id = rowId;
    return upload;
}

QByteArray PendingUpload::toByteArray() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << kByteFormVersion << attributes << destination << sourcePath << blockDir << blocksMac
        << size << uploadedBytes << fileHash << editMessageId << inOrder << totalSize
        << uploadedBefore << mentions;
    return bytes;
}

FileInfo PendingUpload::getFileInfo(const QList<QByteArray>& ownCertificates) const {
    FileInfo info;
    info.chatId = attributes.chatIdOnServer;
    info.senderMessageId = attributes.senderMessageId;
    info.certificateListHash = CachedCertificatesInfo::calcCertificatesHash(ownCertificates) ^
                               certificatesInfo.knownCertsHash;
    info.size = size.fileSize;
    info.blocksCount = size.blocksCount;
    info.fileName = attributes.fileName;
    info.publicHeaderHash = destination.publicHeaderHash;
    info.senderHash = destination.senderHash;
    info.auxId = destination.auxId;
    info.deviceIds = certificatesInfo.devicesInfo.deviceIds;
    info.noPush = destination.noPush;
    if (attributes.groupChat) {
        info.receiverDevices = certificatesInfo.devicesInfo.memberDeviceIds;
    } else if (!destination.receivers.isEmpty()) {
        info.receiverDevices.append(
            qMakePair(destination.receivers.first(), certificatesInfo.devicesInfo.peerDeviceIds));
    } else {
        qCCritical(lcPendingUpload).noquote() << "Broken upload, chat id: " << attributes.chatId;
    }
    info.downloadUrl = downloadUrl;
    info.fileHash = fileHash;
    info.fileId = fileId;
    info.editMessageId = editMessageId;
    info.mentionList = mentions;
    qCDebug(lcPendingUpload).noquote()
        << "PendingUpload::getFileInfo" << "msgId:" << attributes.senderMessageId
        << "groupId:" << attributes.chatId << "certificatesInfo.certsCount"
        << certificatesInfo.knownCertificates.size() << "ownCerts.count" << ownCertificates.size()
        << "certsHash:" << QString::number(info.certificateListHash, 16);
    return info;
}

bool PendingUpload::toUserOwnDevices() const {
    return !attributes.groupChat && destination.receivers.size() == 1 &&
           destination.receivers.first() == destination.senderHash;
}

void PendingUpload::markCertsUpdateNeeded() {
    certificatesInfo.certsUpdateNeeded = attributes.groupChat || !toUserOwnDevices();
}

}  // namespace ApiV2
}  // namespace CoreApi
