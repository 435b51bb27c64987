#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include "servicefixture.h"
#include "utils/apputils.h"

// The application utilities: the extension lists and file classes, labels, colour indexes,
// query items, filters, image-provider URLs, paths and names, the QML singleton, and the
// container's size through a Client over a real core.

Q_DECLARE_METATYPE(AppUtils::FileMimeType)

namespace {

// The value of the URL's query item as an image response reads it.
QString decodedItem(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

QStringList keysOf(const QUrl& url) {
    QStringList keys;
    for (const auto& item : QUrlQuery(url).queryItems()) {
        keys << item.first;
    }
    return keys;
}

}  // namespace

class TestAppUtils : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void extensionListsAreLowerCaseAndDisjoint();
    void fileClass_data();
    void fileClass();
    void contentFileType_data();
    void contentFileType();
    void randomIndexIsStableAndInRange();
    void randomIndex_data();
    void randomIndex();
    void toInt64_data();
    void toInt64();

    void addQueryItem();
    void removeQueryItem();
    void getQueryItem();
    void domain_data();
    void domain();

    void imageFormatsAndFilters();
    void fileFilter_data();
    void fileFilter();
    void supportedImage_data();
    void supportedImage();
    void supportedMultimedia_data();
    void supportedMultimedia();
    void thumbnailFormat_data();
    void thumbnailFormat();

    void avatarUrlCarriesTheTimeOfTheCall();
    void imageMessageUrlKeepsItsPath_data();
    void imageMessageUrlKeepsItsPath();
    void miniBubbleUrl();
    void exportKeysFileNameIsTheCurrentMinute();
    void tempDirectoryIsTheUsersOwn();

    void reachableFromQml();
    void containerSizeFromTheClient();
};

void TestAppUtils::cleanupTestCase() {
    stopAll();
}

void TestAppUtils::extensionListsAreLowerCaseAndDisjoint() {
    const QList<QPair<const QStringList*, int>> lists{
        {&AppUtils::c_textFileExtensions, 125},  {&AppUtils::c_videoFileExtensions, 28},
        {&AppUtils::c_audioFileExtensions, 51},  {&AppUtils::c_imageFileExtensions, 84},
        {&AppUtils::c_documentFileExtensions, 38},
    };
    QSet<QString> seen;
    for (const auto& list : lists) {
        QCOMPARE(list.first->size(), list.second);
        for (const QString& extension : *list.first) {
            QVERIFY2(!extension.isEmpty() && extension == extension.toLower() &&
                         !extension.contains(QLatin1Char('.')),
                     qPrintable(extension));
            QVERIFY2(!seen.contains(extension), qPrintable(extension + " is in two lists"));
            seen.insert(extension);
        }
    }
    // Left out on purpose: these names go to Unknown.
    QVERIFY(!seen.contains(QStringLiteral("jpeg")));
    QVERIFY(!seen.contains(QStringLiteral("tiff")));
}

void TestAppUtils::fileClass_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<AppUtils::FileMimeType>("kind");

    QTest::newRow("MP3") << "MP3" << AppUtils::Audio;
    QTest::newRow("Docx") << "Docx" << AppUtils::Document;
    QTest::newRow("XCF") << "XCF" << AppUtils::Image;
    QTest::newRow("qml") << "qml" << AppUtils::Text;
    QTest::newRow("exe") << "exe" << AppUtils::Unknown;
    QTest::newRow("first list of the text") << "htm" << AppUtils::Text;
    QTest::newRow("last of the documents") << "xltx" << AppUtils::Document;
    QTest::newRow("video") << "MkV" << AppUtils::Video;
    QTest::newRow("jpeg is in no list") << "jpeg" << AppUtils::Unknown;
    QTest::newRow("with its dot") << ".mp3" << AppUtils::Unknown;
    QTest::newRow("empty") << "" << AppUtils::Unknown;
}

void TestAppUtils::fileClass() {
    QFETCH(QString, extension);
    QFETCH(AppUtils::FileMimeType, kind);
    QCOMPARE(AppUtils::getFileThumnainColorIndex(extension), uint(kind));
}

