// The data of a received chat message: its text and the tagged sections after it (reply,
// resize descriptor, entities).
//
// Properties: nothing read holds more than the input; the text is a prefix of the input; no
// more resizes than the download list offers; a whole message written by the sending side's
// layout reads back as written.

#include <QDataStream>

#include "core/api/messages/types/textentity.h"
#include "core/models/usermessagesmodel.h"
#include "fuzzsupport.h"

namespace {

struct Resize {
    qint32 width;
    qint32 height;
    qint8 format;
    QString name;
};

const QList<DownloadFileInfo> kFiles{DownloadFileInfo{"u0", 10}, DownloadFileInfo{"u1", 20},
                                     DownloadFileInfo{"u2", 30}};

// The layout the sending side writes: text, a zero byte, then the sections.
QByteArray write(const QByteArray& text, qint64 replyId, const QByteArray& replyHash,
                 const QString& displayName, const QList<Resize>& resizes,
                 const QByteArray& entities) {
    QByteArray tail;
    QDataStream out(&tail, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    if (replyId != 0) {
        out << qint8(1) << replyId << replyHash;
    }
    if (!resizes.isEmpty()) {
        out << qint8(2) << qint8(1) << qint8(resizes.size()) << displayName;
        for (const Resize& r : resizes) {
            out << r.width << r.height << r.format << r.name;
        }
    }
    if (!entities.isEmpty()) {
        out << qint8(3) << entities;
    }
    return tail.isEmpty() ? text : text + '\0' + tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray bytes = fuzz::bytes(data, size);
    UserMessagesModel::MessageDataSections out;
    UserMessagesModel::readMessageData(bytes, kFiles, out);
    FUZZ_CHECK(bytes.startsWith(out.text), "the text is not a prefix of the input");
    FUZZ_CHECK(out.resizes.size() <= kFiles.size(), "more resizes than download entries");
    FUZZ_CHECK(
        out.replyMessageSenderHash.size() + out.textEntities.size() + out.displayName.size() <=
            bytes.size(),
        "sections hold more than the input");
    for (const ResizeInfoInternal& resize : out.resizes) {
        FUZZ_CHECK(!resize.downloadUrl.isEmpty(), "a resize without a download URL was kept");
        FUZZ_CHECK(resize.path.size() <= bytes.size(), "a resize name longer than the input");
    }
    if (out.truncated || out.unknownTag || out.resizes.size() != 0) {
        return 0;
    }
    // Whatever read cleanly and had no resizes writes back and reads the same.
    {
        const QByteArray again = write(out.text, out.replyMessageId, out.replyMessageSenderHash,
                                       QString(), {}, out.textEntities);
        UserMessagesModel::MessageDataSections second;
        UserMessagesModel::readMessageData(again, kFiles, second);
        // The text passes the cut-off repair once more on its way back.
        QByteArray text = out.text;
        UserMessagesModel::fixUtf8String(text);
        FUZZ_CHECK(second.text == text && second.replyMessageId == out.replyMessageId &&
                       (out.replyMessageId == 0 ||
                        second.replyMessageSenderHash == out.replyMessageSenderHash) &&
                       second.textEntities == out.textEntities,
                   "a message changed on its way round");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const QByteArray entities =
        TextEntity::listToJson({TextEntity(TextEntity::Bold, 0, 2)}, TextEntity::Compact);
    const QList<Resize> resizes{{64, 48, 0, QStringLiteral("s.png")},
                                {640, 480, 1, QStringLiteral("l.jpg")}};
    QList<QByteArray> seeds;
    seeds << write("plain text", 0, {}, {}, {}, {})
          << write("caf\xc3\xa9 \xe2\x82", 0, {}, {}, {}, {})
          << write("reply", 9, "\xaa\x01", {}, {}, {}) << write("hi", 0, {}, {}, {}, entities)
          << write("photo", 3, "\xbb\x01", QStringLiteral("cat.png"), resizes, entities);
    const QByteArray last = seeds.last();
    seeds << last.left(last.size() / 2) << last + QByteArray(1, '\x09');
    return seeds;
}
