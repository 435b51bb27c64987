#include <QMutex>
#include <QQmlProperty>
#include <QQuickAsyncImageProvider>
#include <QQuickItem>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "entries/messageentry.h"
#include "qmlwindowtest.h"

// Rows and components on a screen of two device pixels to the logical one: the pictures are
// asked of the image providers at the device pixels they cover, neither at the logical size
// (blurred once drawn) nor at that scaled twice (four times the memory).

namespace {

constexpr double kScale = 2;

// Answers every request at once with a plain picture of the size asked, and notes the size.
class RecordingProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& size) override {
        {
            QMutexLocker lock(&mutex_);
            requested_.insert(QUrl(id).path().section(QLatin1Char('/'), -1), size);
        }
        return new Response(size);
    }
    QSize requested(const QString& kind) {
        QMutexLocker lock(&mutex_);
        return requested_.value(kind);
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        requested_.clear();
    }

private:
    class Response : public QQuickImageResponse {
    public:
        explicit Response(const QSize& size)
            : image_(size.isValid() && !size.isEmpty() ? size : QSize(16, 16),
                     QImage::Format_RGB32) {
            image_.fill(Qt::darkCyan);
            QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
        }
        QQuickTextureFactory* textureFactory() const override {
            return QQuickTextureFactory::textureFactoryForImage(image_);
        }

    private:
        QImage image_;
    };

    QMutex mutex_;
    QHash<QString, QSize> requested_;
};

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.common 1.0

Window {
    width: 900
    height: 700
    visible: true
    property var item: null

    function make(url, properties) {
        if (item)
            item.destroy()
        var component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return false
        }
        item = component.createObject(column, properties)
        return item !== null
    }

    Column { id: column; width: 800 }
}
)";

}  // namespace

class TestScaledScreen : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesAtTheirDevicePixels_data();
    void picturesAtTheirDevicePixels();
    void vectorPicturesAtTheirDevicePixels_data();
    void vectorPicturesAtTheirDevicePixels();
    void droppedPicturesAtTheirDevicePixels_data();
    void droppedPicturesAtTheirDevicePixels();

private:
    // The pixels of the texture an image item draws, once a frame has shown it; none before.
    static QSize textureSize(QQuickItem* image) {
        QSGTextureProvider* provider =
            image->isTextureProvider() ? image->textureProvider() : nullptr;
        QSGTexture* texture = provider ? provider->texture() : nullptr;
        return texture ? texture->textureSize() : QSize();
    }
    // Makes the component and fails unless its image draws at least one texture pixel to each
    // device pixel.
    void checkDrawnAtDevicePixels(const QString& component, const QString& properties,
                                  const QByteArray& image);

    RecordingProvider* provider_ = nullptr;
    QTemporaryDir files_;
    QString largePicture_;
};

void TestScaledScreen::initTestCase() {
    QVERIFY(openWindow(kWindow));
    QCOMPARE(window_->effectiveDevicePixelRatio(), kScale);
    provider_ = new RecordingProvider;
    harness_->engine().addImageProvider(QStringLiteral("nuvaro"), provider_);
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    largePicture_ = files_.filePath(QStringLiteral("large.png"));
    QVERIFY(files_.isValid() && picture.save(largePicture_));
}

void TestScaledScreen::picturesAtTheirDevicePixels_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("image");
    const QString rows = QStringLiteral("qrc:/qml/MainWindow/ChatList/");
    // Another message in each row: the engine keeps what it loaded by URL and size.
    const auto picture = [](int message) {
        return QStringLiteral(
                   "{ width: 800, imageSize: Qt.size(3000, 2000), content: { fileName: \"sea.jpg\","
                   " fileSize: 5000, fileContentState: %1,"
                   " imageUrl: \"image://nuvaro/imageMessage?messageId=%2&chatId=3\","
                   " thumbnailUrl: \"image://nuvaro/thumbnail?id=%2\" } }")
            .arg(int(MessageEntry::ContentAvailable))
            .arg(message);
    };
    QTest::newRow("picture of a row") << rows + "MessageEntryImage.qml" << picture(5)
                                      << "imageMessage" << QByteArray("pictureImage");
    QTest::newRow("blurred thumbnail of a picture")
        << rows + "MessageEntryImage.qml" << picture(6) << "thumbnail"
        << QByteArray("pictureThumbnail");
    QTest::newRow("thumbnail of a file")
        << rows + "MessageEntryAttachment.qml"
        << QStringLiteral(
               "{ width: 800, content: { fileName: \"large.png\", fileSize: 5000,"
               " fileContentState: %1, thumbnailUrl: \"image://nuvaro/file?id=4\" } }")
               .arg(int(MessageEntry::ContentAvailable))
        << "file" << QByteArray("loadIndicatorThumbnail");
    QTest::newRow("avatar") << "qrc:/qml/imports/com/desktop/common/Avatar.qml"
                            << "{ url: \"image://nuvaro/contact?id=7\" }"
                            << "contact" << QByteArray("image");
}

