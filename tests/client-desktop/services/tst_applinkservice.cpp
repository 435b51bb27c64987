/*
 * Runs Qt Test slots in their declared order against one core and one client that are shared by
 * the whole run. That order matters: the first slot needs a core that has not started, the second
 * initializes the client and fetches the service that later slots use, and the last one opens a
 * container. Results are observed in three places: signals caught by spies, URLs that reach
 * handler_, and log lines of the service's category, which a message handler copies into g_lines.
 * The two recordings are emptied before each slot and each data row, so the exact counts in the
 * checks refer to one row alone.
 */
#include <QDesktopServices>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "platform/appinfo.h"
#include "servicefixture.h"
#include "services/applinkservice.h"
#include "urlrecorder.h"

// The application link service of a Client on the GUI thread: the "app" link grammar, the
// actions of the own links, local files handed over from outside, what reaches the desktop's
// handler, and internal links through a real core's URL dispatcher. The desktop's handler is
// replaced by a recorder for every scheme involved, so nothing leaves the test.

using Type = AppLinkService::AppUrlType;
using Origin = AppLinkService::LinkOrigin;

// Needed for the Type column of links_data(): Qt Test stores table cells by metatype. The macro
// has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(AppLinkService::AppUrlType)

namespace {

// One recorded line. The thread is kept because internalLinkReachesTheDispatcher() checks where
// its answer was logged.
struct LogLine {
    QtMsgType type;
    QString text;
    QThread* thread;
};

// Global, since qInstallMessageHandler() takes a plain function pointer that cannot carry a
// pointer to the test object.
QList<LogLine> g_lines;
QtMessageHandler g_previous = nullptr;

// Copies lines of the category "app.linkService" into g_lines and forwards every message, recorded
// or not, so Qt Test's own handling of messages goes on.
void recordLinkServiceLines(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    // The category is a plain C string that may be null, so it is tested before the comparison.
    // The match is exact: a subcategory would not be recorded.
    if (context.category && qstrcmp(context.category, "app.linkService") == 0) {
        g_lines.append({type, text, QThread::currentThread()});
    }
    // g_previous stays null until qInstallMessageHandler() has returned, and a message may arrive
    // before that.
    if (g_previous) g_previous(type, context, text);
}

// Picks the texts of one severity in the order they were logged. Checks on g_lines itself are
// stricter, as they count lines of every severity.
QStringList linesOf(QtMsgType type) {
    QStringList texts;
    for (const LogLine& line : qAsConst(g_lines)) {
        if (line.type == type) texts << line.text;
    }
    return texts;
}

}  // namespace

class TestAppLinkService : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void internalLinkBeforeTheCoreStarts();
    void madeByTheClient();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row, with init() and cleanup() around each run.
    void links_data();
    void links();
    void unknownPathsAndOtherSchemes();
    void idsFromLinks_data();
    void idsFromLinks();
    void constantProperties();
    void contactLinkEscapesItsTextOnce();

    void ownLinksEmitTheirSignals_data();
    void ownLinksEmitTheirSignals();
    void policyLinkReachesTheHandler();
    void unknownOwnLinkWarns();
    void filesFromOutsideAreQueued();
    void filesFromTheInterfaceAreRefused();
    void reachableFromQml();

    void viewerRequestsReachQmlHandlers();
    void processedLink_data();
    void processedLink();
    void internalSchemeNotOpenedInTheBrowser();
    void externalUrl_data();
    void externalUrl();

    void internalLinkReachesTheDispatcher();

private:
    // Borrowed from client_, which is its QObject parent. Null until madeByTheClient() has run, so
    // slots that use it must be declared after that one.
    AppLinkService* service_ = nullptr;
    UrlRecorder handler_;
    // Supplies paths for the file tests. No file is written into it by these tests, so the paths
    // name files that do not exist.
    QTemporaryDir files_;
};

