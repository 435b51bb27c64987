#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

class QMimeData;
template <typename... Args>
class Delegate;

// Image preparation shared by the image responses, the avatar pickers and the QML: sizes read
// from file headers, crops to a requested size, rounded corners and the two avatar sizes.
// Stateless; registered for QML as a singleton.
class ImageUtils : public QObject {
    Q_OBJECT
public:
    explicit ImageUtils(QObject* parent = nullptr);

    // The size in the header of the local file of url, turned as its EXIF orientation shows it;
    // (-1, -1) when it cannot be read.
    Q_INVOKABLE static QSize getImageSize(const QUrl& url);
    // Whether the local file of url holds a picture that decodes, of a size within the decode
    // bounds: a picked avatar is checked so before it is shown or sent.
    Q_INVOKABLE static bool isDecodablePicture(const QUrl& url);

    // The image scaled to cover size and cropped to it; null for a null image or a 0x0 size.
    static QImage scaleKeepAspectRatioByExpandingCropCenter(const QImage& image, const QSize& size);
    // The image on a transparent background with corners of radius (clamped to 0..width/2).
    static QImage makeRoundedImage(const QImage& image, double radius);
    // Bytes from a peer or the container decoded in any readable format. Null when they do
    // not decode, or when the size they declare is unknown or too large to hold (more than
    // kMaxDecodedPixels or a side above kMaxDecodedSide): such images are never decoded.
    static QImage decodeImage(const QByteArray& bytes);
    // The same read at most at the size it is drawn: shrunk while decoding to fit size, or to
    // cover it with Qt::KeepAspectRatioByExpanding, so a large picture never takes its whole
    // size in memory. Never enlarged; a side of 0 follows from the other one; an invalid size,
    // or 0 x 0, reads the whole picture.
    static QImage decodeImage(const QByteArray& bytes, const QSize& size, Qt::AspectRatioMode mode);
    // The same for what a random-access device holds from its start, and for a file.
    static QImage decodeImage(QIODevice* device);
    static QImage decodeImage(QIODevice* device, const QSize& size, Qt::AspectRatioMode mode);
    // The size a picture of declared size is read at for decodeImage's size and mode.
    static QSize decodedSize(const QSize& declared, const QSize& size, Qt::AspectRatioMode mode);
    static QImage decodeImageFile(const QString& path);
    // The canvas the decoder would allocate for the device's image: the header's size, and for
    // a GIF the logical screen and every frame's extent, which its reader's size leaves out
    // (it reports a 1 x 1 frame on a 16000 x 16000 screen). Invalid when unknown. The device
    // is left at its start.
    static QSize declaredSize(QIODevice* device);
    static bool withinDecodeBounds(const QSize& size);
    // The picture of clipboard or drop data. Another program's bytes (its "image/" forms) are
    // decoded through the bounds above, as the platform's own conversion has none; an image
    // this process made is taken as it is. Null when none decodes.
    static QImage mimeImage(const QMimeData* data, bool ownData);
    // Scaled fast to fit size keeping its aspect ratio; a side of 0 follows from the other one
    // and 0 x 0 keeps the image as it is, as QML's sourceSize means.
    static QImage fitFast(const QImage& image, const QSize& size);
    static constexpr qint64 kMaxDecodedPixels = 64LL * 1000 * 1000;
    static constexpr int kMaxDecodedSide = 16384;
    // PNG bytes of the image's largest centred square, shrunk to size when larger.
    static QByteArray preprocessAvatarImage(const QImage& image, const QSize& size);
    // Fills both arrays from the image file at url; leaves them as they were when the URL is
    // empty or not local, or the file cannot be read or decoded.
    static void getAvatarsFromUrl(const QUrl& url, const QSize& smallSize, const QSize& bigSize,
                                  QByteArray& smallAvatar, QByteArray& bigAvatar);
    // The same on a pool thread, as a picked picture may take a second to decode: done gets
    // the small and the big avatar, both empty when the file gave none.
    static void getAvatarsFromUrlInBackground(const QUrl& url, const QSize& smallSize,
                                              const QSize& bigSize,
                                              const Delegate<QByteArray, QByteArray>& done);
};
