#pragma once

// Link previews as the service hands them out: the preview record followed by the signature
// the content certificate's key made over the record's bytes.

#include <QByteArray>

namespace nuvaro {
namespace standin {

struct LinkPreview {
    QByteArray url;
    QByteArray normalizedUrl;
    QByteArray title;
    QByteArray description;
    QByteArray imageUrl;
    qint32 imageWidth = 0;
    qint32 imageHeight = 0;
    qint32 reserved = 0;
    QByteArray scaledImage;
};

// url, normalizedUrl, title, description, imageUrl, the three numbers and the scaled image,
// big-endian, each array with its 32-bit length.
QByteArray linkPreviewRecord(const LinkPreview& preview);
// A SHA-256 signature with the PEM private key; empty when the key cannot be read.
QByteArray signWithKey(const QByteArray& data, const QByteArray& privateKeyPem);
// The record, then its signature as a length-prefixed array.
QByteArray signedLinkPreview(const LinkPreview& preview, const QByteArray& privateKeyPem);

}  // namespace standin
}  // namespace nuvaro
