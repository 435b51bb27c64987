#pragma once

// The real program against the in-process stand-in (anna has an account), on a display of the
// test's own: each start gets a profile and a configuration folder of its own under the test's
// home unless the test names one again. Screenshots go to the test's artifacts folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "messagetransferfixture.h"
#include "navigation.h"
#include "uidriver.h"

namespace uitest {

const QString kAnna = QStringLiteral("anna");
const QString kAnnaPassword = QStringLiteral("transfer pass");

class UiTestFixture {
protected:
    void startFixture(const QString& testName, const QSize& screen = QSize(1280, 1024)) {
        QVERIFY(home_.isValid());
        // The program's data and settings stay in the test's home.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
        display_ = std::make_unique<TestDisplay>(screen);
        QVERIFY2(display_->start(), "Xvfb with openbox did not start");
        server_ = std::make_unique<transfertest::TransferStandin>();
        QVERIFY(server_->isReady());
        server_->addAccount(kAnna, 0xA5);
        rootCa_ = home_.filePath(QStringLiteral("root-ca.pem"));
        QFile pem(rootCa_);
        QVERIFY(pem.open(QIODevice::WriteOnly));
        pem.write(server_->standin.server.rootCertificatePem());
        pem.close();
        screens_ = QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/") + testName;
    }

    void stopFixture() {
        driver_.reset();
        server_.reset();
        display_.reset();
    }

    QString profile(const QString& name) const { return home_.filePath(QStringLiteral("profiles/") + name); }
    QString config(const QString& name) const { return home_.filePath(QStringLiteral("config/") + name); }

    // Starts the program on the profile of the name; false with the program's output when it
    // did not come up.
    bool startApp(const QString& name, const QStringList& arguments = {},
                  const QProcessEnvironment& environment = {}) {
        QDir().mkpath(profile(name));
        QProcessEnvironment full = environment;
        full.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa_);
        driver_ = std::make_unique<UiDriver>(display_->name(), screens_);
        if (!driver_->start(profile(name), config(name), full, arguments)) {
            qWarning().noquote() << driver_->output();
            return false;
        }
        return true;
    }

    // A container with the default password and anna signed in, made by the program itself.
    bool signInAnna() {
        driver_->eval(QStringLiteral("RegistrationService.activate()"));
        if (!driver_->waitForDestination(Navigation::RegistrationWizard)) return false;
        driver_->eval(QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")")
                          .arg(kAnna, kAnnaPassword));
        return QTest::qWaitFor(
            [&] {
                const int screen = driver_->destination();
                return screen == Navigation::MainWindow || screen == Navigation::ImportData;
            },
            60000);
    }

    // The program's output, for a failing comparison's message.
    QByteArray output() { return driver_ ? driver_->output().right(6000).toLocal8Bit() : QByteArray(); }

    QTemporaryDir home_;
    std::unique_ptr<TestDisplay> display_;
    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<UiDriver> driver_;
    QString rootCa_;
    QString screens_;
};

}  // namespace uitest
