/*
 * Runs the dialog in a window on top of a live client and server, with the expired certificate
 * reported by hand. Each test builds a fresh window, waits for the own contact, reports the expiry
 * and only then opens the dialog. What the dialog does is read from its items, from the
 * registration service and from the codes the server reports through a hook. The tests depend on
 * their order: the first needs the account signed in by initTestCase(), and the second deletes
 * that account's container and registers a phone number instead.
 */
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "clientfeatures.h"
#include "clientfixture.h"
#include "clientproperties.h"
#include "design.h"
#include "qmlharness.h"
#include "services/accountservice.h"
#include "services/containerservice.h"
#include "services/contactservice.h"
#include "services/coreservice.h"
#include "services/registrationservice.h"
#include "standin/standincontrol.h"
#include "ui/uiservice_qml.h"

// The re-confirmation dialog over the real services, the core signed in to the stand-in: an
// account known by its login name signs in again with its password and the dialog closes once
// the authorisation is back; an account of a phone number gets one code on opening, the
// countdown on the resend button and the wait message for a click during it.

namespace {

const QString kPhone = QStringLiteral("+15550007788");

// closings and messages record what the dialog signals, and both start anew with each window. A
// message is stored as title, "|" and description, so one without a title begins with "|". The
// dialog is made from a component when openDialog() is called, which lets a test report the expiry
// first.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.project 1.0
import "qrc:/qml/Registration"

Window {
    id: window
    width: 600
    height: 700
    visible: true
    property var dialog: null
    property var messages: []
    property int closings: 0

    function openDialog() {
        dialog = component.createObject(window.contentItem)
        dialog.closed.connect(function () { window.closings++ })
        dialog.openSimpleDialog.connect(function (title, description, callback) {
            window.messages = window.messages.concat([title + "|" + description])
        })
        dialog.open()
    }

    // The own contact in the repository before the dialog reads it, as the main window has it.
    ContactDetailsPresenter { id: self; objectName: "self"; contactId: self.selfContactId }

    Component { id: component; ReconfirmDialog {} }
}
)";

}  // namespace

class TestReconfirmDialogs : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginAccountSignsInAgain();
    void phoneAccountGetsACode();

private:
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    // Finds an item of the dialog by object name. It gives null before openDialog() has run or
    // when the name is unknown.
    QQuickItem* item(const QString& name) {
        auto* dialog = qvariant_cast<QObject*>(eval(QStringLiteral("dialog")));
        return dialog ? dialog->findChild<QQuickItem*>(name) : nullptr;
    }
    bool openWindow();
    void expire();
    // Counts the codes sent to one credential so far, over the whole run and not per test.
    int codesSent(const QString& credential) {
        QMutexLocker lock(&codesMutex_);
        return codes_.count(credential);
    }

    Design design_;
    ClientFeatures features_;
    // The QML root must go before the engine that made it; declared in this order, root_ is
    // destroyed first.
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    QMutex codesMutex_;
    // A multi map keeps every code sent to the same number, so its count tells how often one was
    // sent, and value() gives the latest. The hook writes it and the tests read it, both under
    // codesMutex_.
    QMultiMap<QString, QByteArray> codes_;
};

void TestReconfirmDialogs::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    followOwnContact();
    startAndSignIn();
    // A failed check inside the helpers above returns only from the helper, so the failure has to
    // be looked for here before going on.
    if (QTest::currentTestFailed()) return;
    server_->standin.control().setCodeSentHook([this](const QString& credential, const QByteArray& code) {
        QMutexLocker lock(&codesMutex_);
        codes_.insert(credential, code);
    });
    // The QML types are registered once, before openWindow() creates the first engine.
    UiService_QML::initTypes(&design_, &features_, client_->properties(), nullptr);
}

// The QML objects go while the client's services still exist. The hook is cleared because it
// captures this object.
void TestReconfirmDialogs::cleanupTestCase() {
    root_.reset();
    harness_.reset();
    server_->standin.control().setCodeSentHook({});
    stopClient();
}

// Replaces window and engine. The old root is released before its harness is overwritten, since
// its objects belong to that engine. Returns false if the window does not become active or the own
// contact is not ready within 30 seconds.
bool TestReconfirmDialogs::openWindow() {
    root_.reset();
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kWindow);
    if (!qmltest::activate(qobject_cast<QQuickWindow*>(root_.get()))) return false;
    return QTest::qWaitFor([&] { return eval(QStringLiteral("self.ready")).toBool(); }, 30000);
}

// The certificates ran out, as the composition root hears it from the core.
void TestReconfirmDialogs::expire() {
    // Only the client's properties are told; the core itself is not asked to let anything expire.
    client_->properties()->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
}