void TestAppUtils::contentFileType_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QString>("label");

    QTest::newRow("four letters") << "slides.pptx" << 4 << "pptx";
    QTest::newRow("shortened") << "movie.webm" << 3 << "w..m";
    QTest::newRow("lower-cased") << "Photo.PNG" << 4 << "png";
    QTest::newRow("one character keeps its case") << "CLIP.MKV" << 1 << "M";
    QTest::newRow("shortened and lower-cased") << "Budget.XLSX" << 3 << "x..x";
    QTest::newRow("last dot") << "site.tar.bz2" << 4 << "bz2";
    QTest::newRow("no dot") << "notes" << 4 << "xxx";
    QTest::newRow("ending in a dot") << "draft." << 4 << "xxx";
    QTest::newRow("empty") << "" << 4 << "xxx";
    QTest::newRow("hidden file") << ".profile" << 4 << "p..e";
    QTest::newRow("zero count shortens") << "a.ogg" << 0 << "o..g";
}

void TestAppUtils::contentFileType() {
    QFETCH(QString, name);
    QFETCH(int, maxCount);
    QFETCH(QString, label);
    QCOMPARE(AppUtils::getContentFileType(name, maxCount), label);
}

void TestAppUtils::randomIndexIsStableAndInRange() {
    auto* random = QRandomGenerator::global();
    const QStringList pieces{"a", "b", "c", "X", "Y", "Z", "0", "9", " ", "_", "-",
                             "é", "ж", "ü", "ß", "中", "文", "🙂"};
    for (int i = 0; i < 200; ++i) {
        QString name;
        const int length = random->bounded(1, 24);
        for (int j = 0; j < length; ++j) {
            name += pieces.at(random->bounded(pieces.size()));
        }
        const uint index = AppUtils::getRandomIndex(name, 8);
        QVERIFY2(index >= 1 && index <= 7, qPrintable(name));
        QCOMPARE(AppUtils::getRandomIndex(name, 8), index);
        QCOMPARE(AppUtils::getRandomIndex(name, 2), 1u);
    }
}

void TestAppUtils::randomIndex_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("range");
    QTest::addColumn<uint>("index");

    // 97 + 98 = 195 = 27 * 7 + 6.
    QTest::newRow("ascii") << "ab" << 8u << 7u;
    // Bytes C3 A9 count as -61 and -87: 2^64 - 148 leaves 1 after division by 7.
    QTest::newRow("bytes above 0x7f are negative") << "é" << 8u << 2u;
    QTest::newRow("range 1") << "ab" << 1u << 0u;
    QTest::newRow("range 0") << "ab" << 0u << 0u;
    QTest::newRow("empty text") << "" << 8u << 0u;
}

void TestAppUtils::randomIndex() {
    QFETCH(QString, text);
    QFETCH(uint, range);
    QFETCH(uint, index);
    QCOMPARE(AppUtils::getRandomIndex(text, range), index);
}

void TestAppUtils::toInt64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");

    QTest::newRow("number") << "42" << qint64(42);
    QTest::newRow("negative") << "-7" << qint64(-7);
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    QTest::newRow("beyond") << "9223372036854775808" << qint64(0);
    QTest::newRow("fraction") << "1.5" << qint64(0);
    QTest::newRow("hexadecimal") << "0x10" << qint64(0);
    QTest::newRow("word") << "id" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestAppUtils::toInt64() {
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(qint64(AppUtils::toInt64(text)), value);
}

void TestAppUtils::addQueryItem() {
    const QUrl url(QStringLiteral("https://example.org/a?x=1"));
    const QUrl twice = AppUtils::addUrlQueryItem(
        AppUtils::addUrlQueryItem(url, QStringLiteral("k"), QStringLiteral("v 1")),
        QStringLiteral("k"), QStringLiteral("v2"));
    QCOMPARE(QUrlQuery(twice).allQueryItemValues(QStringLiteral("k")),
             (QStringList{"v 1", "v2"}));
    QCOMPARE(keysOf(twice), (QStringList{"x", "k", "k"}));
    QCOMPARE(twice.toString(QUrl::RemoveQuery), QStringLiteral("https://example.org/a"));

    QCOMPARE(AppUtils::addUrlQueryItem(url, QStringLiteral("k"), QString()), url);
    QCOMPARE(AppUtils::addUrlQueryItem(url, QString(), QStringLiteral("v")), url);
    QCOMPARE(AppUtils::addUrlQueryItem(QUrl(), QStringLiteral("k"), QStringLiteral("v")), QUrl());
    QCOMPARE(AppUtils::addUrlQueryItem(QUrl(QStringLiteral("app://chat/5")),
                                       QStringLiteral("nvr_msg_id"), QStringLiteral("9"))
                 .toString(),
             QStringLiteral("app://chat/5?nvr_msg_id=9"));
}

