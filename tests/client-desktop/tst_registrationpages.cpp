/*
 * Opens registration pages in a real window and drives them through properties and signals instead
 * of mouse and keys. Each test hands open() a piece of QML, finds the controls by object name, and
 * compares what the page's handler stored in the window's submitted property. Harness and window
 * are replaced at every open(), while the client and its signed-in core last for the whole run.
 * The slots therefore depend on their order: the avatar test needs the first account, which
 * codePage deletes and replaces.
 */
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

#include "clientfeatures.h"
#include "clientfixture.h"
#include "design.h"
#include "qmlharness.h"
#include "services/accountservice.h"
#include "services/containerservice.h"
#include "services/contactservice.h"
#include "services/coreservice.h"
#include "services/registrationservice.h"
#include "standin/standincontrol.h"
#include "ui/uiservice_qml.h"

// Wizard pages over the real services, the core signed in to the stand-in: the profile page's
// picture taken back from the own contact by "Delete avatar", the code page that sends no
// accepted code twice and counts down in minutes and seconds, and login names sent without the
// blanks around them; the text buttons of the first pages, drawn without a background, show
// where Tab's focus is.

namespace {

const QString kPhone = QStringLiteral("+15550006655");

// page: the page's type and the handler that records what it submits.
QByteArray window(const QByteArray& page) {
    // The snippet in page must leave its outer brace open, as in "EnterPhone {": the text after it
    // adds the id and the anchors and then closes the element. A snippet that closed itself would
    // leave those lines in the Window and one brace too many.
    return R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.project 1.0
import "qrc:/qml/Registration"

Window {
    width: 600
    height: 700
    visible: true
    property alias page: page
    property var submitted: []

    )" + page + R"(
        id: page
        anchors.fill: parent
    }
}
)";
}

}  // namespace

class TestRegistrationPages : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void deleteAvatarTakesThePictureBack();
    void codePage();
    void loginWithoutBlanks_data();
    void loginWithoutBlanks();
    void textButtonsShowTabFocus_data();
    void textButtonsShowTabFocus();

private:
    // The window is the object the expression is evaluated on, so "page" and "submitted" can be
    // named without a prefix.
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    // Searches all levels of QObject children below the page and gives null when there is no page
    // or no such object name.
    QObject* child(const QString& name) {
        auto* page = qvariant_cast<QObject*>(eval(QStringLiteral("page")));
        return page ? page->findChild<QObject*>(name) : nullptr;
    }
    bool open(const QByteArray& page);

    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    // Declared after harness_, so it is also destroyed first should cleanupTestCase() not get to
    // it.
    std::unique_ptr<QObject> root_;
    QTemporaryDir files_;
};

void TestRegistrationPages::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    followOwnContact();
    startAndSignIn();
    // A QVERIFY that fails inside a helper returns only from that helper, so the failure has to be
    // asked for here before going on.
    if (QTest::currentTestFailed()) return;
    // Only the addresses of design_ and features_ are handed over, which is why they are members
    // that outlive each window.
    UiService_QML::initTypes(&design_, &features_, client_->properties(), nullptr);
}

void TestRegistrationPages::cleanupTestCase() {
    // The window goes before the harness that created it, and both go before the client whose
    // services the pages use.
    root_.reset();
    harness_.reset();
    stopClient();
}

bool TestRegistrationPages::open(const QByteArray& page) {
    // The old window has to go first, since the next assignment destroys the harness it came from.
    root_.reset();
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(window(page));
    // The window has to be active for its items to get active focus, which the Tab test relies on.
    // The cast gives null if the root is no window.
    return qmltest::activate(qobject_cast<QQuickWindow*>(root_.get()));
}

