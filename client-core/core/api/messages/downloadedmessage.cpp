/*
 * Fills a DownloadedMessage from the compact inline stream. The mask read first decides which
 * items follow, and they are read in rising order of their bits, so the sequence of reads is the
 * wire format itself. Three items also land in a second field, which is set only after its item
 * was read whole.
 */
#include "downloadedmessage.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

namespace {
using nuvaro::stream::readOrKeep;

// True when the item is absent or was read, so a chain of calls ends only at a failed read.
template <typename T>
bool readIf(QDataStream& in, quint16 mask, quint16 bit, T& value) {
    return (mask & bit) == 0 || readOrKeep(in, value);
}
}  // namespace

QDataStream& operator>>(QDataStream& in, DownloadedMessage& m) {
    m.bodyDecrypted = false;
    qint16 word = 0;
    if (!readOrKeep(in, word)) {
        return in;
    }
    const quint16 mask = quint16(word);
    using M = DownloadedMessage;
    // Set either way, unlike the items: 0x0811 means plain, then fileName and data. PlainFlag has
    // no item behind it.
    m.plain = (mask & M::PlainFlag) != 0;
    if (!readIf(in, mask, M::FileNameItem, m.fileName) ||
        !readIf(in, mask, M::MimeTypeItem, m.mimeType) ||
        !readIf(in, mask, M::SenderHashItem, m.metaInfo.senderHash) ||
        !readIf(in, mask, M::ThumbnailItem, m.thumbnail) ||
        !readIf(in, mask, M::DataItem, m.data)) {
        return in;
    }
    if (mask & M::ReceiversItem) {
        if (!readOrKeep(in, m.receivers)) {
            return in;
        }
        m.receiversCopy = m.receivers;
    }
    if (!readIf(in, mask, M::AttributesItem, m.attributes)) {
        return in;
    }
    if (mask & M::ChatIdOnServerItem) {
        if (!readOrKeep(in, m.chatIdOnServer)) {
            return in;
        }
        m.metaInfo.chatIdOnServer = m.chatIdOnServer;
    }
    if (mask & M::SenderMessageIdItem) {
        if (!readOrKeep(in, m.senderMessageId)) {
            return in;
        }
        m.metaInfo.senderMessageId = m.senderMessageId;
    }
    if (!readIf(in, mask, M::ChatIdItem, m.chatId) ||
        !readIf(in, mask, M::ExtraBytesItem, m.extraBytes)) {
        return in;
    }
    // Both parts go through locals, so a stream that ends between them leaves the old id and data
    // together.
    if (mask & M::PreviewItem) {
        QByteArray id;
        QByteArray data;
        if (!readOrKeep(in, id) || !readOrKeep(in, data)) {
            return in;
        }
        m.previewId = id;
        m.previewData = data;
    }
    readIf(in, mask, M::SenderDeviceHashItem, m.metaInfo.senderDeviceHash);
    return in;
}

}  // namespace ApiV2
}  // namespace CoreApi
