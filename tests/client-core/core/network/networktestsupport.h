#pragma once

// A front-end connection on its own core thread, talking to the stand-in on 127.0.0.1.

#include <QByteArrayList>
#include <QDataStream>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "../storages/storagetestsupport.h"
#include "core/components/statedispatcher.h"
#include "core/network/frontendconnection.h"
#include "core/network/networkmanager.h"
#include "core/storages/settingnames.h"
#include "core/storages/settings.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"
#include "standin/frontendserver.h"
#include "standin/standincontrol.h"
#include "testplatform.h"

namespace nettest {

using nuvaro::standin::FrontendServer;
using nuvaro::standin::StandinControl;
using State = FrontendConnectionInterface::FrontendConnectionState;
using ConnState = FrontendConnectionInterface::ConnectionState;

// The signals of another thread's object, in emission order, recorded on this thread.
class SignalLog : public QObject {
public:
    struct Entry {
        QByteArray name;
        QVariantList args;
    };

    template <typename Sender, typename Base, typename... Args>
    void watch(Sender* sender, void (Base::*signal)(Args...), const char* name) {
        const QByteArray key(name);
        connect(
            sender, signal, this,
            [this, key](Args... args) {
                entries_.append({key, QVariantList{QVariant::fromValue(args)...}});
            },
            Qt::QueuedConnection);
    }