void TestAppLinkService::initTestCase() {
    // QSignalSpy stores signal arguments as QVariant, so Int64 must be a registered type before
    // showContactDetails(Int64) can be spied on.
    Int64::registerMetaType();
    QVERIFY(files_.isValid());
    // Schemes the service refuses are registered too. A refusal can then be checked by an empty
    // handler_.opened and not by the log alone.
    for (const char* scheme : {"http", "https", "mailto", "tel", "file", "smb", "javascript",
                               "ftp", "nuvaro", "app"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler_, "open");
    }
    makeCore();
    // A failed check inside a helper returns from that helper only, so the caller has to ask
    // before it goes on.
    if (QTest::currentTestFailed()) return;
    // makeCore sets its own rules; the service's debug lines are wanted here.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.linkService.debug=true"));
    // The replaced handler is kept for two uses: forwarding each message and being put back in
    // cleanupTestCase().
    g_previous = qInstallMessageHandler(recordLinkServiceLines);
    makeClient();
}

void TestAppLinkService::cleanupTestCase() {
    // Put back first, so messages logged while the client and core stop are no longer recorded.
    qInstallMessageHandler(g_previous);
    // Dropped before stopAll(), as the pointer is not owned here and must not outlive the client.
    service_ = nullptr;
    stopAll();
}

// Runs before each data row as well. Without it, a check such as "exactly one warning" would also
// count the lines of earlier rows.
void TestAppLinkService::init() {
    g_lines.clear();
    handler_.opened.clear();
}

void TestAppLinkService::cleanup() {
    answers_.verify();
    answers_.clear();
}

// Uses a service of its own, because the client has none until it is initialized. An internal link
// is then dropped with one critical line, and nothing is kept for later or passed to the desktop's
// handler.
void TestAppLinkService::internalLinkBeforeTheCoreStarts() {
    QVERIFY(!api_->isCoreStarted());
    AppLinkService service;
    service.openLink(QStringLiteral("nuvaro://auth?sid=1"));
    // Delivers whatever the call may have posted, so that a late second line would still be caught
    // by the count below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(linesOf(QtCriticalMsg).size(), 1);
    QVERIFY(linesOf(QtCriticalMsg)
                .first()
                .contains(QStringLiteral("URL Dispatcher is not available (requested URL ignored)")));
    QCOMPARE(g_lines.size(), 1);
    QVERIFY(handler_.opened.isEmpty());
}

// initialize() is the turning point of the run: before it the client has no link service, after it
// the service exists and the core has started.
void TestAppLinkService::madeByTheClient() {
    QVERIFY(!client_->appLinkService());
    QVERIFY(client_->initialize());
    service_ = client_->appLinkService();
    QVERIFY(service_);
    // The parent check backs the raw pointer in service_: the client deletes the service, and
    // nothing here may do so.
    QCOMPARE(service_->parent(), client_.get());
    QVERIFY(api_->isCoreStarted());
}

// Each row holds a link built by the service, the exact text expected and the kind that parsing
// should give back, so building and parsing are tied to each other.
void TestAppLinkService::links_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Type>("type");

    QTest::newRow("chat") << AppLinkService::makeChatUrl(42) << "app://chat/42" << Type::Chat;
    QTest::newRow("message") << AppLinkService::makeMessageUrl(1, 2) << "app://message/1/2"
                             << Type::Message;
    QTest::newRow("contact") << AppLinkService::makeContactUrl(-3) << "app://contact-details/-3"
                             << Type::ContactDetails;
    // This is the largest qint64, 2^63 - 1. It has to come through digit for digit, which a detour
    // through a double would not allow.
    QTest::newRow("largest id") << AppLinkService::makeChatUrl(Int64(qint64(9223372036854775807)))
                                << "app://chat/9223372036854775807" << Type::Chat;
    QTest::newRow("about container") << AppLinkService::makeLink(Type::AboutContainer)
                                     << "app://about-container" << Type::AboutContainer;
    QTest::newRow("show policy") << AppLinkService::makeLink(Type::ShowPolicy)
                                 << "app://show-policy" << Type::ShowPolicy;
    QTest::newRow("support chat") << AppLinkService::makeLink(Type::SupportChat)
                                  << "app://support-chat" << Type::SupportChat;
    QTest::newRow("resend captcha") << AppLinkService::makeLink(Type::ResendCaptcha)
                                    << "app://resend-captcha" << Type::ResendCaptcha;
    QTest::newRow("resend email") << AppLinkService::makeLink(Type::ResendEmail)
                                  << "app://resend-email" << Type::ResendEmail;
    QTest::newRow("resend phone code") << AppLinkService::makeLink(Type::ResendPhoneCode)
                                       << "app://resend-phone-code" << Type::ResendPhoneCode;
    // A kind that normally carries an id is still recognized without one, so a parsed Type::Chat
    // does not prove that an id is present.
    QTest::newRow("bare chat") << AppLinkService::makeLink(Type::Chat) << "app://chat"
                               << Type::Chat;
    QTest::newRow("no such kind") << AppLinkService::makeLink(Type(42)) << "app://" << Type::Invalid;
}

