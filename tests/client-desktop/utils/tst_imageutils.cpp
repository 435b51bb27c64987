/*
 * Exercises the static helpers of ImageUtils with pictures painted or assembled in memory, so the
 * expected size and colour of a result follow from the way its input was made. Helper functions
 * build framed squares, colour bands, encoded bytes and small GIFs; the tests pass these on
 * directly, as a device, as MIME data or as files in one temporary directory. Most tests are
 * data-driven: a function ending in _data fills a table and its partner runs once for each row.
 * The two files written by initTestCase are shared through member paths, so that step has to come
 * first.
 */
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "cameraphoto.h"
#include "utils/imageutils.h"

namespace {

// The two colours have no channel in common, so a pixel blended from both equals neither. An exact
// comparison with kInside therefore also catches an edge that let in some of the frame.
const QColor kOutside(200, 0, 0);
const QColor kInside(0, 0, 200);

// A picture whose largest centred square is kInside and whose rest is kOutside.
QImage framedPicture(int width, int height) {
    // For 640 x 480 the side is 480 and the inner square starts at (80, 0), which leaves an 80
    // pixel strip of kOutside on the left and on the right. A square request has no frame at all.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kOutside);
    const int side = qMin(width, height);
    QPainter painter(&image);
    painter.fillRect((width - side) / 2, (height - side) / 2, side, side, kInside);
    return image;
}

// Three bands along the longer side: a quarter red, half green, a quarter blue.
QImage bands(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // A square picture counts as wide, so its bands run from left to right.
    const bool wide = width >= height;
    const int length = wide ? width : height;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    // The last entry is the full length, so the bands meet and cover every pixel; this matters
    // because the image is not filled beforehand and a new QImage holds undefined pixels. A length
    // of 300 gives 0, 75, 225 and 300.
    const int starts[] = {0, length / 4, length * 3 / 4, length};
    for (int i = 0; i < 3; ++i) {
        const int extent = starts[i + 1] - starts[i];
        painter.fillRect(
            wide ? QRect(starts[i], 0, extent, height) : QRect(0, starts[i], width, extent),
            colours[i]);
    }
    return image;
}

// Encodes in memory through a QBuffer, which QImage::save needs opened for writing. PNG keeps the
// pixels exactly, while JPEG changes them slightly, so tests on JPEG bytes compare colours with a
// tolerance.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A GIF of a two-colour table whose logical screen and frames are as given, each frame 1 x 1
// unless its size says otherwise.
QByteArray gif(int screenWidth, int screenHeight, const QList<QRect>& frames) {
    // GIF stores its 16-bit numbers low byte first: 16000 is 0x3e80 and becomes 80 3e. Negative
    // values or values above 65535 do not fit.
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); };
    QByteArray bytes = "GIF89a" + le16(screenWidth) + le16(screenHeight);
    bytes += QByteArray::fromHex("800000000000ffffff");
    // Only the declared position and size vary; the pixel data appended to each frame is the same.
    // That is how a file of a few dozen bytes can claim a huge canvas. The part before the frames
    // takes 19 bytes, each frame 15 and the closing byte 1, so a GIF of one frame has 35 bytes.
    for (const QRect& frame : frames) {
        bytes += char(0x2c) + le16(frame.x()) + le16(frame.y()) + le16(frame.width()) +
                 le16(frame.height()) + char(0);
        bytes += QByteArray::fromHex("0202440100");
    }
    return bytes + char(0x3b);
}

// Bytes that do not decode give a null image of size 0 x 0, so the size comparison in the calling
// test fails instead of passing silently.
QImage decodePng(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

}  // namespace

// Qt Test finds the tests through the meta-object, so a new one has to be declared under private
// slots. A slot with the suffix _data is not a test itself: it runs just before the slot of the
// same name, after initTestCase, and can therefore use the member paths.
class TestImageUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void avatarsFromAnImageFileComeInBothSizes();
    void avatarsAreLeftUntouchedWhenTheFileIsNoLocalImage_data();
    void avatarsAreLeftUntouchedWhenTheFileIsNoLocalImage();
    void avatarIsTheCentredSquareAndNeverEnlarged_data();
    void avatarIsTheCentredSquareAndNeverEnlarged();

    void cropKeepsTheMiddleOfTheExpandedScale_data();
    void cropKeepsTheMiddleOfTheExpandedScale();
    void cropOfNothingIsNull();

    void roundedImageHasTransparentCorners_data();
    void roundedImageHasTransparentCorners();

    void imageSizeComesFromTheHeader();
    void declaredCanvasBoundsTheDecode_data();
    void declaredCanvasBoundsTheDecode();
    void foreignMimeImagesAreBounded();
    void decodedAtTheSizeDrawn_data();
    void decodedAtTheSizeDrawn();
    void cameraPhotosComeUpright_data();
    void cameraPhotosComeUpright();
    void pickedPictureIsDecodedWhole_data();
    void pickedPictureIsDecodedWhole();

