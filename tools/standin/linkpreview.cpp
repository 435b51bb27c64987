#include "linkpreview.h"

#include <openssl/pem.h>

#include <QDataStream>
#include <QIODevice>

#include "frontendchats.h"
#include "opensslptr.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

namespace {
void putArray(QDataStream& out, const QByteArray& bytes) {
    out << quint32(bytes.size());
    out.writeRawData(bytes.constData(), bytes.size());
}
}  // namespace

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
    signature.resize(int(size));
    return signature;
}

QByteArray signedLinkPreview(const LinkPreview& preview, const QByteArray& privateKeyPem) {
    const QByteArray record = linkPreviewRecord(preview);
    QByteArray out = record;
    QDataStream tail(&out, QIODevice::Append);
    tail.setByteOrder(QDataStream::BigEndian);
    putArray(tail, signWithKey(record, privateKeyPem));
    return out;
}

void ChatService::setLinkPreview(const QByteArray& url, const LinkPreview& preview) {
    UrlInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        info = urls_.value(url);
    }
    info.preview = signedLinkPreview(preview, control_.contentPrivateKeyPem());
    setUrlInfo(url, info);
}

}  // namespace standin
}  // namespace nuvaro
