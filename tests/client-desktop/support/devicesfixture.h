#pragma once

// The client fixture with anna signed in on this core and, as a second device, on the peer
// program; the device the stand-in issued ahead for the account, which never signs in, is gone.
// Also keeps the lines of one log category with their level while a test holds them.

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

}  // namespace devicetest