private:
    // Holds all files the tests write and deletes them when the test object is destroyed.
    QTemporaryDir dir_;
    QString pngPath_;
    QString textPath_;
};

// A failed check here makes Qt Test skip the tests that follow, since they could not rely on the
// files.
void TestImageUtils::initTestCase() {
    QVERIFY(dir_.isValid());
    pngPath_ = dir_.filePath(QStringLiteral("picture.png"));
    QVERIFY(framedPicture(640, 480).save(pngPath_, "PNG"));
    // The name ends in .png although the content is text, so a test using it shows that the
    // content decides and not the suffix. The QFile is flushed and closed when it goes out of
    // scope at the end of this function.
    textPath_ = dir_.filePath(QStringLiteral("notes.png"));
    QFile text(textPath_);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture, whatever the name says\n");
}

void TestImageUtils::avatarsFromAnImageFileComeInBothSizes() {
    QByteArray small;
    QByteArray big;
    ImageUtils::getAvatarsFromUrl(QUrl::fromLocalFile(pngPath_), QSize(64, 64), QSize(256, 256),
                                  small, big);

    // The PNG signature is checked first, because the avatars must be encoded as PNG whatever the
    // source format is.
    QVERIFY(big.startsWith("\x89PNG"));
    QVERIFY(small.startsWith("\x89PNG"));
    const QImage bigImage = decodePng(big);
    const QImage smallImage = decodePng(small);
    QCOMPARE(bigImage.size(), QSize(256, 256));
    QCOMPARE(smallImage.size(), QSize(64, 64));
    // The centred square only: its corners are not the frame's colour.
    for (const QImage& avatar : {bigImage, smallImage}) {
        const int last = avatar.width() - 1;
        for (const QPoint& corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
            QCOMPARE(avatar.pixelColor(corner), kInside);
        }
    }
}

// An empty URL is the one failure expected to stay silent, so its warning column is empty. The
// other rows name the start of the warning that must be logged.
void TestImageUtils::avatarsAreLeftUntouchedWhenTheFileIsNoLocalImage_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("warning");

    QTest::newRow("empty") << QUrl() << QString();
    QTest::newRow("remote") << QUrl(QStringLiteral("https://example.org/me.png"))
                            << QStringLiteral("getAvatarsFromUrl URL is not local:");
    QTest::newRow("missing") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/me.png"))
                             << QStringLiteral("getAvatarsFromUrl Failed to open avatar file:");
    QTest::newRow("text") << QUrl::fromLocalFile(textPath_)
                          << QStringLiteral(
                                 "getAvatarsFromUrl Failed to open avatar file as image!");
}

void TestImageUtils::avatarsAreLeftUntouchedWhenTheFileIsNoLocalImage() {
    QFETCH(QUrl, url);
    QFETCH(QString, warning);
    if (!warning.isEmpty()) {
        // Qt Test fails the row if the announced message never arrives, so this asserts the
        // warning as well as hiding it. The text is escaped because it is matched as a pattern,
        // and it is anchored only at the start because a path or URL may follow.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') +
                                                              QRegularExpression::escape(warning)));
    }
    // The outputs start with recognisable content, so clearing them on failure would be noticed
    // just as overwriting them would.
    QByteArray small("small before");
    QByteArray big("big before");
    ImageUtils::getAvatarsFromUrl(url, QSize(64, 64), QSize(256, 256), small, big);
    QCOMPARE(small, QByteArray("small before"));
    QCOMPARE(big, QByteArray("big before"));
}

void TestImageUtils::avatarIsTheCentredSquareAndNeverEnlarged_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    // The square cut from 50 x 80 has a side of 50, below the 100 asked for, and stays at 50. From
    // 400 x 300 the square has a side of 300 and is shrunk to 100.
    QTest::newRow("tall, smaller than asked") << QSize(50, 80) << QSize(100, 100) << QSize(50, 50);
    QTest::newRow("wide, larger than asked")
        << QSize(400, 300) << QSize(100, 100) << QSize(100, 100);
    QTest::newRow("square, as asked") << QSize(100, 100) << QSize(100, 100) << QSize(100, 100);
}