void TestAppLinkService::links() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QFETCH(Type, type);
    QCOMPARE(link, expected);
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(link)), type);
    // Query items are no part of the grammar.
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(link + "?nvr_msg_id=5")), type);
}

void TestAppLinkService::unknownPathsAndOtherSchemes() {
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("app://foo"))), Type::Invalid);
    QCOMPARE(linesOf(QtDebugMsg).size(), 1);
    QVERIFY(linesOf(QtDebugMsg).first().startsWith(QStringLiteral("parseAppUrl(): Unknown path:")));
    QVERIFY(linesOf(QtDebugMsg).first().contains(QStringLiteral("app://foo")));

    // The kind's own name is no link either.
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("app://invalid"))), Type::Invalid);
    QCOMPARE(linesOf(QtDebugMsg).size(), 2);

    g_lines.clear();
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("https://chat/42"))), Type::Invalid);
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("nuvaro://show-policy"))),
             Type::Invalid);
    QVERIFY(g_lines.isEmpty());

    // The start value 99 shows whether the output was written. "contact-details/15" sets 15,
    // "contact-details/x" sets 0 and still counts as ContactDetails, and "chat/15" leaves 99 in
    // place, as only the contact kind fills this id here.
    qint64 id = 99;
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("app://contact-details/15")), &id),
             Type::ContactDetails);
    QCOMPARE(id, qint64(15));
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("app://contact-details/x")), &id),
             Type::ContactDetails);
    QCOMPARE(id, qint64(0));
    id = 99;
    QCOMPARE(AppLinkService::parseAppUrl(QUrl(QStringLiteral("app://chat/15")), &id), Type::Chat);
    QCOMPARE(id, qint64(99));
}

// A message link needs exactly two ids. With one or three, the chat id 42 is still read, but the
// message id becomes 0 with a warning. Other kinds give message id 0 without a warning, and a chat
// id that is not a number silently becomes 0.
void TestAppLinkService::idsFromLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<qint64>("messageId");
    QTest::addColumn<bool>("warned");

    QTest::newRow("message with query") << "app://message/42/7?nvr_msg_id=5" << qint64(42)
                                        << qint64(7) << false;
    QTest::newRow("message without its id") << "app://message/42" << qint64(42) << qint64(0)
                                            << true;
    QTest::newRow("message with three parts") << "app://message/42/7/1" << qint64(42)
                                              << qint64(0) << true;
    QTest::newRow("chat") << "app://chat/42" << qint64(42) << qint64(0) << false;
    QTest::newRow("negative chat") << "app://chat/-42" << qint64(-42) << qint64(0) << false;
    QTest::newRow("chat id not a number") << "app://chat/x" << qint64(0) << qint64(0) << false;
    QTest::newRow("contact") << "app://contact-details/5" << qint64(0) << qint64(0) << false;
}

void TestAppLinkService::idsFromLinks() {
    QFETCH(QString, link);
    QFETCH(qint64, chatId);
    QFETCH(qint64, messageId);
    QFETCH(bool, warned);
    QCOMPARE(qint64(AppLinkService::chatIdFromUrl(QUrl(link))), chatId);
    QCOMPARE(qint64(AppLinkService::messageIdFromUrl(QUrl(link))), messageId);
    if (warned) {
        // Both calls above ran on the same link, so a single warning also shows that
        // chatIdFromUrl() adds none of its own.
        QCOMPARE(linesOf(QtWarningMsg).size(), 1);
        QVERIFY(linesOf(QtWarningMsg)
                    .first()
                    .startsWith(QStringLiteral("messageIdFromUrl(): Invalid URL:")));
    } else {
        QVERIFY(g_lines.isEmpty());
    }
}