void TestRegistrationPages::deleteAvatarTakesThePictureBack() {
    QVERIFY(open("SetupProfile {\n onSubmitProfile: submitted = [displayName, avatarUrl.toString()]"));
    QObject* presenter = child(QStringLiteral("selfPresenter"));
    QVERIFY(presenter);
    QTRY_VERIFY_WITH_TIMEOUT(presenter->property("ready").toBool(), 30000);
    // The page's own picture before one is chosen. It must not be empty, or the later comparisons
    // with it would prove nothing.
    const QString placeholder = eval(QStringLiteral("page.avatarUrl")).toString();
    QVERIFY(!placeholder.isEmpty());

    // Chosen as the avatar, it becomes the own contact's picture at once.
    const QString picture = files_.filePath(QStringLiteral("face.png"));
    QImage face(96, 96, QImage::Format_RGB32);
    face.fill(Qt::darkCyan);
    QVERIFY(face.save(picture));
    QMetaObject::invokeMethod(presenter, "updateContactAvatar",
                              Q_ARG(QUrl, QUrl::fromLocalFile(picture)));
    // The change comes back through the contact, so it is waited for; once it is there the page
    // must show the very same URL.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter->property("avatarUrl").toUrl().isEmpty(), 30000);
    QCOMPARE(eval(QStringLiteral("page.avatarUrl")).toString(),
             presenter->property("avatarUrl").toUrl().toString());

    QObject* remove = child(QStringLiteral("deleteAvatar"));
    QVERIFY(remove);
    // Emitting the signal by name runs the menu item's handler without opening a menu. The call is
    // direct, so the page is compared at once, while the contact's change is waited for.
    QMetaObject::invokeMethod(remove, "triggered");
    QCOMPARE(eval(QStringLiteral("page.avatarUrl")).toString(), placeholder);
    // Taken from the own contact too, not only off the page.
    QTRY_VERIFY_WITH_TIMEOUT(presenter->property("avatarUrl").toUrl().isEmpty(), 30000);

    // "Next" sends the name with the placeholder as the picture.
    child(QStringLiteral("nameField"))->setProperty("text", QStringLiteral("Anna Berg"));
    QTRY_VERIFY(eval(QStringLiteral("page.canSubmit")).toBool());
    eval(QStringLiteral("page.trySubmit()"));
    QCOMPARE(eval(QStringLiteral("submitted")).toStringList(),
             (QStringList{QStringLiteral("Anna Berg"), placeholder}));
}

void TestRegistrationPages::codePage() {
    // A new account of a phone number in place of anna's, its code accepted.
    const std::shared_ptr<CoreService> core = client_->coreService();
    // The spy exists before the container is deleted, so a quick restart of the core can't slip
    // past it. Exactly one start is expected.
    QSignalSpy started(core.get(), &CoreService::coreStarted);
    core->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    RegistrationService* service = client_->registrationService();
    service->activate();
    QTRY_VERIFY_WITH_TIMEOUT(client_->containerService()->isContainerOpened(), 60000);
    service->submitPhoneNumber(kPhone);
    // Waits for the countdown to be running as well, because the checks after opening the page
    // expect its text and a disabled resend button.
    QTRY_VERIFY_WITH_TIMEOUT(!service->busy() && service->newCodeTimeout() > 0, 30000);

    QVERIFY(open("EnterCode {\n onSubmitPhoneCode: submitted = [code]"));
    QObject* resend = child(QStringLiteral("resendButton"));
    QObject* next = child(QStringLiteral("nextButton"));
    QObject* field = child(QStringLiteral("codeField"));
    QVERIFY(resend && next && field);
    // Matches a time below one minute only: "00:59" fits, "01:00" does not.
    static const QRegularExpression countdown(
        QStringLiteral("^You can request a new code in 00:[0-5][0-9]$"));
    QVERIFY(countdown.match(resend->property("text").toString()).hasMatch());
    QVERIFY(!resend->property("enabled").toBool());
    // The countdown's text is composed from twoDigits(), so the minute's edge is checked without
    // waiting for it: 60 / 60 gives 1 and 60 % 60 gives 0, hence "01:00".
    QCOMPARE(eval(QStringLiteral("page.twoDigits(Math.floor(60 / 60)) + ':' + page.twoDigits(60 % 60)"))
                 .toString(),
             QStringLiteral("01:00"));
    QCOMPARE(eval(QStringLiteral("page.twoDigits(0) + ':' + page.twoDigits(9)")).toString(),
             QStringLiteral("00:09"));

    // Five to eight digits.
    for (const QString& code : {QStringLiteral("1234"), QStringLiteral("123456789")}) {
        // One digit too few and one too many, to hold both ends of the range.
        field->setProperty("text", code);
        QVERIFY2(!next->property("enabled").toBool(), qPrintable(code));
    }
    const QString code = QString::fromLatin1(server_->standin.control().registrationCode(kPhone));
    field->setProperty("text", code);
    QVERIFY(next->property("enabled").toBool());
    QMetaObject::invokeMethod(next, "clicked");
    QCOMPARE(eval(QStringLiteral("submitted")).toStringList(), QStringList{code});
    // The page only records the code in this window, so the test passes it to the service itself.
    service->submitPhoneCode(code);
    QTRY_VERIFY_WITH_TIMEOUT(service->authCodeAccepted(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->busy(), 30000);
    // The accepted code can never go out again.
    QVERIFY(!next->property("enabled").toBool());
    // A changed text doesn't bring the button back. With a five-digit code this makes six digits,
    // a length that would otherwise be allowed.
    field->setProperty("text", code + QLatin1Char('1'));
    QVERIFY(!next->property("enabled").toBool());

    // The countdown runs in real time, so this step can take over a minute.
    QTRY_COMPARE_WITH_TIMEOUT(service->newCodeTimeout(), 0, 90000);
    QCOMPARE(resend->property("text").toString(), QStringLiteral("Request new SMS code"));
    QVERIFY(resend->property("enabled").toBool());
}

// No login name holds a blank: those around a pasted one are dropped, not a reason to keep
// "Start messaging" off without a word.
void TestRegistrationPages::loginWithoutBlanks_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("typed");
    // An empty "sent" stands for a name that must not be submitted at all.
    QTest::addColumn<QString>("sent");
    const QByteArray first =
        "ThreeWayRegistration {\n type: ThreeWayRegistration.Type.Login\n"
        " onCheckUsername: submitted = [username]";
    const QByteArray newAccount = "EnterUsername {\n onCheckUsername: submitted = [username]";
    QTest::newRow("first page, blanks around") << first << " alice "
                                               << "alice";
    QTest::newRow("first page, pasted line") << first << "alice\n"
                                             << "alice";
    // Only the ends are trimmed: a blank inside is not taken out to make "alice" but keeps the
    // name from being sent.
    QTest::newRow("first page, blank inside") << first << "ali ce"
                                              << "";
    QTest::newRow("new account, blanks around") << newAccount << "  carol "
                                                << "carol";
    QTest::newRow("new account, only blanks") << newAccount << "   "
                                              << "";
}