    QList<QVariantList> of(const char* name) const {
        QList<QVariantList> result;
        for (const Entry& e : entries_) {
            if (e.name == name) {
                result << e.args;
            }
        }
        return result;
    }
    // The first argument of every emission of the signal.
    QList<qint64> firstArgs(const char* name) const {
        QList<qint64> result;
        for (const QVariantList& args : of(name)) {
            result << args.value(0).toLongLong();
        }
        return result;
    }
    int count(const char* name) const { return of(name).size(); }
    QByteArrayList names() const {
        QByteArrayList result;
        for (const Entry& e : entries_) {
            result << e.name;
        }
        return result;
    }
    bool waitFor(const char* name, int times = 1, int timeoutMs = 15000) {
        return QTest::qWaitFor([&] { return count(name) >= times; }, timeoutMs);
    }
    void clear() { entries_.clear(); }

private:
    QList<Entry> entries_;
};

// A device's login key and certificate, issued by the stand-in for an account.
struct DeviceKeys {
    quint64 deviceHash = 0;
    quint64 serial = 0;
    QByteArray privateKeyPem;
    QByteArray certificatePem;
};

inline QByteArray passwordHash(const QString& password) {
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

// The stand-in's front end on 127.0.0.1; the client trusts its root and finds it through the
// test overrides of host and port.
class Standin {
public:
    Standin() {
        server.listen(QHostAddress::LocalHost, 0);
        ServiceDeployment deployment = Config::deployment();
        deployment.rootCertificate = server.rootCertificatePem();
        Config::setDeployment(deployment);
        qputenv("NUVARO_TEST_FORCE_TEST_SERVERS", "127.0.0.1");
        qputenv("NUVARO_TEST_FORCE_TEST_PORT", QByteArray::number(server.port()));
    }
    bool isListening() const { return server.port() != 0; }
    StandinControl& control() { return server.control(); }

    DeviceKeys issueDevice(const QString& login, quint64 deviceHash,
                           const QByteArray& name = "Test Device") {
        DeviceKeys keys;
        QByteArray request;
        generateECKeyAndCertReq(deviceHash, name.constData(), keys.privateKeyPem, request);
        const nuvaro::standin::IssuedCertificate issued = control().issueDeviceCertificate(
            login, request,
            QDateTime::fromMSecsSinceEpoch(control().currentMSecsSinceEpoch(), Qt::UTC)
                .addDays(30));
        keys.deviceHash = issued.deviceHash;
        keys.serial = issued.serial;
        keys.certificatePem = issued.certificatePem;
        return keys;
    }

    // Withholds the server's next frame with this id. The command shows in the log before its
    // answer leaves, so a test waits with waitWithheld() before pushing an answer of its own.
    void withholdNext(quint16 command) {
        nuvaro::standin::FramePlan plan;
        plan.repeat = 0;
        plan.uses = 1;
        server.setFramePlan(command, plan);
    }
    bool waitWithheld(quint16 command) {
        return QTest::qWaitFor([&] { return !server.hasFramePlan(command); }, 15000);
    }

    // Commands the server received with this id, on any session.
    QList<nuvaro::standin::ReceivedCommand> received(quint16 command) const {
        return server.receivedCommands(command);
    }

    FrontendServer server;
};

// A front-end connection on ServerConnectionThread with short command timeouts, initialised.
// Given a platform, it follows a network manager on CoreExecutionThread that reads it.
template <typename Connection>
class BasicClient {
public:
    explicit BasicClient(int commandTimeoutMs = 3000,
                         std::shared_ptr<TestPlatform> networkPlatform = nullptr) {
        db_ = std::make_unique<storagetest::PlainDatabase>(dir_.filePath("settings.db"));
        settings_ = std::make_shared<nuvaro::settings::Settings>(
            nullptr, dir_.filePath("settings.json"), db_->db());
        settings_->initialize();
        settings_->setVariant(nuvaro::setting_names::kCommandTimeout, commandTimeoutMs);

        dispatcher = std::make_shared<CoreApi::StateDispatcher>(
            pool_.thread(CoreThreadPool::CoreExecutionThread));
        if (networkPlatform) {
            networkManager = std::make_shared<NetworkManager>(
                pool_.thread(CoreThreadPool::CoreExecutionThread), networkPlatform);
            networkManager->initialize();
        }
        connection =
            std::make_shared<Connection>(pool_.thread(CoreThreadPool::ServerConnectionThread),
                                         networkManager, dispatcher, settings_);
        connection->setObjectName(QStringLiteral("_frontEnd"));
        initialized = connection->initialize();

        FrontendConnection* c = connection.get();
        log.watch(c, &FrontendConnectionInterface::callbackStateChanged, "state");
        log.watch(c, &FrontendConnectionInterface::callbackConnectionStateChanged, "connection");
        log.watch(c, &FrontendConnectionInterface::callbackLoginError, "loginError");
        log.watch(c, &FrontendConnectionInterface::callbackOnlineStatusChanged, "onlineStatus");
        log.watch(c, &FrontendConnectionInterface::callbackNeedRepeatAuthorization,
                  "repeatAuthorization");
        log.watch(c, &FrontendConnectionInterface::callbackConnectionPreempted, "preempted");
        log.watch(c, &FrontendConnectionInterface::callbackDeviceDeletedByUser, "deviceDeleted");
        log.watch(c, &FrontendConnectionInterface::callbackClientVersionNotSupported,
                  "versionNotSupported");
        log.watch(c, &FrontendConnectionInterface::callbackSmapiAccessTokenRecieved, "token");
        log.watch(c, &FrontendConnectionInterface::callbackClientSettingsResult, "clientSettings");
        log.watch(c, &FrontendConnectionInterface::callbackNowYouTester, "tester");
        log.watch(c, &FrontendConnectionInterface::callbackFirewallWarning, "firewall");
        log.watch(c, &FrontendConnectionInterface::callbackGetContentCertResult, "contentCert");
    }
    ~BasicClient() {
        connection->deinitialize();
        if (networkManager) {
            networkManager->deinitialize();
        }
        // Their threads end first: a timer or posted call of theirs must not run into them
        // while they are destroyed here.
        pool_.stopThreads();
        connection.reset();
        networkManager.reset();
        dispatcher.reset();
        settings_.reset();
        db_.reset();
    }

    // Runs fn on the connection's thread and returns once it ran.
    void run(std::function<void()> fn) { postSyncCall(connection.get(), std::move(fn)); }

    void loginByPassword(const QString& login, const QString& password,
                         const QByteArray& deviceName = "Test Device",
                         const QByteArray& osVersion = "Test OS 1.0") {
        run([=] {
            connection->prepareForPasswordLogin(0x1234, deviceName, "unique-hash", osVersion,
                                                login.toUtf8(), passwordHash(password), "");
            connection->connectToServer();
        });
    }
    void loginByCertificate(const QString& login, const DeviceKeys& keys,
                            const QByteArray& deviceName = "Test Device",
                            const QByteArray& osVersion = "Test OS 1.0") {
        run([=] {
            connection->prepareForCertLogin(keys.deviceHash, deviceName, "unique-hash", osVersion,
                                            login.toUtf8(), keys.privateKeyPem,
                                            keys.certificatePem);
            connection->connectToServer();
        });
    }
    // A TLS session without a login.
    void connectOnly() {
        run([this] {
            connection->setCommandAfterConnect(FrontendConnectionInterface::NoLoginAfterConnect);
            connection->connectToServer();
        });
    }
    bool waitForConnectionState(ConnState state, int timeoutMs = 15000) {
        return QTest::qWaitFor(
            [&] { return log.of("connection").contains(QVariantList{QVariant::fromValue(state)}); },
            timeoutMs);
    }
    State clientState() { return connection->getClientState(); }
    ConnState connectionState() { return connection->getConnectionState(); }
    bool isOnline() { return dispatcher->getCurrentState()->isOnlineState(); }
    bool isConnecting() { return dispatcher->getCurrentState()->isConnectingToFrontendState(); }

    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    std::shared_ptr<NetworkManager> networkManager;
    std::shared_ptr<Connection> connection;
    SignalLog log;
    bool initialized = false;

private:
    QTemporaryDir dir_;
    std::unique_ptr<storagetest::PlainDatabase> db_;
    std::shared_ptr<nuvaro::settings::Settings> settings_;
    // Destroyed first of the members, after the destructor released what runs on its threads.
    CoreThreadPool pool_;
};

using Client = BasicClient<FrontendConnection>;

// The stand-in's current two-factor code of the secret, as an authenticator app shows it.
inline QString totp(const QString& secret) {
    return QString::number(nuvaro::standin::StandinControl::totpCode(
                               secret.toLatin1(), QDateTime::currentSecsSinceEpoch()))
        .rightJustified(6, '0');
}

}  // namespace nettest