void TestAppLinkService::constantProperties() {
    // Read by name through the meta-object, the way QML reaches them. The links further down are
    // static functions and are called directly.
    QCOMPARE(service_->property("messageIdQueryName").toString(), QStringLiteral("nvr_msg_id"));
    QCOMPARE(service_->property("policyLink").toString(), QStringLiteral("app://show-policy"));
    QCOMPARE(service_->property("supportChatLink").toString(),
             QStringLiteral("app://support-chat"));
    QCOMPARE(service_->property("downloadLink").toString(), AppInfo::downloadUrl());
    QCOMPARE(service_->property("appStoreLink").toString(), AppInfo::appStoreUrl());
    QCOMPARE(service_->property("googlePlayLink").toString(), AppInfo::googlePlayUrl());
    QCOMPARE(service_->property("supportEmail").toString(), AppInfo::supportEmail());
    QCOMPARE(AppLinkService::aboutContainerLink(), QStringLiteral("app://about-container"));
    QCOMPARE(AppLinkService::resendCaptchaLink(), QStringLiteral("app://resend-captcha"));
    QCOMPARE(AppLinkService::resendEmailCodeLink(), QStringLiteral("app://resend-email"));
    QCOMPARE(AppLinkService::resendPhoneCodeLink(), QStringLiteral("app://resend-phone-code"));
    QVERIFY(service_->pendingFileUrls().isEmpty());
}

// The text is taken as plain text, not as HTML. An "&amp;" already in the name therefore becomes
// "&amp;amp;" and is displayed as typed, and markup in a name cannot turn into tags.
void TestAppLinkService::contactLinkEscapesItsTextOnce() {
    QCOMPARE(AppLinkService::makeContactLink(7, QStringLiteral("Ann")),
             QStringLiteral("<a href=\"app://contact-details/7\">Ann</a>"));
    QCOMPARE(AppLinkService::makeContactLink(7, QStringLiteral("<b>Ann</b> & \"Bo\" &amp;")),
             QStringLiteral("<a href=\"app://contact-details/7\">&lt;b&gt;Ann&lt;/b&gt; &amp; "
                            "&quot;Bo&quot; &amp;amp;</a>"));
}

void TestAppLinkService::ownLinksEmitTheirSignals_data() {
    QTest::addColumn<QString>("link");
    // Holds the text made by SIGNAL(), which QSignalSpy accepts directly. It serves as the row's
    // expected value and is compared with the same macro's text in the list of spies.
    QTest::addColumn<QByteArray>("signal");

    QTest::newRow("support chat") << "app://support-chat" << QByteArray(SIGNAL(openSupportChat()));
    QTest::newRow("about container") << "app://about-container"
                                     << QByteArray(SIGNAL(showInfoAboutContainer()));
    QTest::newRow("resend captcha") << "app://resend-captcha" << QByteArray(SIGNAL(resendCaptcha()));
    QTest::newRow("resend email") << "app://resend-email" << QByteArray(SIGNAL(resendEmailCode()));
    QTest::newRow("resend phone code") << "app://resend-phone-code"
                                       << QByteArray(SIGNAL(resendPhoneCode()));
}

void TestAppLinkService::ownLinksEmitTheirSignals() {
    QFETCH(QString, link);
    QFETCH(QByteArray, signal);
    const QList<QByteArray> all{SIGNAL(openSupportChat()), SIGNAL(showInfoAboutContainer()),
                                SIGNAL(resendCaptcha()), SIGNAL(resendEmailCode()),
                                SIGNAL(resendPhoneCode()), SIGNAL(showContactDetails(Int64)),
                                SIGNAL(pendingFileUrlsChanged())};
    // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QByteArray& each : all) {
        spies.push_back(std::make_unique<QSignalSpy>(service_, each.constData()));
    }
    service_->openLink(link);
    for (int i = 0; i < all.size(); ++i) {
        QCOMPARE(spies[i]->size(), all[i] == signal ? 1 : 0);
    }
    QVERIFY(handler_.opened.isEmpty());
}

