#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QTranslator>
#include <QUrlQuery>
#include <QtTest>

#include "client.h"
#include "clientfeatures.h"
#include "design.h"
#include "int64.h"
#include "qmlharness.h"
#include "ui/uiservice_qml.h"

// The UI service's image URLs, the Int64 values QML assigns as text and the catalogues it
// installs for the system locale (each locale in a run of its own).

namespace {

class IdHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId MEMBER id_)
public:
    Int64 id_;
};

// The locale child: installs the catalogues for the environment's locale and prints what the
// screens would show.
int localeChild(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Client::initResources();
    UiService_QML::initLocale();
    QTextStream out(stdout);
    out << "locale " << QLocale().name() << '\n'
        << "onboarding " << QCoreApplication::translate("OnboardingView", "Start messaging") << '\n'
        << "title " << QCoreApplication::translate("CustomTexts", "Secret Chats") << '\n';
    return 0;
}

}  // namespace

class TestUiService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void avatarUrl();
    void thumbnailUrl();
    void int64FromQmlText_data();
    void int64FromQmlText();
    void locale_data();
    void locale();

private:
    Design design_;
    ClientFeatures features_;
    UiService_QML service_;
    std::unique_ptr<qmltest::Harness> harness_;
};

void TestUiService::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    qmlRegisterType<IdHolder>("test.ids", 1, 0, "IdHolder");
    harness_ = std::make_unique<qmltest::Harness>();
}

void TestUiService::avatarUrl() {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QUrl url = service_.makeAvatarUrl(QStringLiteral("contact"), 12);
    QCOMPARE(url.scheme(), QStringLiteral("image"));
    QCOMPARE(url.host(), QStringLiteral("nuvaro"));
    QCOMPARE(url.path(), QStringLiteral("/contact"));
    const auto items = QUrlQuery(url).queryItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].first, QStringLiteral("unique"));
    QVERIFY(items[0].second.toLongLong() >= before);
    QVERIFY(items[0].second.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(items[1], qMakePair(QStringLiteral("id"), QStringLiteral("12")));
    QCOMPARE(service_.makeAvatarUrl(QStringLiteral("a/b"), 5).path(), QStringLiteral("/a/b"));
}

void TestUiService::thumbnailUrl() {
    QCOMPARE(service_.makeMessageThumbnailUrl(77, true).toString(),
             QStringLiteral("image://provider/thumbnail?id=77"));
    QCOMPARE(service_.makeMessageThumbnailUrl(77, false).toString(),
             QStringLiteral("image://nuvaro/thumbnail?id=77"));
}

void TestUiService::int64FromQmlText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("above 2^53") << "9223372036854775806" << Q_INT64_C(9223372036854775806);
    QTest::newRow("negative") << "-9007199254740993" << Q_INT64_C(-9007199254740993);
    QTest::newRow("exponent") << "1e3" << Q_INT64_C(0);
    QTest::newRow("beyond the range") << "9223372036854775808" << Q_INT64_C(0);
    QTest::newRow("words") << "twelve" << Q_INT64_C(0);
}

void TestUiService::int64FromQmlText() {
    QFETCH(QString, text);
    QFETCH(qint64, value);
    const std::unique_ptr<QObject> holder = harness_->create(
        QStringLiteral("import test.ids 1.0\nIdHolder { chatId: \"%1\" }").arg(text).toUtf8());
    QVERIFY(holder);
    QCOMPARE(static_cast<IdHolder*>(holder.get())->id_.value(), value);
}

void TestUiService::locale_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("onboarding");
    QTest::addColumn<QString>("title");
    QTest::newRow("de_DE") << "de_DE.UTF-8" << "en_US" << 2 << "Start messaging" << "Secret Chats";
    QTest::newRow("ru_RU") << "ru_RU.UTF-8" << "ru_RU" << 0 << "Начать общение"
                           << "Секретные чаты";
}

void TestUiService::locale() {
    QFETCH(QString, system);
    QFETCH(QString, locale);
    QFETCH(int, skipped);
    QFETCH(QString, onboarding);
    QFETCH(QString, title);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), system);
    environment.insert(QStringLiteral("LANG"), system);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.*.debug=true"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--locale-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString log = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(out.contains(QStringLiteral("locale ") + locale), qPrintable(out));
    QCOMPARE(log.count(QStringLiteral("Skip empty translation")), skipped);
    QVERIFY(!log.contains(QStringLiteral("Unable to")));
    QVERIFY2(out.contains(QStringLiteral("onboarding ") + onboarding), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("title ") + title), qPrintable(out));
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--locale-child") == 0) {
        return localeChild(argc, argv);
    }
    return qmltest::main(argc, argv, [] { return std::make_unique<TestUiService>(); },
                         [] { return std::make_unique<TestUiService>(); });
}

#include "tst_uiservice.moc"