void TestRegistrationPages::loginWithoutBlanks() {
    QFETCH(QByteArray, page);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QVERIFY(open(page));
    QObject* field = child(QStringLiteral("loginField"));
    QVERIFY(field);
    field->setProperty("text", typed);
    QCOMPARE(eval(QStringLiteral("page.canSubmit")).toBool(), !sent.isEmpty());
    // Called even when canSubmit is false, to show that the page itself refuses and not only its
    // button. " alice " leaves ["alice"] in submitted, "ali ce" leaves an empty list.
    eval(QStringLiteral("page.trySubmit()"));
    QCOMPARE(eval(QStringLiteral("submitted")).toStringList(),
             sent.isEmpty() ? QStringList() : QStringList{sent});
}

void TestRegistrationPages::textButtonsShowTabFocus_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("button");
    const QByteArray phone = "ThreeWayRegistration {\n type: ThreeWayRegistration.Type.Phone";
    const QByteArray login = "ThreeWayRegistration {\n type: ThreeWayRegistration.Type.Login";
    QTest::newRow("selected tab") << phone << "phoneTab";
    QTest::newRow("other tab") << phone << "loginTab";
    QTest::newRow("country code") << phone << "countryCodeButton";
    QTest::newRow("new account") << login << "newAccountButton";
    // The explicit QByteArray is needed because QtTest stores a bare literal as a QString, which
    // would not fit the "page" column. The button names rely on that same conversion.
    QTest::newRow("country code of the phone page")
        << QByteArray("EnterPhone {") << "countryCodeButton";
}

// The button looks otherwise with Tab's focus than without it.
void TestRegistrationPages::textButtonsShowTabFocus() {
    QFETCH(QByteArray, page);
    QFETCH(QString, button);
    QVERIFY(open(page));
    auto* window = qobject_cast<QQuickWindow*>(root_.get());
    // Repeated tabs are children of their row only among the items.
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* from) -> QQuickItem* {
        if (from->objectName() == button) return from;
        for (QQuickItem* below : from->childItems()) {
            if (QQuickItem* found = find(below)) return found;
        }
        return nullptr;
    };
    QQuickItem* item = find(window->contentItem());
    QVERIFY(item);
    // An item without a size is not laid out yet, so the look is taken only after this.
    QTRY_VERIFY(item->isVisible() && item->width() > 0);
    // What the button draws: its text's colour and line, and its background when it has one.
    const auto look = [&] {
        // Gives one string to compare, such as "#112233|false|none". A button passes if any one of
        // the three parts changes with the focus.
        return harness_
            ->evaluate(item,
                       QStringLiteral("String(contentItem.color) + '|' + contentItem.font.underline"
                                      " + '|' + (background ? background.visible : 'none')"))
            .toString();
    };
    // Moves the focus off the controls first, since a page may focus one of them when it opens and
    // the plain look would then be wrong.
    window->contentItem()->forceActiveFocus();
    QVERIFY(!item->hasActiveFocus());
    const QString plain = look();
    // The reason matters: visualFocus becomes true for focus that came by key, not for focus given
    // without such a reason.
    item->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(item->property("visualFocus").toBool());
    QVERIFY2(look() != plain, qPrintable(plain));
}

int main(int argc, char** argv) {
    const auto make = [] { return std::make_unique<TestRegistrationPages>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_registrationpages.moc"