void TestAppLinkService::policyLinkReachesTheHandler() {
    QSignalSpy contact(service_, &AppLinkService::showContactDetails);
    service_->openLink(QStringLiteral("app://show-policy"));
    // A build configured without a web address links to no policy page.
    const QString policy = AppInfo::privacyPolicyUrl();
    QCOMPARE(handler_.opened, policy.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(policy)});

    // The signal is emitted even when the id cannot be read: "15" arrives as 15 and "x" as 0. A
    // receiver of showContactDetails must therefore expect 0.
    service_->openLink(QStringLiteral("app://contact-details/15"));
    service_->openLink(QStringLiteral("app://contact-details/x"));
    QCOMPARE(contact.size(), 2);
    QCOMPARE(qint64(contact.at(0).at(0).value<Int64>()), qint64(15));
    QCOMPARE(qint64(contact.at(1).at(0).value<Int64>()), qint64(0));
}

void TestAppLinkService::unknownOwnLinkWarns() {
    service_->openLink(QStringLiteral("app://foo/1"));
    // Counts warnings only, so debug lines from parsing the same link would not disturb the check.
    QCOMPARE(linesOf(QtWarningMsg).size(), 1);
    QVERIFY(linesOf(QtWarningMsg).first().startsWith(QStringLiteral("openLink(): Unknown path:")));
    QVERIFY(handler_.opened.isEmpty());
}

// A bare path and a file URL for the same file both end up as the same local file URL. Duplicates
// are kept, with one signal per call, and the file's existence is not required.
void TestAppLinkService::filesFromOutsideAreQueued() {
    const QString path = files_.filePath(QStringLiteral("report 1.pdf"));
    QSignalSpy changed(service_, &AppLinkService::pendingFileUrlsChanged);
    service_->openLink(path, Origin::OutsideTheApplication);
    service_->openLink(QUrl::fromLocalFile(path).toString(), Origin::OutsideTheApplication);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(service_->pendingFileUrls(),
             (QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
    QVERIFY(service_->pendingFileUrls().first().isLocalFile());
    QVERIFY(handler_.opened.isEmpty());

    // Clearing emits the change signal as well, which makes it the third. It also leaves the queue
    // empty for the slots that follow, which check for that.
    service_->clearPendingFileUrls();
    QCOMPARE(changed.size(), 3);
    QVERIFY(service_->pendingFileUrls().isEmpty());
}

// Leaving out the origin means the link came from the interface, and then local files are neither
// queued nor opened. Only a caller that names OutsideTheApplication can fill the queue.
void TestAppLinkService::filesFromTheInterfaceAreRefused() {
    const QString path = files_.filePath(QStringLiteral("report 1.pdf"));
    QSignalSpy changed(service_, &AppLinkService::pendingFileUrlsChanged);
    // As the QML calls it.
    QVERIFY(QMetaObject::invokeMethod(service_, "openLink", Q_ARG(QString, path)));
    QVERIFY(QMetaObject::invokeMethod(service_, "openLink",
                                      Q_ARG(QString, QUrl::fromLocalFile(path).toString())));
    // The scheme is recognized whatever its case, so the capitals do not get past the refusal.
    // Together with the two calls above this makes three warnings.
    service_->openLink(QStringLiteral("FILE:///etc/passwd"));
    QCOMPARE(changed.size(), 0);
    QVERIFY(service_->pendingFileUrls().isEmpty());
    QVERIFY(handler_.opened.isEmpty());
    QCOMPARE(linesOf(QtWarningMsg).size(), 3);
    // The path stays out of the log.
    QVERIFY(!linesOf(QtWarningMsg).join(' ').contains(QStringLiteral("report")));
}

void TestAppLinkService::reachableFromQml() {
    QQmlEngine engine;
    // Registers the existing object instead of letting the engine create one, so the QML below
    // talks to the client's own service.
    qmlRegisterSingletonInstance("com.desktop.project", 1, 0, "AppLinkService", service_);
    QSignalSpy support(service_, &AppLinkService::openSupportChat);
    QSignalSpy changed(service_, &AppLinkService::pendingFileUrlsChanged);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string chat: AppLinkService.makeChatUrl(42)
            property string contact: AppLinkService.makeContactUrl(-3)
            property string chatId: AppLinkService.chatIdFromUrl("app://message/42/7").toString()
            property string name: AppLinkService.messageIdQueryName
            property int contactKind: AppLinkService.ContactDetails
            Component.onCompleted: {
                AppLinkService.openLink("app://support-chat")
                AppLinkService.openLink("/etc/passwd")
            }
        })",
                      QUrl());
    // create() runs Component.onCompleted before it returns, so both openLink() calls have been
    // made by the time the spies are read.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("chat").toString(), QStringLiteral("app://chat/42"));
    QCOMPARE(object->property("contact").toString(), QStringLiteral("app://contact-details/-3"));
    QCOMPARE(object->property("chatId").toString(), QStringLiteral("42"));
    QCOMPARE(object->property("name").toString(), QStringLiteral("nvr_msg_id"));
    QCOMPARE(object->property("contactKind").toInt(), int(Type::ContactDetails));
    QCOMPARE(support.size(), 1);
    // The path "/etc/passwd" was passed from QML without an origin, so it was refused and the
    // queue did not change.
    QCOMPARE(changed.size(), 0);
    QVERIFY(service_->pendingFileUrls().isEmpty());
    object.reset();
    // Use from QML must not hand the service to the engine, since the client deletes it.
    QCOMPARE(QQmlEngine::objectOwnership(service_), QQmlEngine::CppOwnership);
}