void TestReconfirmDialogs::loginAccountSignsInAgain() {
    QVERIFY(openWindow());
    expire();
    eval(QStringLiteral("openDialog()"));
    QCOMPARE(eval(QStringLiteral("dialog.type")).toInt(), 2);  // Username
    QCOMPARE(eval(QStringLiteral("dialog.username")).toString(), twocores::kAnna);
    QVERIFY(item(QStringLiteral("passwordField"))->isVisible());
    QVERIFY(!item(QStringLiteral("codeField"))->isVisible());
    QVERIFY(!item(QStringLiteral("resendButton"))->isVisible());
    QCOMPARE(item(QStringLiteral("credentialText"))->property("text").toString(),
             QStringLiteral("You have to reconfirm your login: anna"));
    // Something that must not happen can only be checked after a pause, so a request started by
    // opening the dialog gets time to show.
    QTest::qWait(300);
    // Nothing goes out for a login name until the user asks.
    QCOMPARE(client_->registrationService()->busy(), false);
    QCOMPARE(eval(QStringLiteral("dialog.visible")).toBool(), true);

    item(QStringLiteral("passwordField"))->setProperty("text", QString::fromUtf8(twocores::kPassword));
    QSignalSpy completed(client_->registrationService(), &RegistrationService::authorizationCompleted);
    // Emits the button's signal directly, without a mouse event, so the position of the button
    // does not matter.
    QMetaObject::invokeMethod(item(QStringLiteral("reconfirmButton")), "clicked");
    // The request is on its way now. The dialog has to stay open until the answer is there, so
    // closings is still 0.
    QVERIFY(client_->registrationService()->busy());
    QCOMPARE(eval(QStringLiteral("dialog.visible")).toBool(), true);
    QCOMPARE(eval(QStringLiteral("closings")).toInt(), 0);
    // expire() had moved the status away from AuthorizationOk, so reaching it here shows that the
    // new sign-in went through.
    QTRY_COMPARE_WITH_TIMEOUT(client_->properties()->authorizationStatus(),
                              ClientProperties::AuthorizationOk, 30000);
    // Exactly one closing and no message: the dialog closes by itself after success and has
    // nothing to report.
    QTRY_COMPARE(eval(QStringLiteral("closings")).toInt(), 1);
    QCOMPARE(eval(QStringLiteral("messages.length")).toInt(), 0);
}

void TestReconfirmDialogs::phoneAccountGetsACode() {
    // A new account of a phone number in place of anna's.
    const std::shared_ptr<CoreService> core = client_->coreService();
    // The spy is set up before the container is deleted, so that the start of the core which
    // follows cannot be missed.
    QSignalSpy started(core.get(), &CoreService::coreStarted);
    core->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    RegistrationService* service = client_->registrationService();
    service->activate();
    QTRY_VERIFY_WITH_TIMEOUT(client_->containerService()->isContainerOpened(), 60000);
    service->submitPhoneNumber(kPhone);
    // The first code belongs to the registration. The dialog's own code is the second, which is
    // why 2 is expected further down.
    QTRY_COMPARE_WITH_TIMEOUT(codesSent(kPhone), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->busy(), 30000);
    {
        // The braces release the lock before the waits below; the hook needs the same mutex to
        // record a code.
        QMutexLocker lock(&codesMutex_);
        service->submitPhoneCode(QString::fromLatin1(codes_.value(kPhone)));
    }
    // A new account waits for the name its user types on the profile page.
    QTRY_COMPARE_WITH_TIMEOUT(client_->accountService()->accountState(),
                              CoreApi::AccountStateResult::NeedSetUserName, 60000);
    service->submitProfile(QStringLiteral("Pat Phone"), QUrl());
    QTRY_COMPARE_WITH_TIMEOUT(client_->accountService()->accountState(),
                              CoreApi::AccountStateResult::Ready, 60000);
    // A new code may be asked for once the first countdown is over.
    QTRY_COMPARE_WITH_TIMEOUT(service->newCodeTimeout(), 0, 90000);

    QVERIFY(openWindow());
    expire();
    eval(QStringLiteral("openDialog()"));
    QCOMPARE(eval(QStringLiteral("dialog.type")).toInt(), 0);  // Phone
    QVERIFY(item(QStringLiteral("codeField"))->isVisible());
    QVERIFY(!item(QStringLiteral("passwordField"))->isVisible());
    QCOMPARE(item(QStringLiteral("codeField"))->property("label").toString(),
             QStringLiteral("Code from SMS"));
    // Opening the dialog is enough to send a code; no button has been pressed yet.
    QTRY_COMPARE_WITH_TIMEOUT(codesSent(kPhone), 2, 30000);
    // The countdown begins once the request is done, and the button's text is only worth reading
    // while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!service->busy() && service->newCodeTimeout() > 0, 30000);
    QQuickItem* resend = item(QStringLiteral("resendButton"));
    QVERIFY(resend->isVisible());
    // Accepts a remaining time below one minute, such as 00:59, but not 01:00.
    static const QRegularExpression countdown(QStringLiteral("^Send SMS again 00:[0-5][0-9]$"));
    const QString text = resend->property("text").toString();
    QVERIFY2(countdown.match(text).hasMatch(), qPrintable(text));

    // A click during the countdown must lead to the wait message and nothing else. The message has
    // no title, so the expected entry starts with "|".
    QMetaObject::invokeMethod(resend, "clicked");
    QCOMPARE(eval(QStringLiteral("messages")).toStringList(),
             QStringList{"|We can't send SMS more than once 01 minutes. Please wait."});
    // Leaves time for a third code to show up if the click had asked for one. The count stays at
    // 2, one from the registration and one from opening the dialog, and the dialog stays open.
    QTest::qWait(500);
    QCOMPARE(codesSent(kPhone), 2);
    QVERIFY(!service->busy());
    QCOMPARE(eval(QStringLiteral("closings")).toInt(), 0);
}

int main(int argc, char** argv) {
    // A factory is passed instead of an object, so the fixture with its client and QML members is
    // not built before qmltest::main runs.
    const auto make = [] { return std::make_unique<TestReconfirmDialogs>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_reconfirmdialogs.moc"