void TestAppUtils::removeQueryItem() {
    // Written in a way that setting the query back would change.
    const QUrl odd(QStringLiteral("https://example.org/a?b=x%2By&c"), QUrl::StrictMode);
    QVERIFY(odd.isValid());
    QCOMPARE(AppUtils::removeUrlQueryItem(odd, QStringLiteral("missing")).toString(QUrl::FullyEncoded),
             odd.toString(QUrl::FullyEncoded));
    QCOMPARE(AppUtils::removeUrlQueryItem(QUrl(), QStringLiteral("k")), QUrl());

    const QUrl url(QStringLiteral("https://example.org/a?nvr_msg_id=5&b=1"));
    QCOMPARE(AppUtils::removeUrlQueryItem(url, QStringLiteral("nvr_msg_id")).toString(),
             QStringLiteral("https://example.org/a?b=1"));
    QCOMPARE(AppUtils::removeUrlQueryItem(url, QStringLiteral("b")).toString(),
             QStringLiteral("https://example.org/a?nvr_msg_id=5"));
}

void TestAppUtils::getQueryItem() {
    const QUrl url(QStringLiteral("https://example.org/a?name=two%20words&n=5&n=6"));
    QCOMPARE(AppUtils::getUrlQueryItem(url, QStringLiteral("name")), QStringLiteral("two words"));
    QCOMPARE(AppUtils::getUrlQueryItem(url, QStringLiteral("n")), QStringLiteral("5"));
    QCOMPARE(AppUtils::getUrlQueryItem(url, QStringLiteral("missing")), QString());
    QCOMPARE(AppUtils::getUrlQueryItem(url, QString()), QString());
    QCOMPARE(AppUtils::getUrlQueryItem(QUrl(), QStringLiteral("n")), QString());
}

void TestAppUtils::domain_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("domain");

    QTest::newRow("www dropped") << "https://www.example.org/page" << "example.org";
    QTest::newRow("typed upper case") << "WWW.Example.ORG" << "example.org";
    QTest::newRow("no prefix") << "http://news.example.org:8080/x" << "news.example.org";
    QTest::newRow("www inside") << "https://mail.www.example.org" << "mail.www.example.org";
    QTest::newRow("empty") << "" << "";
}

void TestAppUtils::domain() {
    QFETCH(QString, url);
    QFETCH(QString, domain);
    QCOMPARE(AppUtils::getDomain(url), domain);
}

void TestAppUtils::imageFormatsAndFilters() {
    QCOMPARE(AppUtils::supportedImageFormats(),
             (QStringList{"bmp", "gif", "jpeg", "jpg", "png", "wbmp", "webp"}));
    QCOMPARE(AppUtils::imagesFileFilter(),
             QStringList{"Image files (*.bmp *.gif *.jpeg *.jpg *.png *.wbmp *.webp)"});
    QCOMPARE(AppUtils::allFilesFilter(), QStringLiteral("All Files (*)"));
    QCOMPARE(AppUtils::getImageProviderName(), QStringLiteral("ImageViewerProvider"));
    QCOMPARE(qint64(AppUtils::invalidId()), qint64(0));
}

void TestAppUtils::fileFilter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");

    QTest::newRow("txt in any case") << "log.TXT" << "Plain text file (*.txt)";
    QTest::newRow("unknown type") << "blob.zq9x" << "";
    QTest::newRow("no extension") << "blob-without-type" << "";
}

void TestAppUtils::fileFilter() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QCOMPARE(AppUtils::getFileFilter(name), filter);
}

void TestAppUtils::supportedImage_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("supported");

    QTest::newRow("file URL in upper case") << "file:///x/a.WEBP" << true;
    QTest::newRow("path") << "/home/u/b.jpeg" << true;
    QTest::newRow("wbmp") << "c.wbmp" << true;
    QTest::newRow("tiff") << "file:///x/scan.tiff" << false;
    QTest::newRow("no extension") << "noext" << false;
    QTest::newRow("image before the last dot") << "a.png.txt" << false;
}

void TestAppUtils::supportedImage() {
    QFETCH(QString, url);
    QFETCH(bool, supported);
    QCOMPARE(AppUtils::isSupportedImage(url), supported);
}