// The main window's handler takes the long form; the message list emits the short one.
void TestAppLinkService::viewerRequestsReachQmlHandlers() {
    QQmlEngine engine;
    qmlRegisterSingletonInstance("com.desktop.project", 1, 0, "AppLinkService", service_);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property var heard: []
            property Connections links: Connections {
                target: AppLinkService
                function onOpenMultimediaViewer(messageId, chatId, fileName) {
                    heard = heard.concat([String(messageId) + "/" + String(chatId) + "/" + fileName])
                }
            }
            function openBoth() {
                AppLinkService.openMultimediaViewer(7, 3)
                AppLinkService.openMultimediaViewer(8, 3, "clip.mp4")
            }
        })",
                      QUrl());
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QMetaObject::invokeMethod(object.get(), "openBoth");
    // The short emission still reaches the handler with three parameters, with an empty file name.
    // That is why the first entry ends in a slash: "7/3/".
    QCOMPARE(object->property("heard").toStringList(),
             (QStringList{"7/3/", "8/3/clip.mp4"}));
}

// The three web rows differ in result and kind but open the same address, so the link is opened
// after a failed request too. An empty last column means the scheme is refused whatever the
// outcome.
void TestAppLinkService::processedLink_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");

    // The item nvr_msg_id is for the application and is removed before the address goes out, while
    // "b=1" stays. In the mail row it is the sole item, so the question mark goes with it.
    const QString web = QStringLiteral("https://example.org/a?nvr_msg_id=5&b=1");
    const QString clean = QStringLiteral("https://example.org/a?b=1");
    QTest::newRow("failed") << 1 << 0 << web << clean;
    QTest::newRow("external") << 0 << 1 << web << clean;
    QTest::newRow("unclassified") << 0 << 0 << web << clean;
    QTest::newRow("mail") << 0 << 1 << "mailto:ann@example.org?nvr_msg_id=5"
                          << "mailto:ann@example.org";
    QTest::newRow("phone") << 1 << 0 << "tel:+15550100" << "tel:+15550100";
    QTest::newRow("share") << 0 << 1 << "smb://host/x" << "";
    QTest::newRow("script") << 0 << 1 << "javascript:alert(1)" << "";
    QTest::newRow("local file") << 1 << 0 << "file:///etc/passwd" << "";
    QTest::newRow("ftp") << 0 << 0 << "ftp://example.org/f" << "";
}

