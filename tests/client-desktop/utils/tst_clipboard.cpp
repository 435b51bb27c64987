#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>
#include <cstdio>
#include <cstring>

#include "utils/clipboard.h"

namespace {

// Run as "--own-selection TEXT", the program puts TEXT into the X selection as another client
// would, says "owned" and keeps it until it is killed.
const char kOwnSelection[] = "--own-selection";

int ownSelection(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]), QClipboard::Selection);
    std::fputs("owned\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

class TestClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textRoundTrips();
    void numbersAreStoredAsText_data();
    void numbersAreStoredAsText();
    void urlsRoundTrip();
    void colourRoundTrips();
    void imageRoundTrips();
    void otherContentIsStoredAsBytes();
    void emptinessFollowsTheClipboardProper();
    void modeIsAnnouncedOnEveryWrite();
    void selectionOfAnotherClientOutsideTheMode();
    void selectionOfAnotherClientInTheMode();
    void qmlCopiesThroughTheSingleton();
    void temporaryTextGoesUnlessReplaced_data();
    void temporaryTextGoesUnlessReplaced();

private:
    void settle();
    // Another X client takes the selection with the text; killed at the end of the test.
    void startSelectionOwner(const QString& text);

    QScopedPointer<QProcess> owner_;
};

void TestClipboard::initTestCase() {
    // A real X server: the selection exists only there.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
}

void TestClipboard::init() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
}

void TestClipboard::cleanup() {
    if (owner_) {
        owner_->kill();
        QVERIFY(owner_->waitForFinished());
        owner_.reset();
    }
}

void TestClipboard::settle() {
    // The X server echoes our own clears and a departed owner a little later; they must not
    // count as the change a test makes.
    QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::changed);
    while (changes.wait(300)) {
    }
}

void TestClipboard::startSelectionOwner(const QString& text) {
    owner_.reset(new QProcess);
    owner_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner_->start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kOwnSelection), text});
    QVERIFY(owner_->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(owner_->canReadLine(), 20000);
    QCOMPARE(owner_->readLine(), QByteArray("owned\n"));
}

void TestClipboard::temporaryTextGoesUnlessReplaced_data() {
    QTest::addColumn<QString>("copiedLater");
    QTest::addColumn<QString>("left");

    QTest::newRow("still the secret") << QString() << QString();
    QTest::newRow("replaced by another copy") << QStringLiteral("mine") << QStringLiteral("mine");
}

void TestClipboard::temporaryTextGoesUnlessReplaced() {
    QFETCH(QString, copiedLater);
    QFETCH(QString, left);
    Clipboard clipboard;
    clipboard.setTemporaryText(QStringLiteral("JBSWY3DPEHPK3PXP"), 300);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("JBSWY3DPEHPK3PXP"));
    if (!copiedLater.isEmpty()) {
        clipboard.setProperty("content", copiedLater);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), copiedLater);
    }
    QTest::qWait(600);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), left);
}

void TestClipboard::textRoundTrips() {
    Clipboard clipboard;
    QSignalSpy changed(&clipboard, &Clipboard::contentChanged);
    clipboard.setProperty("content", QStringLiteral("Hello, 世界"));
    QTRY_VERIFY(changed.count() >= 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Hello, 世界"));
    QCOMPARE(clipboard.formats().value(0), QStringLiteral("text/plain"));
    QCOMPARE(clipboard.content(), QVariant(QStringLiteral("Hello, 世界")));
    QCOMPARE(clipboard.contentFormat(QStringLiteral("text/html")),
             QVariant(QStringLiteral("Hello, 世界")));
    QVERIFY(!clipboard.isEmpty());
}

void TestClipboard::numbersAreStoredAsText_data() {
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("int") << QVariant(42) << QStringLiteral("42");
    QTest::newRow("negative") << QVariant(-7) << QStringLiteral("-7");
    QTest::newRow("double") << QVariant(1.5) << QStringLiteral("1.5");
    QTest::newRow("64-bit") << QVariant(qint64(1) << 40) << QStringLiteral("1099511627776");
}

void TestClipboard::numbersAreStoredAsText() {
    QFETCH(QVariant, number);
    QFETCH(QString, text);
    Clipboard clipboard;
    clipboard.setContent(number);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList({"text/plain"}));
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QCOMPARE(clipboard.content(), QVariant(text));
}

void TestClipboard::urlsRoundTrip() {
    const QVariantList urls{QUrl::fromLocalFile(QStringLiteral("/tmp/first file.txt")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/second.png"))};
    Clipboard clipboard;
    clipboard.setContent(urls);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(),
             QList<QUrl>({urls.at(0).toUrl(), urls.at(1).toUrl()}));
    QCOMPARE(clipboard.contentFormat(QStringLiteral("text/uri-list")), QVariant(urls));
    QCOMPARE(clipboard.content(), QVariant(urls));

    // A list with anything but URLs is no URI list; it has no text form either.
    QTest::ignoreMessage(
        QtWarningMsg, "Couldn't figure out the content type, storing as application/octet-stream");
    clipboard.setContent(QVariantList{urls.at(0), QStringLiteral("x")});
    QCOMPARE(clipboard.formats(), QStringList({"application/octet-stream"}));
}

void TestClipboard::colourRoundTrips() {
    Clipboard clipboard;
    clipboard.setContent(QColor(255, 128, 0));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->hasColor());
    QCOMPARE(qvariant_cast<QColor>(data->colorData()), QColor(255, 128, 0));
    QCOMPARE(clipboard.formats(), QStringList({"application/x-color"}));
    QCOMPARE(clipboard.content().toByteArray(), QByteArray("#ff8000"));
    QVERIFY(!clipboard.isEmpty());
}