void TestImageUtils::avatarIsTheCentredSquareAndNeverEnlarged() {
    QFETCH(QSize, source);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);

    const QImage avatar = decodePng(ImageUtils::preprocessAvatarImage(
        framedPicture(source.width(), source.height()), requested));
    QCOMPARE(avatar.size(), expected);
    // Two opposite corners are enough: a square cut off-centre or too large would bring kOutside
    // into at least one of them.
    QCOMPARE(avatar.pixelColor(0, 0), kInside);
    QCOMPARE(avatar.pixelColor(expected.width() - 1, expected.height() - 1), kInside);
}

void TestImageUtils::cropKeepsTheMiddleOfTheExpandedScale_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<QPoint>("cropAt");

    // To cover 100 x 100, 300 x 200 is halved to 150 x 100. The 50 surplus columns are split
    // evenly, so the crop starts at x = 25.
    QTest::newRow("wide") << QSize(300, 200) << QSize(150, 100) << QPoint(25, 0);
    QTest::newRow("tall") << QSize(200, 300) << QSize(100, 150) << QPoint(0, 25);
}

void TestImageUtils::cropKeepsTheMiddleOfTheExpandedScale() {
    QFETCH(QSize, source);
    QFETCH(QSize, scaled);
    QFETCH(QPoint, cropAt);

    const QImage image = bands(source.width(), source.height());
    const QImage cropped =
        ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(image, QSize(100, 100));
    QCOMPARE(cropped.size(), QSize(100, 100));
    // The scaled size already has the source's proportions, so the aspect ratio can be ignored
    // here. The result must match pixel for pixel, which ties the helper to smooth scaling
    // followed by a centred copy.
    const QImage expected = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .copy(QRect(cropAt, QSize(100, 100)));
    QCOMPARE(cropped, expected);
    // Both outer bands are cut to a sliver; the middle one is whole.
    QCOMPARE(cropped.pixelColor(50, 50), QColor(Qt::green));
    // At a length of 150 the outer bands are 37.5 pixels each. Cutting 25 from both ends leaves
    // about 12 pixels of red and of blue, so the two corners still show them.
    QCOMPARE(cropped.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(cropped.pixelColor(99, 99), QColor(Qt::blue));
}

void TestImageUtils::cropOfNothingIsNull() {
    const QImage image = bands(100, 100);
    const QImage same =
        ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(image, QSize(100, 100));
    // Equal cache keys mean that the very same pixel data came back: a picture already of the
    // requested size is neither scaled nor copied.
    QCOMPARE(same.cacheKey(), image.cacheKey());
    QVERIFY(ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(image, QSize(0, 0)).isNull());
    QVERIFY(
        ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(QImage(), QSize(10, 10)).isNull());
    QVERIFY(ImageUtils::makeRoundedImage(QImage(), 4).isNull());
}

void TestImageUtils::roundedImageHasTransparentCorners_data() {
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("cornerClear");
    QTest::addColumn<bool>("nearCornerClear");

    // (3, 3) lies inside a corner arc of radius 10 but outside the circle that a radius clamped
    // to half the width makes.
    QTest::newRow("radius 10") << 10.0 << true << false;
    // Measured from its centre, pixel (3, 3) is about 9.2 from the arc centre (10, 10), within
    // radius 10, so it stays visible. With the radius clamped to 20 it is about 23.3 from (20, 20)
    // and is cut away. A negative radius rounds nothing.
    QTest::newRow("larger than half the width") << 100.0 << true << true;
    QTest::newRow("negative") << -5.0 << false << false;
}

void TestImageUtils::roundedImageHasTransparentCorners() {
    QFETCH(double, radius);
    QFETCH(bool, cornerClear);
    QFETCH(bool, nearCornerClear);

    QImage source(40, 40, QImage::Format_RGB32);
    source.fill(kInside);
    const QImage rounded = ImageUtils::makeRoundedImage(source, radius);
    QCOMPARE(rounded.size(), source.size());
    // The source has no alpha channel, so the result needs another format to hold transparent
    // corners.
    QCOMPARE(rounded.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(qAlpha(rounded.pixel(0, 0)) == 0, cornerClear);
    QCOMPARE(qAlpha(rounded.pixel(39, 39)) == 0, cornerClear);
    QCOMPARE(qAlpha(rounded.pixel(3, 3)) == 0, nearCornerClear);
    QCOMPARE(rounded.pixelColor(20, 20), kInside);
}

void TestImageUtils::imageSizeComesFromTheHeader() {
    ImageUtils utils;
    QCOMPARE(utils.getImageSize(QUrl::fromLocalFile(pngPath_)), QSize(640, 480));
    // A file that is no picture and a file that does not exist give the same answer, the invalid
    // size, and callers cannot tell them apart by it.
    QCOMPARE(ImageUtils::getImageSize(QUrl::fromLocalFile(textPath_)), QSize(-1, -1));
    QCOMPARE(ImageUtils::getImageSize(QUrl::fromLocalFile(dir_.filePath("none.png"))),
             QSize(-1, -1));
}

// The declared column is the canvas a decoder would have to allocate, and decodes tells whether
// that is allowed. At four bytes a pixel, 16000 x 16000 would take 1,024,000,000 bytes, though the
// GIF itself has 35.
void TestImageUtils::declaredCanvasBoundsTheDecode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("PNG") << encoded(framedPicture(64, 48), "PNG") << QSize(64, 48) << true;
    QTest::newRow("GIF of two frames")
        << gif(8, 8, {QRect(0, 0, 1, 1), QRect(7, 7, 1, 1)}) << QSize(8, 8) << true;
    // Qt's reader reports the 1 x 1 frame and allocates the whole screen.
    QTest::newRow("GIF screen 16000 x 16000")
        << gif(16000, 16000, {QRect(0, 0, 1, 1)}) << QSize(16000, 16000) << false;
    // The screen is only 1 x 1, but the second frame ends at 15999 + 1 = 16000 in both directions.
    // The declared size has to cover the frames as well as the screen.
    QTest::newRow("GIF frame far past its screen")
        << gif(1, 1, {QRect(0, 0, 1, 1), QRect(15999, 15999, 1, 1)}) << QSize(16000, 16000)
        << false;
    // This canvas has only 16385 pixels, so a limit on the area alone would let it through; the
    // length of a side has to be bounded too.
    QTest::newRow("GIF screen 16385 x 1")
        << gif(16385, 1, {QRect(0, 0, 1, 1)}) << QSize(16385, 1) << false;
    // The 19 opening bytes and the 10 that describe the frame are present, but only 3 of its 5
    // data bytes. A size could be read from the header, yet none is reported for a file that
    // breaks off.
    QTest::newRow("GIF cut inside its frame")
        << gif(8, 8, {QRect(0, 0, 1, 1)}).left(32) << QSize() << false;
    QTest::newRow("not an image") << QByteArray("GIF? no, words") << QSize() << false;
}

void TestImageUtils::declaredCanvasBoundsTheDecode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);
    QFETCH(bool, decodes);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(ImageUtils::declaredSize(&buffer), declared);
    // Measuring must leave the device at its start, on failure too, so that the same device can be
    // handed to a decoder afterwards.
    QCOMPARE(buffer.pos(), qint64(0));
    QCOMPARE(!ImageUtils::decodeImage(bytes).isNull(), decodes);
    const QString path = dir_.filePath(QStringLiteral("declared"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes to disk before decodeImageFile opens the path by itself. The rows
    // reuse one file name, and opening for writing empties it each time.
    file.close();
    QCOMPARE(!ImageUtils::decodeImageFile(path).isNull(), decodes);
}

void TestImageUtils::foreignMimeImagesAreBounded() {
    // Another program's clipboard: only its encoded forms are decoded, within the bounds.
    QMimeData foreign;
    foreign.setData(QStringLiteral("image/gif"), gif(16000, 16000, {QRect(0, 0, 1, 1)}));
    QVERIFY(ImageUtils::mimeImage(&foreign, false).isNull());
    // The oversized GIF is still in the object, since setData replaces only data of the same type.
    // The PNG has to be found even though another offered form is refused.
    foreign.setData(QStringLiteral("image/png"), encoded(framedPicture(30, 20), "PNG"));
    QCOMPARE(ImageUtils::mimeImage(&foreign, false).size(), QSize(30, 20));
    // This process's own image is taken as it is.
    QMimeData own;
    own.setImageData(framedPicture(7, 5));
    QCOMPARE(ImageUtils::mimeImage(&own, true).size(), QSize(7, 5));
    // No encoded form was set on this object, only a QImage, and it is expected back with the flag
    // false as well.
    QCOMPARE(ImageUtils::mimeImage(&own, false).size(), QSize(7, 5));
    QVERIFY(ImageUtils::mimeImage(nullptr, false).isNull());
}

void TestImageUtils::decodedAtTheSizeDrawn_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("decoded");
    const QByteArray png = encoded(bands(1200, 800), "PNG");
    const QByteArray jpeg = encoded(bands(1200, 800), "JPG");
    // The mode travels through the table as an int and is cast back to Qt::AspectRatioMode in the
    // test.
    const int fit = Qt::KeepAspectRatio;
    const int cover = Qt::KeepAspectRatioByExpanding;
    // Fitting 1200 x 800 into 300 x 300 is decided by the width: a factor of 0.25 gives 300 x 200.
    // Covering is decided by the height: a factor of 0.375 gives 450 x 300.
    QTest::newRow("PNG fitted") << png << QSize(300, 300) << fit << QSize(300, 200);
    QTest::newRow("PNG covering") << png << QSize(300, 300) << cover << QSize(450, 300);
    QTest::newRow("JPEG fitted") << jpeg << QSize(300, 300) << fit << QSize(300, 200);
    QTest::newRow("JPEG covering") << jpeg << QSize(300, 300) << cover << QSize(450, 300);
    // A zero side sets no limit, so the other one alone decides: 120 / 1200 = 0.1 gives 120 x 80.
    QTest::newRow("width only") << png << QSize(120, 0) << fit << QSize(120, 80);
    QTest::newRow("height only") << png << QSize(0, 40) << fit << QSize(60, 40);
    QTest::newRow("never enlarged") << png << QSize(2400, 2400) << fit << QSize(1200, 800);
    // Covering 1000 x 1000 would need a height of 1000 and so a factor of 1.25; the picture keeps
    // its own size instead.
    QTest::newRow("covering, never enlarged")
        << png << QSize(1000, 1000) << cover << QSize(1200, 800);
    // An invalid size and 0 x 0 both ask for the whole picture.
    QTest::newRow("no size") << png << QSize() << fit << QSize(1200, 800);
    QTest::newRow("0 x 0") << png << QSize(0, 0) << fit << QSize(1200, 800);
    QTest::newRow("GIF, read whole by its reader")
        << gif(8, 8, {QRect(0, 0, 1, 1)}) << QSize(4, 4) << fit << QSize(8, 8);
    // A refused or broken picture gives a null image, whose size is 0 x 0 and not the invalid
    // size.
    QTest::newRow("beyond the bounds")
        << gif(16000, 16000, {QRect(0, 0, 1, 1)}) << QSize(40, 40) << fit << QSize(0, 0);
    QTest::newRow("PNG cut short")
        << png.left(png.size() / 2) << QSize(300, 300) << fit << QSize(0, 0);
}