void TestAppLinkService::processedLink() {
    QFETCH(int, result);
    QFETCH(int, kind);
    QFETCH(QString, url);
    QFETCH(QString, opened);
    // The address fills both text fields of the processed link, so these rows do not tell which of
    // the two is opened.
    service_->openProcessedLink(CoreApi::ProcessUrlResult(result), {url, url, kind, 0});
    if (opened.isEmpty()) {
        QVERIFY(handler_.opened.isEmpty());
        QCOMPARE(linesOf(QtWarningMsg).size(), 1);
    } else {
        QCOMPARE(handler_.opened, QList<QUrl>{QUrl(opened)});
        // Compares the text as well as the QUrl, to pin the exact form handed over, such as the
        // plus sign in "tel:+15550100".
        QCOMPARE(handler_.opened.first().toString(), opened);
    }
}

// Opening an internal link outside would hand it to the desktop, so it is dropped for either
// result. It logs a debug line here, not the warning that other refused schemes get, and the total
// of two rules out further lines.
void TestAppLinkService::internalSchemeNotOpenedInTheBrowser() {
    const QString internal = QStringLiteral("nuvaro://join?chat=5&nvr_msg_id=3");
    service_->openProcessedLink(CoreApi::ProcessUrlResult::Success, {internal, internal, 0, 0});
    service_->openProcessedLink(CoreApi::ProcessUrlResult(1), {internal, internal, 1, 0});
    QVERIFY(handler_.opened.isEmpty());
    QCOMPARE(g_lines.size(), 2);
    const QString line = QStringLiteral("Trying to open internal link in external browser!");
    QCOMPARE(linesOf(QtDebugMsg), (QStringList{line, line}));
}

void TestAppLinkService::externalUrl_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << QUrl(QStringLiteral("https://example.org/x")) << true;
    QTest::newRow("http") << QUrl(QStringLiteral("http://example.org/x")) << true;
    QTest::newRow("mail") << QUrl(QStringLiteral("mailto:ann@example.org")) << true;
    QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/export.pdf")) << true;
    QTest::newRow("share") << QUrl(QStringLiteral("smb://host/x")) << false;
    QTest::newRow("script") << QUrl(QStringLiteral("javascript:alert(1)")) << false;
    QTest::newRow("internal") << QUrl(QStringLiteral("nuvaro://auth")) << false;
    QTest::newRow("own") << QUrl(QStringLiteral("app://chat/1")) << false;
}

void TestAppLinkService::externalUrl() {
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    service_->openExternalUrl(url);
    QCOMPARE(handler_.opened, opened ? QList<QUrl>{url} : QList<QUrl>());
    // Every refusal leaves exactly one warning, the internal scheme included, and an opened
    // address leaves none.
    QCOMPARE(linesOf(QtWarningMsg).size(), opened ? 0 : 1);
}

// Sends an internal link through the running core and waits for the reply. The dispatcher gives
// back an empty result for this address, which the service reports as a warning instead of opening
// the link elsewhere.
void TestAppLinkService::internalLinkReachesTheDispatcher() {
    // The dispatcher takes calls once the container is open.
    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    // Drops what was logged while the container was created and opened, so the counts below start
    // from zero.
    g_lines.clear();

    service_->openLink(QStringLiteral("nuvaro://some-host/path?x=1"));
    // Nothing may be logged yet: the answer comes back asynchronously, after openLink() has
    // returned.
    QVERIFY(g_lines.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(g_lines.size(), 1, 10000);
    // The count is taken again after settling, because the wait above ends at the first line and
    // would miss a second one.
    settle();
    QCOMPARE(g_lines.size(), 1);
    QCOMPARE(g_lines.first().type, QtWarningMsg);
    QVERIFY(g_lines.first().text.contains(
        QStringLiteral("Unable to parse URL dispatch result: no result given (the object is empty)")));
    // The reply has to be handled on the application's thread, where the service lives, and not on
    // a thread of the core.
    QCOMPARE(g_lines.first().thread, QCoreApplication::instance()->thread());
    QVERIFY(handler_.opened.isEmpty());
}

// A QCoreApplication is enough: the recorder takes the URLs in place of the desktop, and the QML
// snippets use nothing visual.
QTEST_GUILESS_MAIN(TestAppLinkService)
#include "tst_applinkservice.moc"
