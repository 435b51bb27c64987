/*
 * Turns link previews into signed byte records and answers preview requests with them. A record is
 * serialized first, then signed, and the signature is appended to the same bytes. For a request,
 * pagePreviewToFetch decides whether the page has to be read; once it has been, pagePreviewAnswer
 * signs the result, stores it under its url and builds the reply. setLinkPreview sets a preview
 * without a page. The methods share urls_ and pagePreviews_ under mutex_, which is not held while
 * signing.
 */
#include "linkpreview.h"

#include <openssl/pem.h>

#include <QDataStream>
#include <QIODevice>

#include "frontendchats.h"
#include "opensslptr.h"
#include "pagepreviewfetcher.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

namespace {
constexpr quint16 kGetPreviewForUrlCommand = 0x0B52;
// Answers carry the request's command with the high bit set.
constexpr quint16 kGetPreviewForUrlAnswer = kGetPreviewForUrlCommand | 0x8000;

// Length, then bytes: "abc" becomes 00 00 00 03 61 62 63 in a big-endian stream. QDataStream's own
// operator would write a null array's length as FF FF FF FF; here it is 0.
void putArray(QDataStream& out, const QByteArray& bytes) {
    out << quint32(bytes.size());
    out.writeRawData(bytes.constData(), bytes.size());
}
}  // namespace

// The signature covers exactly these bytes, so a change in field order or width changes what is
// signed.
QByteArray linkPreviewRecord(const LinkPreview& preview) {
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    for (const QByteArray* text : {&preview.url, &preview.normalizedUrl, &preview.title,
                                   &preview.description, &preview.imageUrl}) {
        putArray(out, *text);
    }
    out << preview.imageWidth << preview.imageHeight << preview.reserved;
    putArray(out, preview.scaledImage);
    return record;
}

QByteArray signWithKey(const QByteArray& data, const QByteArray& privateKeyPem) {
    ossl::Bio bio = ossl::readBio(privateKeyPem);
    ossl::Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ossl::MdCtx context(EVP_MD_CTX_new());
    size_t size = 0;
    // The first EVP_DigestSign has no buffer and only asks for the largest signature size. A
    // missing key stops the chain before it is used.
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1) {
        return QByteArray();
    }
    QByteArray signature(int(size), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1) {
        return QByteArray();
    }
    // The second call sets size to the bytes really written, which for some key types is less than
    // the maximum.
    signature.resize(int(size));
    return signature;
}

QByteArray signedLinkPreview(const LinkPreview& preview, const QByteArray& privateKeyPem) {
    const QByteArray record = linkPreviewRecord(preview);
    QByteArray out = record;
    // Append keeps the record in front; a failed signing leaves just a zero length after it.
    QDataStream tail(&out, QIODevice::Append);
    tail.setByteOrder(QDataStream::BigEndian);
    putArray(tail, signWithKey(record, privateKeyPem));
    return out;
}

void ChatService::setPagePreviews(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    pagePreviews_ = on;
}

std::optional<QPair<quint64, QByteArray>> ChatService::pagePreviewToFetch(
    quint16 command, const QByteArray& payload) const {
    if (command != kGetPreviewForUrlCommand) return std::nullopt;
    WireReader in(payload);
    const quint64 opaque = in.u64();
    const QByteArray url = in.bytes();
    in.u32();
    std::lock_guard<std::mutex> lock(mutex_);
    // value() gives an empty entry for an unknown url and does not insert one.
    if (!in.ok() || !pagePreviews_ || !urls_.value(url).preview.isEmpty() ||
        !isLoopbackPageUrl(url)) {
        return std::nullopt;
    }
    return QPair<quint64, QByteArray>(opaque, url);
}

ChatReply ChatService::pagePreviewAnswer(quint64 opaque, const QByteArray& url,
                                         const std::optional<LinkPreview>& preview) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    // Nothing is stored here, so a later request for the url can lead to another fetch.
    if (!preview) {
        out << opaque << chatresult::kNoPreview;
        return ChatReply{kGetPreviewForUrlAnswer, opaque, payload, false};
    }
    const QByteArray signedPreview = signedLinkPreview(*preview, control_.contentPrivateKeyPem());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the preview alone; from then on pagePreviewToFetch returns nothing for this
        // url.
        urls_[url].preview = signedPreview;
    }
    out << opaque << quint64(0);
    // Written raw, without a length in front: the signed preview runs to the payload's end.
    out.writeRawData(signedPreview.constData(), signedPreview.size());
    return ChatReply{kGetPreviewForUrlAnswer, opaque, payload, false};
}

void ChatService::setLinkPreview(const QByteArray& url, const LinkPreview& preview) {
    UrlInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Starts from the stored entry, so its other fields go back unchanged through setUrlInfo.
        info = urls_.value(url);
    }
    info.preview = signedLinkPreview(preview, control_.contentPrivateKeyPem());
    setUrlInfo(url, info);
}

}  // namespace standin
}  // namespace nuvaro
