/*
 * Converts a queued download to and from the bytes kept in the persisted queue, and settles where
 * its block files lie. Both directions use the same field order behind a leading version byte and
 * pin the same QDataStream version, since Qt's encoding of a type may differ between stream
 * versions.
 */
#include "filefordeviceexinternal2.h"

#include <QDataStream>
#include <QDir>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

namespace {
constexpr qint8 kByteFormVersion = 2;
}  // namespace

using nuvaro::stream::readOrKeep;

QByteArray FileForDeviceExInternal2::toByteArray() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << kByteFormVersion << static_cast<const FileForDeviceEx2&>(*this) << bookkeepingValue
        << announcedBlockCount << downloadAttempts << blockDir << downloadMode;
    out << resizeNumber << hasBody << downloadUrl << chatId;
    return bytes;
}

std::shared_ptr<FileForDeviceExInternal2> FileForDeviceExInternal2::fromByteArray(
    qint64 queueId, const QByteArray& bytes) {
    auto record = std::make_shared<FileForDeviceExInternal2>();
    // Set before any read, so that even empty bytes give a record with its queueId.
    record->queueId = queueId;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    qint8 version = 0;
    if (!readOrKeep(in, version)) {
        return record;
    }
    in >> static_cast<FileForDeviceEx2&>(*record);
    readOrKeep(in, record->bookkeepingValue) && readOrKeep(in, record->announcedBlockCount) &&
        readOrKeep(in, record->downloadAttempts) && readOrKeep(in, record->blockDir) &&
        readOrKeep(in, record->downloadMode);
    // Version 1 ends here; any other value below 2 is read as version 1, above 2 as version 2.
    if (version >= 2) {
        // A version 1 record skips this and keeps resizeNumber -1, hasBody false and chatId 0.
        readOrKeep(in, record->resizeNumber) && readOrKeep(in, record->hasBody) &&
            readOrKeep(in, record->downloadUrl) && readOrKeep(in, record->chatId);
    }
    return record;
}

// False without a block directory, before mkpath sees an empty path.
bool FileForDeviceExInternal2::initBlocksDir() const {
    return !blockDir.isEmpty() && QDir().mkpath(blockDir);
}

QString FileForDeviceExInternal2::blockDirectory(const QString& downloadsPath) const {
    if (!blockDir.isEmpty()) {
        return blockDir;
    }
    // downloadsPath "/d" and downloadId 42 give "/d/42"; nothing is created here.
    return downloadsPath + QLatin1Char('/') + QString::number(downloadId);
}

}  // namespace ApiV2
}  // namespace CoreApi
