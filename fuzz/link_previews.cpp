// Signed link previews as they arrive with messages and preview answers: the preview record
// and the signature after it.
//
// Properties: the signed part is a prefix of the input and the signature lies after it, so
// together they are no longer than the input; the record written back with its signature reads
// as the same record and signature.

#include <QDataStream>
#include <QIODevice>

#include "core/api/messages/types/messagepreviewinfo.h"
#include "fuzzsupport.h"

namespace {

using CoreApi::MessagePreviewInfo;

QByteArray write(const MessagePreviewInfo& info) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << info;
    return bytes;
}

bool same(const MessagePreviewInfo& a, const MessagePreviewInfo& b) {
    return a.url == b.url && a.normalizedUrl == b.normalizedUrl && a.title == b.title &&
           a.description == b.description && a.imageUrl == b.imageUrl &&
           a.imageWidth == b.imageWidth && a.imageHeight == b.imageHeight &&
           a.reserved == b.reserved && a.scaledImage == b.scaledImage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray bytes = fuzz::bytes(data, size);
    CoreApi::SignedPreviewData read;
    if (!CoreApi::readSignedPreviewData(bytes, read)) {
        return 0;
    }
    FUZZ_CHECK(bytes.startsWith(read.signedPart), "the signed part is not the input's start");
    FUZZ_CHECK(read.signedPart.size() + read.signature.size() <= bytes.size(),
               "record and signature hold more than the input");
    FUZZ_CHECK(read.info.sign.isEmpty(), "the record reader filled the signature");
    MessagePreviewInfo withSign = read.info;
    withSign.sign = read.signature;
    CoreApi::SignedPreviewData again;
    FUZZ_CHECK(CoreApi::readSignedPreviewData(write(withSign), again),
               "a written preview did not read");
    FUZZ_CHECK(same(again.info, read.info) && again.signature == read.signature,
               "a preview changed on its way round");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    MessagePreviewInfo info;
    info.url = QStringLiteral("https://example.org/news");
    info.normalizedUrl = QStringLiteral("example.org/news");
    info.title = QStringLiteral("Title \u00e4");
    info.description = QStringLiteral("Text");
    info.imageWidth = 64;
    info.imageHeight = 32;
    info.scaledImage = QByteArray(40, 'i');
    info.sign = QByteArray(72, 's');
    QList<QByteArray> seeds;
    const QByteArray full = write(info);
    seeds << full << full.left(full.size() - 10) << full.left(20);
    info.sign.clear();
    seeds << write(info) << write(MessagePreviewInfo());
    return seeds;
}