void TestAppUtils::supportedMultimedia_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("supported");

    QTest::newRow("file URL") << "file:///home/u/song.flac" << true;
    QTest::newRow("path in upper case") << "/home/u/CLIP.WEBM" << true;
    QTest::newRow("not media") << "file:///home/u/doc.pdf" << false;
    // The folder's dot is not the file's.
    QTest::newRow("dot in a folder") << "/home/u.mp3/notes" << false;
}

void TestAppUtils::supportedMultimedia() {
    QFETCH(QString, url);
    QFETCH(bool, supported);
    QCOMPARE(AppUtils::isSupportedMultimedia(url), supported);
}

void TestAppUtils::thumbnailFormat_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("quality");

    QTest::newRow("JPG") << QByteArray("JPG") << QByteArray("jpg") << 50;
    QTest::newRow("jpeg") << QByteArray("jpeg") << QByteArray("jpg") << 50;
    QTest::newRow("gif") << QByteArray("gif") << QByteArray("png") << -1;
    QTest::newRow("WEBP") << QByteArray("WEBP") << QByteArray("png") << -1;
    QTest::newRow("empty") << QByteArray() << QByteArray("png") << -1;
}

void TestAppUtils::thumbnailFormat() {
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, written);
    QFETCH(int, quality);
    const AppUtils::ThumbnailFormat thumbnail = AppUtils::getThumbnailFormatForFileFormat(format);
    QCOMPARE(QByteArray(thumbnail.format), written);
    QCOMPARE(thumbnail.quality, quality);
}

void TestAppUtils::avatarUrlCarriesTheTimeOfTheCall() {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QUrl url = AppUtils::makeAvatarUrl(QStringLiteral("chat"), 7);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^image://nuvaro/chat\\?unique=(\\d+)&id=7$"))
            .match(url.toString());
    QVERIFY2(match.hasMatch(), qPrintable(url.toString()));
    const qint64 unique = match.captured(1).toLongLong();
    QVERIFY(unique >= before && unique <= after);

    QCOMPARE(AppUtils::makeAvatarUrl(QStringLiteral("contact"), -42).toString(QUrl::RemoveQuery),
             QStringLiteral("image://nuvaro/contact"));
    QCOMPARE(decodedItem(AppUtils::makeAvatarUrl(QStringLiteral("file"), -42),
                         QStringLiteral("id")),
             QStringLiteral("-42"));
}

void TestAppUtils::imageMessageUrlKeepsItsPath_data() {
    QTest::addColumn<QString>("path");

    QTest::newRow("blank") << "/.chats/9/a b.png";
    QTest::newRow("query characters") << "/.chats/9/x&filePath=y#z=1+2.png";
    QTest::newRow("percent sequences") << "/.chats/9/x%41y 100%25.png";
    QTest::newRow("lone percent") << "/.chats/9/100% off %zz.png";
    QTest::newRow("non-ascii") << "/.chats/9/фото ü.jpg";
}

void TestAppUtils::imageMessageUrlKeepsItsPath() {
    QFETCH(QString, path);
    const QUrl url = AppUtils::makeImageMessageUrl(5, 9, path);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("image"));
    QCOMPARE(url.host(), QStringLiteral("nuvaro"));
    QCOMPARE(url.path(), QStringLiteral("/imageMessage"));
    QCOMPARE(keysOf(url), (QStringList{"messageId", "chatId", "filePath"}));
    QCOMPARE(decodedItem(url, QStringLiteral("messageId")), QStringLiteral("5"));
    QCOMPARE(decodedItem(url, QStringLiteral("chatId")), QStringLiteral("9"));
    QCOMPARE(decodedItem(url, QStringLiteral("filePath")), path);
    // Through its text form too, as the QML hands it to the provider.
    QCOMPARE(decodedItem(QUrl(url.toString()), QStringLiteral("filePath")), path);
}

void TestAppUtils::miniBubbleUrl() {
    QCOMPARE(AppUtils::makeMiniBubbleAvatarUrl(3).toString(),
             QStringLiteral("image://nuvaro/chat?messageId=3"));
}

