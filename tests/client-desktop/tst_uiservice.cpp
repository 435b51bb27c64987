/*
 * Tests the UI service in two classes that main hands to the shared harness. TestUiService calls
 * URL functions directly and creates small QML snippets in the harness's engine, reading results
 * back as properties of the root object. Its locale test starts this same program again with
 * "--locale-child" and reads what localeChild prints. TestUiServiceScreens starts one real service
 * with a window manager and shares that service and its window between its tests. Those tests
 * depend on their order: the first expects that no user action has happened yet, and the last
 * stops the service.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPainterPath>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QRawFont>
#include <QTranslator>
#include <QUrlQuery>
#include <QWindow>
#include <QtTest>

#include "asyncimageprovider.h"
#include "client.h"
#include "clientproperties.h"
#include "clientfeatures.h"
#include "design.h"
#include "imageprovider.h"
#include "imageviewerprovider.h"
#include "int64.h"
#include "navigation.h"
#include "presenters/traypresenter.h"
#include "qmlharness.h"
#include "testhelperprocess.h"
#include "ui/uiservice_qml.h"
#include "utils/trayiconpainter.h"

// The UI service's image URLs, the Int64 values QML assigns as text and the catalogues it
// installs for the system locale (each locale in a run of its own).

namespace {

// A target for the text conversion tests: QML assigns a string to chatId, and the test reads the
// Int64 that arrived in id_. The property has no change signal, as nothing binds to it.
class IdHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId MEMBER id_)
public:
    Int64 id_;
};

// The locale child: installs the catalogues for the environment's locale and prints what the
// screens would show.
int localeChild(int argc, char** argv) {
    // The application object comes first, then the resources, then the catalogues, and only then
    // are the texts looked up. The order matters because translate() uses just the translators
    // installed by that time.
    QGuiApplication app(argc, argv);
    Client::initResources();
    UiService_QML::initLocale();
    QTextStream out(stdout);
    // Each line starts with a keyword that the parent test searches for together with the expected
    // value, so a change to this format has to be made in locale() as well.
    out << "locale " << QLocale().name() << '\n'
        << "onboarding " << QCoreApplication::translate("OnboardingView", "Start messaging") << '\n'
        << "title " << QCoreApplication::translate("CustomTexts", "Secret Chats") << '\n';
    return 0;
}

}  // namespace

// These tests need no running service. Most create a QML object, check that it exists and then
// compare its properties, so a type or enumeration name missing from the QML modules already shows
// as a failed creation. The enumeration values are compared as numbers, so inserting an enumerator
// ahead of a checked one fails here.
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
    void navigationType();
    void inputFeedbackType();
    void messageEntryEnums();
    void chatFilesTypes();
    void mediaViewerTypes();
    void chatPresenterType();
    void callPresenterType();
    void notificationPresenterType();
    void deviceTypes();
    void contactListTypes();
    void contactPresenterTypes();
    void chatListType();

private:
    // Members are destroyed in reverse order, so the harness with its engine goes before the
    // design and features objects whose addresses were given to registerTheme. Keep harness_
    // declared after them.
    Design design_;
    ClientFeatures features_;
    UiService_QML service_;
    std::unique_ptr<qmltest::Harness> harness_;
};

void TestUiService::initTestCase() {
    // The types are registered before the harness is made and before any snippet imports them.
    qmltest::registerTheme(&design_, &features_);
    qmlRegisterType<IdHolder>("test.ids", 1, 0, "IdHolder");
    harness_ = std::make_unique<qmltest::Harness>();
}

void TestUiService::avatarUrl() {
    // The time is taken before the call so that the "unique" value can be bracketed: it must lie
    // between this moment and the one of the check, both in milliseconds since the epoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QUrl url = service_.makeAvatarUrl(QStringLiteral("contact"), 12);
    QCOMPARE(url.scheme(), QStringLiteral("image"));
    QCOMPARE(url.host(), QStringLiteral("nuvaro"));
    QCOMPARE(url.path(), QStringLiteral("/contact"));
    const auto items = QUrlQuery(url).queryItems();
    QCOMPARE(items.size(), 2);
    // The order of the query items is fixed as well: "unique" first, "id" second, as in
    // "?unique=<milliseconds>&id=12".
    QCOMPARE(items[0].first, QStringLiteral("unique"));
    QVERIFY(items[0].second.toLongLong() >= before);
    QVERIFY(items[0].second.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(items[1], qMakePair(QStringLiteral("id"), QStringLiteral("12")));
    // A slash within the name stays a path separator and is not percent-encoded.
    QCOMPARE(service_.makeAvatarUrl(QStringLiteral("a/b"), 5).path(), QStringLiteral("/a/b"));
}

void TestUiService::thumbnailUrl() {
    // The flag changes only the host, which is the id of the image provider that QML asks:
    // "provider" for true and "nuvaro" for false. Both ids are looked up in the running engine by
    // imageProvidersOfTheEngine.
    QCOMPARE(service_.makeMessageThumbnailUrl(77, true).toString(),
             QStringLiteral("image://provider/thumbnail?id=77"));
    QCOMPARE(service_.makeMessageThumbnailUrl(77, false).toString(),
             QStringLiteral("image://nuvaro/thumbnail?id=77"));
}

void TestUiService::int64FromQmlText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    // JavaScript numbers are doubles and hold whole numbers exactly only up to 2^53, which is
    // 9007199254740992. This value is 2^63 - 2, and a detour through a double would round it to
    // 2^63.
    QTest::newRow("above 2^53") << "9223372036854775806" << Q_INT64_C(9223372036854775806);
    // This is -(2^53 + 1), the first negative whole number a double cannot hold; rounding would
    // give -9007199254740992.
    QTest::newRow("negative") << "-9007199254740993" << Q_INT64_C(-9007199254740993);
    // A number parser for doubles would read this as 1000. Only plain decimal digits with a sign
    // count here, and other text gives 0.
    QTest::newRow("exponent") << "1e3" << Q_INT64_C(0);
    // One more than the largest qint64, 9223372036854775807. The result is 0, neither the nearest
    // limit nor a wrapped negative value.
    QTest::newRow("beyond the range") << "9223372036854775808" << Q_INT64_C(0);
    QTest::newRow("words") << "twelve" << Q_INT64_C(0);
}

void TestUiService::int64FromQmlText() {
    QFETCH(QString, text);
    // The value is placed in quotes, so the engine sees a string and not a number literal, which
    // would have lost digits before the conversion.
    QFETCH(qint64, value);
    const std::unique_ptr<QObject> holder = harness_->create(
        QStringLiteral("import test.ids 1.0\nIdHolder { chatId: \"%1\" }").arg(text).toUtf8());
    QVERIFY(holder);
    // The cast needs no check at run time because the snippet's root object is an IdHolder.
    QCOMPARE(static_cast<IdHolder*>(holder.get())->id_.value(), value);
}

void TestUiService::locale_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("onboarding");
    QTest::addColumn<QString>("title");
    // German has no catalogue here, so English is expected in its place. Two empty catalogues are
    // skipped on the way, and the texts shown are the source texts.
    QTest::newRow("de_DE") << "de_DE.UTF-8" << "en_US" << 2 << "Start messaging" << "Secret Chats";
    QTest::newRow("ru_RU") << "ru_RU.UTF-8" << "ru_RU" << 0 << "Начать общение"
                           << "Секретные чаты";
}

// A process of its own is used because the system locale comes from the environment at start, and
// because installed translators would stay in effect for the other tests.
void TestUiService::locale() {
    QFETCH(QString, system);
    QFETCH(QString, locale);
    QFETCH(int, skipped);
    QFETCH(QString, onboarding);
    QFETCH(QString, title);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the single LC_ variables, so settings inherited from the calling
    // environment cannot change the outcome.
    environment.insert(QStringLiteral("LC_ALL"), system);
    environment.insert(QStringLiteral("LANG"), system);
    // The child makes a QGuiApplication but shows nothing, so it needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Turns on the debug messages of the "app." logging categories, so that the skipped catalogues
    // can be counted in the log below.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.*.debug=true"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--locale-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The texts come on standard output and the log on standard error, so log lines cannot mix
    // with the texts being searched.
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString log = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(out.contains(QStringLiteral("locale ") + locale), qPrintable(out));
    // The count is exact: a catalogue that becomes empty, or one that gains content, changes it
    // and fails the row.
    QCOMPARE(log.count(QStringLiteral("Skip empty translation")), skipped);
    QVERIFY(!log.contains(QStringLiteral("Unable to")));
    QVERIFY2(out.contains(QStringLiteral("onboarding ") + onboarding), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("title ") + title), qPrintable(out));
}

void TestUiService::navigationType() {
    // Its enumeration for the screens; the one instance is globalNavigation.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "QtObject { property int main: Navigation.MainWindow }");
    QVERIFY(probe);
    // The number pins the enumerator's value as QML sees it.
    QCOMPARE(probe->property("main").toInt(), 7);
    QQmlComponent component(&harness_->engine());
    component.setData("import com.desktop.project 1.0\nNavigation {}", QUrl());
    // The refusal is seen when the component is compiled; create() is never called. The message is
    // compared too, since a misspelt import or type name would also give an error.
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(
                 "The Navigation object is intended to be a single-instance context property"),
             qPrintable(component.errorString()));
}

void TestUiService::inputFeedbackType() {
    // Screens read its kinds; only the chat service makes one.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "QtObject { property int negative: InputFeedback.NegativeMessage }");
    QVERIFY(probe);
    // Reading an enumerator works without an instance, while the snippet below, which tries to
    // make one, has to fail.
    QCOMPARE(probe->property("negative").toInt(), 4);
    QQmlComponent component(&harness_->engine());
    component.setData("import com.desktop.project 1.0\nInputFeedback {}", QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains("Cannot create InputFeedback in QML"),
             qPrintable(component.errorString()));
}

void TestUiService::messageEntryEnums() {
    // Some enumerators are read through the type alone and others through the enumeration's name,
    // such as State.Playing. Both ways of writing have to resolve, or the property would not get
    // its value.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "QtObject { property int outgoing: MessageEntry.Outgoing;"
        " property int available: MessageEntry.ContentAvailable;"
        " property int playing: VoiceMessageEntry.State.Playing;"
        " property int busy: CallMessageEntry.State.Busy;"
        " property int reply: ReplyMarkup.EnableReply;"
        " property int singleUse: ReplyMarkup.SingleUse }");
    QVERIFY(probe);
    QCOMPARE(probe->property("outgoing").toInt(), 2);
    QCOMPARE(probe->property("available").toInt(), 4);
    QCOMPARE(probe->property("playing").toInt(), 0);
    QCOMPARE(probe->property("busy").toInt(), 6);
    QCOMPARE(probe->property("reply").toInt(), 3);
    QCOMPARE(probe->property("singleUse").toInt(), 4);
    // The four types give enumerations to QML but cannot be created there. The expected text is
    // built from the type's name, so each one has to be refused under its own name.
    for (const char* type : {"MessageEntry", "VoiceMessageEntry", "CallMessageEntry", "ReplyMarkup"}) {
        QQmlComponent component(&harness_->engine());
        component.setData(QByteArray("import com.desktop.project 1.0\n") + type + " {}", QUrl());
        QVERIFY(component.isError());
        QVERIFY2(component.errorString().contains(QStringLiteral("Cannot create %1 in QML")
                                                      .arg(QLatin1String(type))),
                 qPrintable(component.errorString()));
    }
}

void TestUiService::chatFilesTypes() {
    // Without a core the models stay empty and the presenters ask for nothing.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.models 1.0\nimport com.desktop.project 1.0\n"
        "QtObject {\n"
        "  property var files: FileInfoListModel {}\n"
        "  property var filtered: FilteredFileInfoListModel { sourceModel: files }\n"
        "  property var exporter: ExportFilePresenter {}\n"
        "  property var importer: ImportFilePresenter {}\n"
        "  property int role: FileInfoListModel.Role.MessageId\n"
        "  property int sort: FileInfoListModel.SortType.DateTime\n"
        "  property int count: filtered.rowCount()\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->property("role").toInt(), 266);
    QCOMPARE(probe->property("sort").toInt(), 3);
    // The count comes through the filter model, so it also shows that the filter accepts the file
    // model as its source.
    QCOMPARE(probe->property("count").toInt(), 0);
    // A null pointer here would mean that the presenter was not created, even though the
    // surrounding object was.
    QVERIFY(probe->property("exporter").value<QObject*>());
    QVERIFY(probe->property("importer").value<QObject*>());
}

void TestUiService::mediaViewerTypes() {
    // The viewer's video output hands its surface to the presenter as its source.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport QtMultimedia 5.15\nimport com.desktop.models 1.0\n"
        "import com.desktop.project 1.0\n"
        "Item {\n"
        "  property var files: FileListModel {}\n"
        "  property var presenter: MultimediaPresenter {}\n"
        "  property int role: FileListModel.Role.AttachmentUrl\n"
        "  property int filter: files.filter\n"
        "  property int step: presenter.multimediaRewindStep\n"
        "  property bool surface: presenter.videoSurface !== null\n"
        "  VideoOutput { source: presenter }\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->property("role").toInt(), 262);
    QCOMPARE(probe->property("filter").toInt(), 1);
    QCOMPARE(probe->property("step").toInt(), 15000);
    // The surface is compared with null inside QML, so the snippet needs no knowledge of the
    // surface's C++ type.
    QVERIFY(probe->property("surface").toBool());
}

void TestUiService::chatPresenterType() {
    // Unbound and without repositories it answers the neutral values.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "ChatPresenter {\n"
        "  property int type: chatType\n"
        "  property bool details: canOpenDetails\n"
        "  property bool send: canSendMessage\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->objectName(), QStringLiteral("ChatPresenter"));
    // With no chat bound the type is -1. The neutral answers differ by question: opening details
    // is allowed, sending a message is not.
    QCOMPARE(probe->property("type").toInt(), -1);
    QVERIFY(probe->property("details").toBool());
    QVERIFY(!probe->property("send").toBool());
}

void TestUiService::callPresenterType() {
    // Idle: no chat held, the ended call's text and an empty participants model.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "CallPresenter {\n"
        "  property int type: chatType\n"
        "  property string text: state\n"
        "  property int participants: contactModel.rowCount()\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->objectName(), QStringLiteral("CallPresenter"));
    // The property is read as an Int64 and then unpacked, so the id is compared as a whole 64-bit
    // number with no conversion to a double.
    QCOMPARE(probe->property("chatId").value<Int64>().value(), Q_INT64_C(0));
    QCOMPARE(probe->property("type").toInt(), -1);
    QCOMPARE(probe->property("text").toString(), QStringLiteral("Call ended"));
    QCOMPARE(probe->property("participants").toInt(), 0);
}

void TestUiService::notificationPresenterType() {
    // Made by each popup, which hands it its ids as text.
    const std::unique_ptr<QObject> popup = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "NotificationPresenter { chatId: \"9007199254740993\"; messageId: \"12\" }");
    QVERIFY(popup);
    // The id is 2^53 + 1. Had it passed through a JavaScript number it would come back as
    // 9007199254740992, which could name a different chat.
    QCOMPARE(popup->property("chatId").value<Int64>().value(), Q_INT64_C(9007199254740993));
    QCOMPARE(popup->property("messageId").value<Int64>().value(), Q_INT64_C(12));
}

void TestUiService::deviceTypes() {
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.models 1.0\nimport com.desktop.project 1.0\n"
        "QtObject {\n"
        "  property var devices: DeviceListModel {}\n"
        "  property var presenter: DevicePresenter {}\n"
        "  property int role: DeviceListModel.Role.Registered\n"
        "  property int os: Device.Os.Ios\n"
        "  property int count: devices.count\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->property("role").toInt(), 262);
    QCOMPARE(probe->property("os").toInt(), 5);
    // This reads the model's own count property, where the file and contact tests call rowCount().
    QCOMPARE(probe->property("count").toInt(), 0);
    QVERIFY(probe->property("presenter").value<QObject*>());
    QQmlComponent component(&harness_->engine());
    component.setData("import com.desktop.project 1.0\nDevice {}", QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QStringLiteral("Cannot create Device in QML")),
             qPrintable(component.errorString()));
}

void TestUiService::contactPresenterTypes() {
    // Without a core they show nothing; a list child of an id already present is left out.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.project 1.0\n"
        "QtObject {\n"
        "  property var list: ContactDetailsPresenterList {\n"
        "    ContactDetailsPresenter { contactId: \"42\" }\n"
        "    ContactDetailsPresenter { contactId: \"42\" }\n"
        "  }\n"
        "  property var search: ContactSearchPresenter { credentials: \"\" }\n"
        "  property var newChat: NewChatPresenter { chatType: NewChatPresenter.Channel }\n"
        "  property int children: list.data.length\n"
        "  property int limit: newChat.maxChannelSize\n"
        "  property var profile: ProfilePresenter\n"
        "  property bool sameProfile: ProfilePresenter === profile\n"
        "  property int unknown: ProfilePresenter.Unknown\n"
        "}");
    QVERIFY(probe);
    // Two presenters with contactId "42" are declared in the list, and only the first is kept, so
    // the length is 1.
    QCOMPARE(probe->property("children").toInt(), 1);
    QCOMPARE(probe->property("limit").toInt(), 500);
    // Both sides name the singleton, so the strict comparison shows that the engine returns the
    // same object each time.
    QVERIFY(probe->property("sameProfile").toBool());
    QCOMPARE(probe->property("unknown").toInt(), 3);
    auto* profile = probe->property("profile").value<QObject*>();
    QVERIFY(profile);
    // The engine owns it.
    QCOMPARE(profile->parent(), &harness_->engine());
    QVERIFY(probe->property("search").value<QObject*>());
}

void TestUiService::contactListTypes() {
    // Without a core the lists stay empty.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.models 1.0\nimport com.desktop.project 1.0\n"
        "QtObject {\n"
        "  property var contacts: ContactListModel {}\n"
        "  property var filtered: FilteredContactListModel {\n"
        "    sourceModel: contacts; filterString: \"ann\"; ignoredContactIds: [\"5\"] }\n"
        "  property var members: ChatContactListModel {}\n"
        "  property var admins: ChatAdminListFilterProxyModel { sourceModel: members }\n"
        "  property int idRole: ContactListModelRoles.ContactIdRole\n"
        "  property int commentRole: ContactListModelRoles.CommentRole\n"
        "  property int self: ChatContactListModel.IsSelfContact\n"
        "  property int count: filtered.rowCount() + admins.rowCount()\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->property("idRole").toInt(), 556);
    QCOMPARE(probe->property("commentRole").toInt(), 563);
    QCOMPARE(probe->property("self").toInt(), 1);
    // The sum covers both filter models, so one comparison shows that the contact list and the
    // chat member list are each empty.
    QCOMPARE(probe->property("count").toInt(), 0);
    auto* filtered = probe->property("filtered").value<QObject*>();
    QVERIFY(filtered);
    QCOMPARE(filtered->property("filterString").toString(), QStringLiteral("ann"));
    // QML passes the ids as an array of strings, and the property gives them back as 64-bit
    // integers: ["5"] becomes a list holding qint64(5).
    QCOMPARE(filtered->property("ignoredContactIds").toList(), QVariantList{qint64(5)});
    QQmlComponent component(&harness_->engine());
    component.setData("import com.desktop.project 1.0\nContactListModelRoles {}", QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(
                 QStringLiteral("Cannot create ContactListModelRoles in QML")),
             qPrintable(component.errorString()));
}

void TestUiService::chatListType() {
    // Without repositories: only the placeholder row the view hides.
    const std::unique_ptr<QObject> probe = harness_->create(
        "import QtQuick 2.12\nimport com.desktop.models 1.0\n"
        "QtObject {\n"
        "  property var chats: ChatListModel {}\n"
        "  property int role: ChatListModel.ChatLastMessageRole\n"
        "  property int rows: chats.rowCount()\n"
        "  property string first: chats.getFirstChat().toString()\n"
        "}");
    QVERIFY(probe);
    QCOMPARE(probe->property("role").toInt(), 465);
    // Even an empty list reports one row, so code that uses rowCount() as the number of chats
    // would be off by one here.
    QCOMPARE(probe->property("rows").toInt(), 1);
    // With no chat to return, the first chat's id is zero, read here through toString().
    QCOMPARE(probe->property("first").toString(), QStringLiteral("0"));
}

// The service as the application starts it, on a display of its own with a window manager.
class TestUiServiceScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startShowsTheSplash();
    void userActionsOncePerMillisecond();
    void userActions_data();
    void userActions();
    void focusLost();
    void activationRestoresMaximised();
    void trayPresenterOfTheService();
    void imageProvidersOfTheEngine();
    void applicationFontsOfTheService();
    void trayQuitEndsTheApplication();
    void clientObjectsOutliveTheEngine();

private:
    // Declared first and so destroyed last: the window manager outlives the service and its
    // window.
    TestHelperProcess windowManager_;
    // Gives the screens the application's features, as in the application.
    Client client_;
    // Declared after client_ and so destroyed before it, which keeps the client's objects alive
    // for as long as the service exists.
    UiService_QML service_;
    // Not owned here: the service makes the window, and after stop() this pointer must no longer
    // be used.
    QWindow* window_ = nullptr;
};

void TestUiServiceScreens::initTestCase() {
    // The window manager has to run before the window appears, since activation, focus and the
    // maximised and minimised states depend on it.
    windowManager_.start(QStringLiteral("openbox"), QStringList());
    QVERIFY(windowManager_.waitForStarted());
    QTest::qWait(500);  // openbox takes over the display
    service_.start();
    window_ = service_.applicationWindow();
    QVERIFY(window_);
    // The window is activated before the first test, because that test expects the service to have
    // the focus.
    QVERIFY(qmltest::activate(qobject_cast<QQuickWindow*>(window_)));
}

void TestUiServiceScreens::cleanupTestCase() {
    // terminate() only asks the process to end; the wait lets it do so before its object is
    // destroyed.
    windowManager_.terminate();
    windowManager_.waitForFinished();
}

void TestUiServiceScreens::startShowsTheSplash() {
    QCOMPARE(window_->size(), QSize(1000, 750));
    QCOMPARE(service_.navigation()->destination(), int(Navigation::Splash));
    QVERIFY(service_.hasFocus());
    // Zero means that no user action has been seen yet. This holds only while no earlier test has
    // sent input, so this test has to stay first.
    QCOMPARE(service_.userLastActionTimestamp(), 0);
}

void TestUiServiceScreens::userActionsOncePerMillisecond() {
    QSignalSpy acted(&service_, &UiServiceInterface::userLastActionTimeChanged);
    // Forty key presses sent in a tight loop fall mostly into the same few milliseconds. The exact
    // number of reports depends on the machine's speed, so only a lower bound is checked.
    for (int i = 0; i < 40; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &press);
    }
    QTest::mouseMove(window_, QPoint(10, 10));
    QVERIFY(acted.count() >= 1);
    // At most one report a millisecond, each newer than the last.
    qlonglong previous = 0;
    for (const QList<QVariant>& report : acted) {
        // Strictly greater, not equal: two reports carrying the same millisecond would fail.
        // Starting from 0 also requires the first timestamp to be positive.
        QVERIFY(report.at(0).toLongLong() > previous);
        previous = report.at(0).toLongLong();
    }
    // The stored timestamp has to be that of the last report, so a reader of the value and a
    // listener to the signal agree.
    QCOMPARE(service_.userLastActionTimestamp(), previous);
}

void TestUiServiceScreens::userActions_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("key press") << int(QEvent::KeyPress);
    QTest::newRow("mouse move") << int(QEvent::MouseMove);
    // A click on the to-bottom button, the pointer resting on it.
    QTest::newRow("mouse press") << int(QEvent::MouseButtonPress);
    // Reading a long chat with the wheel, the pointer resting over it.
    QTest::newRow("wheel") << int(QEvent::Wheel);
}

void TestUiServiceScreens::userActions() {
    QFETCH(int, kind);
    // A new millisecond, so that the action is reported.
    QTest::qWait(2);
    // The spy is made after the wait, so a report caused by events handled during the wait is not
    // counted.
    QSignalSpy acted(&service_, &UiServiceInterface::userLastActionTimeChanged);
    const QPointF at(20, 20);
    // The events are sent directly to the window and handled before sendEvent returns, so the spy
    // can be read without waiting.
    switch (kind) {
    case QEvent::KeyPress: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &press);
        break;
    }
    case QEvent::MouseMove: {
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &move);
        break;
    }
    case QEvent::MouseButtonPress: {
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &press);
        // The release completes the click, so no button is left pressed for later rows. Press and
        // release together are still expected to give one report.
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &release);
        break;
    }
    default: {
        // The angle is given in eighths of a degree, so -120 is one notch of 15 degrees on a
        // common wheel, turned towards the user.
        QWheelEvent wheel(at, window_->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window_, &wheel);
        break;
    }
    }
    // Exactly one: none would mean that this kind of event is not noticed, and two that one action
    // was reported twice.
    QCOMPARE(acted.count(), 1);
}

void TestUiServiceScreens::focusLost() {
    QSignalSpy lost(&service_, &UiServiceInterface::userFocusLost);
    // A second window of the same application takes the focus. It goes away at the end of the
    // test, after the focus has been given back.
    QWindow other;
    other.resize(200, 200);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The service may learn of the lost focus a little after the other window becomes active, so
    // the check is repeated until it holds or times out.
    QTRY_VERIFY(lost.count() >= 1);
    QVERIFY(!service_.hasFocus());
    // Brought forward from a popup or the tray, the pointer still outside the window.
    QTest::qWait(2);
    QSignalSpy acted(&service_, &UiServiceInterface::userLastActionTimeChanged);
    service_.activateApplicationWindow();
    // The report is expected at once, as part of the call, while the focus itself arrives later
    // through the window manager and is waited for.
    QCOMPARE(acted.count(), 1);
    QTRY_VERIFY(service_.hasFocus());
}

void TestUiServiceScreens::activationRestoresMaximised() {
    window_->showMaximized();
    QTRY_VERIFY(window_->windowStates() & Qt::WindowMaximized);
    // Minimised as the window manager does it: the maximised state stays beside it.
    window_->setWindowStates(window_->windowStates() | Qt::WindowMinimized);
    QTRY_VERIFY(window_->windowStates() & Qt::WindowMinimized);
    // The window has to have lost its activation first, or the last check could pass on the old
    // state.
    QTRY_VERIFY(!window_->isActive());
    service_.activateApplicationWindow();
    // Only the minimised flag may be gone. Each state is tested by its bit, as several can be set
    // at once.
    QTRY_VERIFY(!(window_->windowStates() & Qt::WindowMinimized));
    QTRY_VERIFY(window_->windowStates() & Qt::WindowMaximized);
    QTRY_VERIFY(window_->isActive());
}

void TestUiServiceScreens::trayPresenterOfTheService() {
    TrayPresenter* tray = service_.trayPresenter();
    QVERIFY(tray);
    QCOMPARE(tray->parent(), &service_);
    QQmlComponent component(service_.engine());
    component.setData("import QtQuick 2.12\nimport com.desktop.project 1.0\n"
                      "QtObject { property var tray: TrayPresenter }",
                      QUrl());
    const std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    // The QML name and the C++ accessor have to give the same object; a second presenter made by
    // the engine would have a tray icon of its own.
    QCOMPARE(probe->property("tray").value<QObject*>(), static_cast<QObject*>(tray));

    // A new unread total reaches the tray's badge.
    const QString picture =
        QStringLiteral(":/qml/imports/com/desktop/target/images/linux-tray-icon.svg");
    QPixmap expected(picture);
    QVERIFY(!expected.isNull());
    {
        // The expected picture is painted with the same painter class on the same base image. The
        // inner block destroys the painter before the pixmap is used for the comparison.
        TrayIconPainter painter(&expected);
        painter.setNotificationCount(4);
    }
    // Without a core service the presenter paints only when told a total.
    tray->setIconPath(
        QStringLiteral("icon:///qml/imports/com/desktop/target/images/linux-tray-icon.svg"));
    // The path names the same picture as above, in the "icon:" form. It is set before the total is
    // announced, so the badge is painted on this image.
    service_.onTotalUnreadMessageCountChanged(4);
    auto* icon = tray->findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    // The icon is asked for a pixmap of the expected size and compared as an image, pixel for
    // pixel, so a missing badge or a different number fails.
    QCOMPARE(icon->icon().pixmap(expected.size()).toImage(), expected.toImage());
}

void TestUiServiceScreens::imageProvidersOfTheEngine() {
    QQmlEngine* engine = service_.engine();
    // The cast gives null both when no provider has the id and when the provider is of another
    // class, so one check covers both.
    QVERIFY(dynamic_cast<ImageProvider*>(engine->imageProvider(QStringLiteral("provider"))));
    QVERIFY(dynamic_cast<AsyncImageProvider*>(engine->imageProvider(QStringLiteral("nuvaro"))));
    auto* viewer = dynamic_cast<ImageViewerProvider*>(
        engine->imageProvider(QStringLiteral("ImageViewerProvider")));
    QVERIFY(viewer);
    // The engine's provider and the one the service hands out have to be one object, so that
    // images given to the service's provider are found by QML.
    QCOMPARE(service_.imageViewerProvider(), viewer);
}

// The bundled faces are registered from where their resources lie and draw as any font.
void TestUiServiceScreens::applicationFontsOfTheService() {
    const QFontDatabase fonts;
    QVERIFY(fonts.families().contains(QStringLiteral("Lato")));
    QVERIFY(fonts.families().contains(QStringLiteral("Comfortaa")));
    // Every style is looked up by name, since a missing face would otherwise be replaced by a
    // synthesised or neighbouring one without an error.
    const QStringList styles = fonts.styles(QStringLiteral("Lato"));
    for (const char* style : {"Regular", "Italic", "Medium", "Medium Italic", "Bold", "Bold Italic"})
        QVERIFY2(styles.contains(QLatin1String(style)), style);
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Lato"));
    for (const QString& family : {QStringLiteral("Lato"), QStringLiteral("Comfortaa")}) {
        QFont font(family, 14);
        font.setBold(true);
        const QRawFont raw = QRawFont::fromFont(font);
        // Font matching substitutes another family when the wanted one cannot be used. The raw
        // font names the face really chosen, so a substitute is noticed here.
        QCOMPARE(raw.familyName(), family);
        const QVector<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Ag"));
        QCOMPARE(glyphs.size(), 2);
        // Glyph index 0 is the font's missing-glyph entry, so both letters have to map to
        // something else. The outline below then shows that the glyph data can be read too.
        QVERIFY(glyphs.at(0) != 0 && glyphs.at(1) != 0);
        QVERIFY(!raw.pathForGlyph(glyphs.at(0)).isEmpty());
    }
}

void TestUiServiceScreens::trayQuitEndsTheApplication() {
    TrayPresenter* tray = service_.trayPresenter();
    QVERIFY(tray);
    // The zero timer fires only once the event loop runs. Emitting the signal directly would ask
    // for the quit before exec() and have no effect on it.
    QTimer::singleShot(0, tray, [tray] { emit tray->quitRequested(); });
    // Fails rather than hangs when nothing quits.
    QTimer fallback;
    fallback.setSingleShot(true);
    // The two ways out are told apart by the exit code: a quit from the tray returns 0, the
    // fallback after ten seconds returns 1 and fails the comparison.
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestUiServiceScreens::clientObjectsOutliveTheEngine() {
    QQmlComponent component(service_.engine());
    component.setData("import QtQuick 2.12\nimport com.desktop.project 1.0\n"
                      "QtObject { property var singletons: [Features, ClientProperties, Design] }",
                      QUrl());
    const std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    const QVariantList singletons = probe->property("singletons").toList();
    // The array has the same order as in the snippet: Features, ClientProperties, Design. value()
    // gives an invalid variant for a missing index, which then compares as null.
    QCOMPARE(singletons.value(0).value<QObject*>(), static_cast<QObject*>(client_.features()));
    QCOMPARE(singletons.value(1).value<QObject*>(), static_cast<QObject*>(client_.properties()));
    QCOMPARE(singletons.value(2).value<QObject*>(), static_cast<QObject*>(service_.design()));
    // A QPointer turns null when its object is deleted, so the checks after stop() can tell
    // whether the engine took the client's objects with it.
    QPointer<QObject> clientFeatures = client_.features();
    QPointer<QObject> clientProperties = client_.properties();
    // Stopping takes away the engine, the window and the image provider that the other tests use,
    // so this test has to stay the last one of its class.
    service_.stop();
    QVERIFY(!service_.engine());
    QVERIFY(!service_.applicationWindow());
    QVERIFY(!service_.imageViewerProvider());
    QVERIFY(clientFeatures);
    QVERIFY(clientProperties);
}

int main(int argc, char** argv) {
    // Handled before everything else, because the child needs neither the harness nor a display
    // and must make its own application object.
    if (argc > 1 && qstrcmp(argv[1], "--locale-child") == 0) {
        return localeChild(argc, argv);
    }
    // The window manager must not meet the other screen tests: a display of its own.
    for (int i = 1; i < argc; ++i) {
        // The variable marks that the display has already been given up. A process started from
        // this one inherits it and keeps whatever DISPLAY it was given, instead of dropping it
        // again.
        if (qstrcmp(argv[i], "--screens") == 0 && !qEnvironmentVariableIsSet("NUVARO_OWN_DISPLAY")) {
            qputenv("NUVARO_OWN_DISPLAY", "1");
            qunsetenv("DISPLAY");
        }
    }
    // The test objects are passed as factories, so neither class is constructed here;
    // TestUiServiceScreens holds a client and a service as members, which come into being with it.
    return qmltest::main(
        argc, argv, [] { return std::make_unique<TestUiService>(); },
        [] { return std::make_unique<TestUiServiceScreens>(); }, true);
}

#include "tst_uiservice.moc"