void TestScaledScreen::picturesAtTheirDevicePixels() {
    QFETCH(QString, component);
    QFETCH(QString, properties);
    QFETCH(QString, kind);
    QFETCH(QByteArray, image);
    provider_->clear();
    QVERIFY(eval(QStringLiteral("make(\"%1\", %2)").arg(component, properties)).toBool());
    QObject* item = eval(QStringLiteral("item")).value<QObject*>();
    QVERIFY(item);
    auto* shown = item->findChild<QQuickItem*>(QString::fromLatin1(image));
    QVERIFY(shown);
    QTRY_VERIFY(provider_->requested(kind).isValid());
    QVERIFY(shown->width() > 0 && shown->height() > 0);
    const QSize device(int(std::ceil(shown->width() * kScale)),
                       int(std::ceil(shown->height() * kScale)));
    QCOMPARE(provider_->requested(kind), device);
}

void TestScaledScreen::vectorPicturesAtTheirDevicePixels_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("logo of the first sign-in page")
        << "qrc:/qml/Registration/ThreeWayRegistration.qml"
        << "{ width: 600, height: 700 }" << QByteArray("logo");
    QTest::newRow("call window's spinner")
        << "qrc:/qml/Call/CallWindow.qml"
        << "{ visible: true }" << QByteArray("callLoadIndicator");
}

// A theme's picture drawn larger than its own size is made from its vector at the pixels it
// covers: before, the logo came at its own 100 pixels for 140 and the spinner at 42 for 84.
void TestScaledScreen::vectorPicturesAtTheirDevicePixels() {
    QFETCH(QString, component);
    QFETCH(QString, properties);
    QFETCH(QByteArray, image);
    checkDrawnAtDevicePixels(component, properties, image);
}

void TestScaledScreen::droppedPicturesAtTheirDevicePixels_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("picture to send")
        << "qrc:/qml/DragAndDrop/DragAndDropImageDelegate.qml" << QByteArray("picture");
    QTest::newRow("file to send") << "qrc:/qml/DragAndDrop/DragAndDropFileDelegate.qml"
                                  << QByteArray("picture");
}

// A file dropped on a chat is read at the size given, which Qt does not turn into the screen's
// pixels as it does for an image provider: before, both previews were read at the logical size.
void TestScaledScreen::droppedPicturesAtTheirDevicePixels() {
    QFETCH(QString, component);
    QFETCH(QByteArray, image);
    checkDrawnAtDevicePixels(
        component,
        QStringLiteral("{ url: \"%1\", fileName: \"large.png\", extension: \"png\" }")
            .arg(QUrl::fromLocalFile(largePicture_).toString()),
        image);
}

void TestScaledScreen::checkDrawnAtDevicePixels(const QString& component, const QString& properties,
                                                const QByteArray& image) {
    QVERIFY(eval(QStringLiteral("make(\"%1\", %2)").arg(component, properties)).toBool());
    QObject* item = eval(QStringLiteral("item")).value<QObject*>();
    QVERIFY(item);
    auto* shown = item->findChild<QQuickItem*>(QString::fromLatin1(image));
    QVERIFY(shown);
    // A layer would stand in for the image's own texture.
    QVERIFY(QQmlProperty::write(shown, QStringLiteral("layer.enabled"), false));
    QTRY_COMPARE(shown->property("status").toInt(), 1);  // Image.Ready
    QVERIFY(shown->window());
    QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
    QTRY_VERIFY(textureSize(shown).isValid());
    const QSizeF painted(shown->property("paintedWidth").toReal(),
                         shown->property("paintedHeight").toReal());
    QVERIFY(!painted.isEmpty());
    const QSize texture = textureSize(shown);
    QVERIFY2(texture.width() >= int(painted.width() * kScale) &&
                 texture.height() >= int(painted.height() * kScale),
             qPrintable(QStringLiteral("%1x%2 drawn at %3x%4")
                            .arg(texture.width())
                            .arg(texture.height())
                            .arg(painted.width())
                            .arg(painted.height())));
}

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    const auto make = [] { return std::make_unique<TestScaledScreen>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_scaledscreen.moc"