void TestAppUtils::exportKeysFileNameIsTheCurrentMinute() {
    const QString format = QStringLiteral("yyyy-MM-dd_hh-mm");
    const QString before = QDateTime::currentDateTime().toString(format);
    const QString name = AppUtils::composeExportKeysFileName();
    const QString after = QDateTime::currentDateTime().toString(format);

    QVERIFY2(QRegularExpression(QStringLiteral("^nuvaro_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d\\.backup$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    const QString minute = name.mid(7, format.size());
    QVERIFY2(minute == before || minute == after, qPrintable(name));
}

void TestAppUtils::tempDirectoryIsTheUsersOwn() {
    const QString name = QStringLiteral("nuvaro-apputils-test");
    QCoreApplication::setApplicationName(name);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());

    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8() + '/');
    QCOMPARE(AppUtils::getTempDirectoryLocation(), runtime.path() + '/' + name);
    // Each profile other than the default one has a folder of its own, the same at every run.
    AppUtils::setProfileFolder(QStringLiteral("/home/u/profiles/bob"));
    const QString bob = AppUtils::getTempDirectoryLocation();
    QVERIFY2(QRegularExpression(QStringLiteral("^") +
                                QRegularExpression::escape(runtime.path() + '/' + name) +
                                QStringLiteral("-[0-9a-f]{16}$"))
                 .match(bob)
                 .hasMatch(),
             qPrintable(bob));
    AppUtils::setProfileFolder(QStringLiteral("/home/u/profiles/carol"));
    QVERIFY(AppUtils::getTempDirectoryLocation() != bob);
    AppUtils::setProfileFolder(QStringLiteral("/home/u/profiles/bob"));
    QCOMPARE(AppUtils::getTempDirectoryLocation(), bob);
    AppUtils::setProfileFolder(QString());
    QCOMPARE(AppUtils::getTempDirectoryLocation(), runtime.path() + '/' + name);

    const QString shared = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + '/' +
                           name + '-' + QString::number(::getuid());
    // A relative runtime folder is no folder of the user's.
    qputenv("XDG_RUNTIME_DIR", "run/user");
    QCOMPARE(AppUtils::getTempDirectoryLocation(), shared);
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(AppUtils::getTempDirectoryLocation(), shared);

    if (wasSet) qputenv("XDG_RUNTIME_DIR", saved);
}

void TestAppUtils::reachableFromQml() {
    Int64::registerMetaType();
    QQmlEngine engine;
    qmlRegisterSingletonType<AppUtils>(
        "com.desktop.project", 1, 0, "AppUtils",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new AppUtils(); });
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string invalidId: AppUtils.invalidId.toString()
            property string allFiles: AppUtils.allFilesFilter
            property int imageKind: AppUtils.Image
            property int kind: AppUtils.getFileThumnainColorIndex("PNG")
            property string label: AppUtils.getContentFileType("report.backup")
            property string shortLabel: AppUtils.getContentFileType("report.backup", 1)
            property string id: AppUtils.toInt64("9007199254740993").toString()
            property bool playable: AppUtils.isSupportedMultimedia("file:///m/a.mkv")
            property var filter: AppUtils.imagesFileFilter()
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("invalidId").toString(), QStringLiteral("0"));
    QCOMPARE(object->property("allFiles").toString(), QStringLiteral("All Files (*)"));
    QCOMPARE(object->property("imageKind").toInt(), int(AppUtils::Image));
    QCOMPARE(object->property("kind").toInt(), int(AppUtils::Image));
    QCOMPARE(object->property("label").toString(), QStringLiteral("b..p"));
    QCOMPARE(object->property("shortLabel").toString(), QStringLiteral("b"));
    QCOMPARE(object->property("id").toString(), QStringLiteral("9007199254740993"));
    QCOMPARE(object->property("playable").toBool(), true);
    QCOMPARE(object->property("filter").toStringList(), AppUtils::imagesFileFilter());
}

void TestAppUtils::containerSizeFromTheClient() {
    QVERIFY(!Client::self_);
    QCOMPARE(qint64(AppUtils::getContainerSize()), qint64(0));

    makeCore();
    if (QTest::currentTestFailed()) return;
    makeClient();
    if (QTest::currentTestFailed()) return;
    // The client's core is not running yet.
    QCOMPARE(qint64(AppUtils::getContainerSize()), qint64(-1));

    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    const QString path = api_->getContainerManager()->getContainerPath();
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(qint64(AppUtils::getContainerSize()), QFileInfo(path).size());

    client_.reset();
    QCOMPARE(qint64(AppUtils::getContainerSize()), qint64(0));
}

QTEST_GUILESS_MAIN(TestAppUtils)
#include "tst_apputils.moc"