// Read shrunk, so a picture drawn small never takes its whole size in memory; what is read is
// still the whole picture.
void TestImageUtils::decodedAtTheSizeDrawn() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(int, mode);
    QFETCH(QSize, decoded);
    const QImage image = ImageUtils::decodeImage(bytes, size, Qt::AspectRatioMode(mode));
    QCOMPARE(image.size(), decoded);
    // Leaves out the null images and the 8 x 8 GIF, which have no bands to look at. The smallest
    // banded result is 60 wide.
    if (image.width() < 12) return;
    // The three bands across the whole width: a quarter red, half green, a quarter blue.
    const int y = image.height() / 2;
    // The margin of 40 in each channel absorbs JPEG loss and the smoothing of the scaler, yet is
    // far too small to confuse two of the pure band colours.
    const auto near = [](QRgb pixel, QColor colour) {
        return qAbs(qRed(pixel) - colour.red()) < 40 && qAbs(qGreen(pixel) - colour.green()) < 40 &&
               qAbs(qBlue(pixel) - colour.blue()) < 40;
    };
    // The samples lie in the middle of the bands: at a width of 300 they are x = 37, 150 and 262,
    // with the borders at 75 and 225. A decoder that read only part of the picture would shift
    // them.
    QVERIFY(near(image.pixel(image.width() / 8, y), Qt::red));
    QVERIFY(near(image.pixel(image.width() / 2, y), Qt::green));
    QVERIFY(near(image.pixel(image.width() * 7 / 8, y), Qt::blue));
}