void TestClipboard::imageRoundTrips() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    Clipboard clipboard;
    clipboard.setContent(image);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    const QImage back = qvariant_cast<QImage>(clipboard.contentFormat(QStringLiteral("image/png")));
    QCOMPARE(back.size(), image.size());
    QCOMPARE(back.pixelColor(2, 1), QColor(10, 20, 30));
    QVERIFY(!clipboard.isEmpty());
}

void TestClipboard::otherContentIsStoredAsBytes() {
    Clipboard clipboard;
    QTest::ignoreMessage(
        QtWarningMsg, "Couldn't figure out the content type, storing as application/octet-stream");
    clipboard.setContent(QVariant(QSize(3, 4)));
    QCOMPARE(clipboard.formats(), QStringList({"application/octet-stream"}));
    QCOMPARE(clipboard.content(), QVariant(QByteArray()));
    QCOMPARE(clipboard.contentFormat(QString()), QVariant(QByteArray()));
    QVERIFY(clipboard.isEmpty());
}

void TestClipboard::emptinessFollowsTheClipboardProper() {
    Clipboard clipboard;
    QVERIFY(clipboard.isEmpty());
    QCOMPARE(clipboard.content(), QVariant());
    QCOMPARE(clipboard.contentFormat(QStringLiteral("text/uri-list")), QVariant(QVariantList()));

    clipboard.setContent(QStringLiteral("kept"));
    QVERIFY(!clipboard.isEmpty());

    // The selection mode reads and clears the selection, but emptiness stays the clipboard's.
    clipboard.setMode(QClipboard::Selection);
    QVERIFY(!clipboard.isEmpty());
    clipboard.setContent(QStringLiteral("chosen"));
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("chosen"));
    QCOMPARE(clipboard.content(), QVariant(QStringLiteral("chosen")));
    clipboard.clear();
    QVERIFY(QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    clipboard.setMode(QClipboard::Clipboard);
    QSignalSpy emptiness(&clipboard, &Clipboard::isEmptyChanged);
    clipboard.clear();
    QTRY_VERIFY(clipboard.isEmpty());
    QVERIFY(emptiness.count() >= 1);
}

void TestClipboard::modeIsAnnouncedOnEveryWrite() {
    Clipboard clipboard;
    QCOMPARE(clipboard.mode(), QClipboard::Clipboard);
    QSignalSpy mode(&clipboard, &Clipboard::modeChanged);
    clipboard.setMode(QClipboard::Clipboard);
    clipboard.setMode(QClipboard::Clipboard);
    QCOMPARE(mode.count(), 2);
    QCOMPARE(mode.at(0).at(0).value<QClipboard::Mode>(), QClipboard::Clipboard);

    // As QML writes it: a number.
    QVERIFY(clipboard.setProperty("mode", 1));
    QCOMPARE(clipboard.mode(), QClipboard::Selection);
    QCOMPARE(clipboard.property("mode").toInt(), 1);
}

void TestClipboard::selectionOfAnotherClientOutsideTheMode() {
    Clipboard clipboard;
    clipboard.setContent(QStringLiteral("kept"));
    settle();
    QSignalSpy content(&clipboard, &Clipboard::contentChanged);
    QSignalSpy emptiness(&clipboard, &Clipboard::isEmptyChanged);

    startSelectionOwner(QStringLiteral("from elsewhere"));
    QTRY_COMPARE(emptiness.count(), 1);
    QCOMPARE(content.count(), 0);
    QCOMPARE(clipboard.content(), QVariant(QStringLiteral("kept")));
}

void TestClipboard::selectionOfAnotherClientInTheMode() {
    Clipboard clipboard;
    clipboard.setMode(QClipboard::Selection);
    settle();
    QSignalSpy content(&clipboard, &Clipboard::contentChanged);
    QSignalSpy emptiness(&clipboard, &Clipboard::isEmptyChanged);

    startSelectionOwner(QStringLiteral("from elsewhere"));
    QTRY_COMPARE(content.count(), 1);
    QCOMPARE(emptiness.count(), 1);
    // Read over X from the other client.
    QCOMPARE(clipboard.content(), QVariant(QStringLiteral("from elsewhere")));
    QVERIFY(clipboard.isEmpty());
}

void TestClipboard::qmlCopiesThroughTheSingleton() {
    // One object per engine, owned by it.
    qmlRegisterSingletonType<Clipboard>(
        "com.desktop.project", 1, 0, "Clipboard",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new Clipboard(engine); });
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            function copy(value) { Clipboard.content = value }
            function useSelection() { Clipboard.mode = 1 }
            property bool empty: Clipboard.isEmpty
            property var formats: Clipboard.formats
        }
    )",
                      QUrl());
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));

    QMetaObject::invokeMethod(object.data(), "copy", Q_ARG(QVariant, QStringLiteral("from QML")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from QML"));
    QTRY_COMPARE(object->property("empty").toBool(), false);
    QCOMPARE(object->property("formats").toStringList(), QStringList({"text/plain"}));

    QMetaObject::invokeMethod(object.data(), "copy", Q_ARG(QVariant, 12));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12"));

    QMetaObject::invokeMethod(object.data(), "useSelection");
    QMetaObject::invokeMethod(object.data(), "copy", Q_ARG(QVariant, QStringLiteral("chosen")));
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("chosen"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kOwnSelection) == 0) {
        return ownSelection(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestClipboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboard.moc"
