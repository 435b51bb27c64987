#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDataStream;

namespace CoreApi {

// The link preview of a message. A message holds it through a shared pointer; its full image
// is kept beside it on the message.
struct MessagePreviewInfo {
    QString url;
    QString normalizedUrl;
    QString title;
    QByteArray scaledImage;
    qint32 imageWidth = 0;
    qint32 imageHeight = 0;
    // Carried along in the preview's stream form; neither stored nor read here.
    qint32 reserved = 0;
    QString imageUrl;
    QString description;
    // The server's signature was verified.
    bool valid = false;
    QByteArray sign;
};

// url, normalizedUrl, title, description, imageUrl (UTF-8 arrays), imageWidth, imageHeight,
// reserved, scaledImage, sign; no version byte, valid is not written.
QDataStream& operator<<(QDataStream& stream, const MessagePreviewInfo& info);
// Reads the first nine items of that form; sign stays empty. Texts end at their first zero
// byte. A short or damaged stream leaves its status set and info partly filled.
QDataStream& operator>>(QDataStream& stream, MessagePreviewInfo& info);

// A preview as the server signs it: the record's stream form (version 16) followed by the
// signature as a length-prefixed array.
struct SignedPreviewData {
    MessagePreviewInfo info;
    // The bytes the signature covers: the record alone.
    QByteArray signedPart;
    QByteArray signature;
};
// False when the record cannot be read whole; a missing or cut signature reads as empty.
bool readSignedPreviewData(const QByteArray& data, SignedPreviewData& out);

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessagePreviewInfo)