void TestImageUtils::cameraPhotosComeUpright_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("decoded");
    const int fit = Qt::KeepAspectRatio;
    const int cover = Qt::KeepAspectRatioByExpanding;
    // Whatever the orientation, the expected size is the upright 300 x 400.
    QTest::newRow("6, whole") << 6 << QSize() << fit << QSize(300, 400);
    QTest::newRow("8, whole") << 8 << QSize() << fit << QSize(300, 400);
    QTest::newRow("3, whole") << 3 << QSize() << fit << QSize(300, 400);
    QTest::newRow("1, whole") << 1 << QSize() << fit << QSize(300, 400);
    // The limits apply to the upright sides. The height decides with 150 / 400, and the width of
    // 112.5 becomes 112; fitting before turning would mix up the two sides.
    QTest::newRow("6, fitted") << 6 << QSize(150, 150) << fit << QSize(112, 150);
    QTest::newRow("8, covering") << 8 << QSize(150, 150) << cover << QSize(150, 200);
    QTest::newRow("6, width only") << 6 << QSize(60, 0) << fit << QSize(60, 80);
}

// A phone's photo is shown, scaled and copied the way up it was taken: read as stored, it lay on
// its side or stood on its head in every row, thumbnail, viewer and compressed copy.
void TestImageUtils::cameraPhotosComeUpright() {
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(int, mode);
    QFETCH(QSize, decoded);
    const QByteArray jpeg = cameraphoto::jpeg(bands(300, 400), orientation);
    const QImage image = ImageUtils::decodeImage(jpeg, size, Qt::AspectRatioMode(mode));
    QCOMPARE(image.size(), decoded);
    const auto near = [](QRgb pixel, QColor colour) {
        return qAbs(qRed(pixel) - colour.red()) < 60 && qAbs(qGreen(pixel) - colour.green()) < 60 &&
               qAbs(qBlue(pixel) - colour.blue()) < 60;
    };
    const int x = image.width() / 2;
    // Red has to be at the top and blue at the bottom. The size alone would not reveal a picture
    // standing on its head, because that has the same dimensions.
    QVERIFY(near(image.pixel(x, image.height() / 8), Qt::red));
    QVERIFY(near(image.pixel(x, image.height() / 2), Qt::green));
    QVERIFY(near(image.pixel(x, image.height() * 7 / 8), Qt::blue));
    // The size the rows lay the picture out by is the upright one.
    const QString path = dir_.filePath(QStringLiteral("camera-%1.jpg").arg(orientation));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();
    // A size taken from the stored pixels without regard to the orientation could come out as 400
    // x 300, and the layout would then not match the decoded picture.
    QCOMPARE(ImageUtils::getImageSize(QUrl::fromLocalFile(path)), QSize(300, 400));
}

