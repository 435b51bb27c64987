#pragma once

// The client fixture with anna signed in on this core and, as a second device, on the peer
// program; the device the stand-in issued ahead for the account, which never signs in, is gone.
// Also keeps the lines of one log category with their level while a test holds them.

#include <QMutex>
#include <QStringList>

#include "clientfixture.h"
#include "services/deviceservice.h"
#include "standin/standincontrol.h"

namespace devicetest {

using nuvaro::standin::StandinControl;

class DevicesFixture : public servicetest::ClientFixture {
protected:
    // Starts the client's services and signs both devices in; thisDevice_ and peerDevice_ hold
    // the stand-in's records of them.
    void signInBothDevices() {
        QVERIFY(client_->initialize());
        QVERIFY(client_->deviceService());
        startAndSignIn();
        if (QTest::currentTestFailed()) return;
        QVERIFY(peer_.start(server_->standin.server.port(),
                            server_->standin.server.rootCertificatePem()));
        const QByteArrayList signedIn = twocores::words(
            peer_.ask("signin " + twocores::kAnna.toUtf8() + ' ' + twocores::kPassword, 30000));
        QCOMPARE(signedIn.value(0), QByteArray("ok"));
        control().removeDeviceByHash(annaHash(), 0xA5);
        const QList<StandinControl::DeviceDetails> devices = control().activeDevices(annaHash());
        QCOMPARE(devices.size(), 2);
        // This core signed in first.
        thisDevice_ = devices.at(0);
        peerDevice_ = devices.at(1);
        QCOMPARE(peerDevice_.name, QByteArray("Peer Device"));
    }

    DeviceService* service() { return client_->deviceService(); }
    StandinControl& control() { return server_->standin.control(); }
    QByteArray annaHash() const { return transfertest::loginHashOf(twocores::kAnna); }

    StandinControl::DeviceDetails thisDevice_;
    StandinControl::DeviceDetails peerDevice_;
};

// "<level> <text>" of each line of the category while this lives; the handler it replaces still
// gets every line. Apart from LogCapture, whose single store the client fixture's capture holds.
class CategoryLines {
public:
    explicit CategoryLines(const char* category) {
        category_() = category;
        lines().clear();
        previous() = qInstallMessageHandler(&CategoryLines::handle);
    }
    ~CategoryLines() { qInstallMessageHandler(previous()); }
    CategoryLines(const CategoryLines&) = delete;
    CategoryLines& operator=(const CategoryLines&) = delete;

    QStringList taken() const {
        QMutexLocker locker(&mutex());
        return lines();
    }
    static QString critical(const QString& text) { return line(QtCriticalMsg, text); }
    static QString warning(const QString& text) { return line(QtWarningMsg, text); }

private:
    static QString line(QtMsgType type, const QString& text) {
        return QString::number(int(type)) + ' ' + text;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && qstrcmp(context.category, category_()) == 0) {
            QMutexLocker locker(&mutex());
            lines() << line(type, text);
        }
        if (previous()) previous()(type, context, text);
    }
    static QStringList& lines() {
        static QStringList list;
        return list;
    }
    static QByteArray& category_() {
        static QByteArray name;
        return name;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

}  // namespace devicetest