void TestImageUtils::pickedPictureIsDecodedWhole_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodable");
    const QByteArray png = encoded(bands(600, 400), "PNG");
    QTest::newRow("PNG") << png << true;
    QTest::newRow("JPEG") << encoded(bands(600, 400), "JPG") << true;
    // Its header reads as a picture; its pixels stop half way.
    QTest::newRow("PNG cut short") << png.left(png.size() / 2) << false;
    // Qt's reader shows nothing of it either.
    QTest::newRow("PNG without its end") << png.left(png.size() - 12) << false;
    // The first 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk: enough to learn
    // the size, with no pixels behind it.
    QTest::newRow("header only") << png.left(33) << false;
    QTest::newRow("text") << QByteArray("not a picture\n") << false;
    QTest::newRow("GIF of a 16000 x 16000 screen")
        << gif(16000, 16000, {QRect(0, 0, 1, 1)}) << false;
}

// A picture picked for an avatar is taken only when it decodes: a file whose header reads as a
// picture but whose pixels are cut was taken before, though no avatar can be made of it.
void TestImageUtils::pickedPictureIsDecodedWhole() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodable);
    // The row's tag becomes part of the file name, so each row has its own file and a tag must not
    // contain a path separator.
    const QString path = dir_.filePath(QStringLiteral("picked-%1").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QCOMPARE(ImageUtils::isDecodablePicture(QUrl::fromLocalFile(path)), decodable);
    // What the check takes, the avatars are made of.
    QByteArray small;
    QByteArray big;
    ImageUtils::getAvatarsFromUrl(QUrl::fromLocalFile(path), QSize(40, 40), QSize(200, 200), small,
                                  big);
    // Ties the two functions together: if isDecodablePicture accepted a file that
    // getAvatarsFromUrl cannot use, a user could pick a picture and get no avatar.
    QCOMPARE(!small.isEmpty() && !big.isEmpty(), decodable);
}

// Supplies main with the application object and runs the slots. The moc output is included below
// because a Q_OBJECT class defined in a .cpp file needs its meta-object code compiled where the
// class is visible.
QTEST_MAIN(TestImageUtils)
#include "tst_imageutils.moc"
