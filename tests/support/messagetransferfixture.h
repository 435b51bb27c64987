#pragma once

// The message transfer component over a real front-end connection and message service client,
// both talking to the in-process stand-in (front end and message service) on 127.0.0.1, with
// its storages on a real encrypted container. Tests that include it link nuvaro-standin-lib.
//
// The component lives on the test's thread (standing in for CoreExecutionThread); the
// connection, the service client and the crypto tasks run on threads of their own.

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "../client-core/core/network/networktestsupport.h"
#include "../client-core/core/storages/encryptedstoragetestsupport.h"
#include "accountviewstub.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/network/http/messageserviceclient.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/shareddeletelater.h"
#include "core/utils/x509utils.h"
#include "standin/messageservice/messageservice.h"
#include "testplatform.h"

namespace transfertest {

using CoreApi::ApiV2::MessageSendReceiveHttpApi;
using CoreApi::ApiV2::MessageSendReceiverApiInterface;
using nettest::DeviceKeys;
using nettest::Standin;

inline QByteArray loginHashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// The signed-in account as the component reads it: the device certificate and its key, and
// the tickets it is asked to keep.
class FakeAccountView : public AccountViewStub {
public:
    struct Ticket {
        QByteArray ticket;
        QDateTime validTill;
    };

    QByteArray deviceCertificate;
    QByteArray devicePrivateKey;
    QByteArray loginHash;
    quint64 deviceHash = 0;
    QList<Ticket> tickets;

    qint64 getSelfContactId() override { return 1; }
    quint64 getSelfDeviceHash() override { return deviceHash; }
    CoreApi::DeviceIdent currentDeviceIdent() override {
        CoreApi::DeviceIdent ident;
        ident.deviceHash = deviceHash;
        return ident;
    }
    QByteArray certificate() override { return deviceCertificate; }
    QByteArray privateKey() override { return devicePrivateKey; }
    QByteArray messageDecryptionKey() override { return devicePrivateKey; }
    QList<KeyPair> privateKeys() override {
        KeyPair pair;
        pair.state = CoreApi::CertificateState::Current;
        pair.privateKey = devicePrivateKey;
        pair.certificate = deviceCertificate;
        if (const auto x509 = makeSharedX509(deviceCertificate)) {
            pair.subjectKeyId = getX509SubjectKeyId(x509.get());
        }
        return {pair};
    }
    QList<QByteArray> messageKeySubjectKeyIds() override {
        QList<QByteArray> ids;
        for (const KeyPair& pair : privateKeys()) ids << pair.subjectKeyId;
        return ids;
    }
    bool isAccountNamePublished() override { return true; }
    CoreApi::CredentialType currentCredType() override { return CoreApi::CredentialType::Username; }
    void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) override {
        tickets << Ticket{ticket, validTill};
    }
};

// Records the upload and download reports the component sends.
class RecordingReports : public ErrorsReportsApiInterface {
public:
    struct Report {
        QString text;
        QByteArray first;
        qulonglong senderMessageId = 0;
        QByteArray second;
        qlonglong chatId = 0;
    };
    RecordingReports() : ErrorsReportsApiInterface(false) {}
    void setUserInfo(ErrorsReportsApiInterface::UserInfo) override {}
    void reportError(MessagingErrorInfo) override {}
    void reportLocalStorageSqlError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                    QString) override {}
    void reportFieldsValidationError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                     QString) override {}
    void reportGetEncryptionCertsError(QString, QByteArray, QByteArray, qlonglong) override {}
    void reportDownloadError(QString text, QByteArray senderHash, qulonglong senderMessageId,
                             QByteArray bytes, qlonglong chatId, qulonglong, uint) override {
        downloads << Report{text, senderHash, senderMessageId, bytes, chatId};
    }
    void reportUploadError(QString text, QByteArray first, qulonglong senderMessageId,
                           QByteArray second, qlonglong chatId) override {
        uploads << Report{text, first, senderMessageId, second, chatId};
    }
    void reportEncryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong,
                               QString) override {}
    void reportDecryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                               QString) override {}
    void reportContactsImportRequest(QString, int, int, int) override {}
    void reportContactsImportResult(QString, int, int, int) override {}
    void reportContactsImportError(QString, QString) override {}

    QList<Report> uploads;
    QList<Report> downloads;
};

// The stand-in's front end and message service, the service announced to testers and to other
// accounts (a newly registered one is not a tester) and its tokens handed out at login.
class TransferStandin {
public:
    TransferStandin() {
        // Block uploads and downloads go to the service's own host, trusted as the front end.
        ServiceDeployment deployment = Config::deployment();
        deployment.mainDomain = QStringLiteral("127.0.0.1");
        Config::setDeployment(deployment);
        serviceStarted = service.startTls(standin.control().serverCertificateChainPem(),
                                          standin.control().serverPrivateKeyPem());
        standin.server.setServiceTokenIssuer(
            [this](const QByteArray& loginHash) { return service.mintToken(loginHash); });
        const QString endpoint = QString::fromLatin1(service.baseUrl());
        standin.server.setClientSettings({{QStringLiteral("smapi.endpoint"), endpoint},
                                          {QStringLiteral("smapi.endpoint.test"), endpoint}},
                                         1);
    }
    // The front end's thread may be minting a login's token through the service: it closes, and
    // with that finishes what it was doing, before the service goes.
    ~TransferStandin() {
        standin.server.close();
        standin.server.setServiceTokenIssuer({});
    }

    bool isReady() const { return serviceStarted && standin.isListening(); }

    // A tester account with one issued device.
    DeviceKeys addAccount(const QString& login, quint64 deviceHash) {
        standin.control().createAccount(login, QStringLiteral("transfer pass"));
        standin.control().setTester(login, true);
        return standin.issueDevice(login, deviceHash);
    }

    Standin standin;
    nuvaro::standin::MessageService service;
    bool serviceStarted = false;
};

// One signed-in device: its connection, service client, container storages and the component.
class TransferRig {
public:
    TransferRig(TransferStandin& server, const QString& login, const DeviceKeys& keys,
                int commandTimeoutMs = 3000)
        : server_(server), login_(login), keys_(keys), client(commandTimeoutMs) {
        account = std::make_shared<FakeAccountView>();
        account->deviceCertificate = keys.certificatePem;
        account->devicePrivateKey = keys.privateKeyPem;
        account->loginHash = loginHashOf(login);
        account->deviceHash = keys.deviceHash;
        reports = std::make_shared<RecordingReports>();
        platform = std::make_shared<TestPlatform>();
        build();
    }
    ~TransferRig() { tearDown(); }

    // Storages, service client and component; initialised once the connection is.
    void build() {
        const QSqlDatabase db = container.db();
        requests = std::make_shared<LocalCachedRequestsStorage>(nullptr, db);
        certificates = std::make_shared<CoreApi::LocalCachedCertificatesStorage>(nullptr, db);
        serviceClient = make_shared_delete_later<CoreApi::ApiV2::MessageServiceClient>(
            pool_.thread(CoreThreadPool::MessageServiceClientThread), nullptr,
            QStringLiteral("transfer-test-device"));
        api = std::make_shared<MessageSendReceiveHttpApi>(
            nullptr, pool_.thread(CoreThreadPool::CryptoServiceThread),
            pool_.thread(CoreThreadPool::MessageServiceClientThread), platform, account,
            client.connection, requests, certificates, container.container(), nullptr,
            client.dispatcher, serviceClient, QHash<QByteArray, QByteArray>(), reports);
        ready = container.isReady() && client.initialized && requests->initialize() &&
                certificates->initialize() && serviceClient->initialize() && api->initialize();
    }
    void tearDown() {
        if (api) {
            api->deinitialize();
            api.reset();
        }
        if (serviceClient) {
            serviceClient->deinitialize();
            serviceClient.reset();
        }
    }

    // Signs in by certificate and waits for the component to be ready.
    bool signIn(int timeoutMs = 15000) {
        QSignalSpy readySpy(api.get(), &MessageSendReceiverApiInterface::ready);
        client.loginByCertificate(login_, keys_);
        if (!client.waitForConnectionState(nettest::ConnState::LoggedInByCertificate, timeoutMs)) {
            return false;
        }
        return api->isReady() || readySpy.count() > 0 || readySpy.wait(timeoutMs);
    }
    bool signOut() {
        client.run([this] { client.connection->disconnectAndStopTrying(); });
        return client.waitForConnectionState(nettest::ConnState::Disconnected);
    }

    // The uploads directory of the component.
    QString uploadsDirectory() const {
        return platform->getApplicationDirectory() + QStringLiteral("/uploads");
    }
    int storedRows(int tag) const { return storedRequests(tag).size(); }
    // The newest row's id: rows stored later have larger ones, whatever went meanwhile.
    qint64 lastRowId(int tag) const {
        qint64 last = 0;
        for (const CachedRequest& row : storedRequests(tag)) last = qMax(last, row.id);
        return last;
    }
    int rowsAfter(int tag, qint64 id) const {
        int count = 0;
        for (const CachedRequest& row : storedRequests(tag)) count += row.id > id;
        return count;
    }
    QList<CachedRequest> storedRequests(int tag) const {
        return requests->getRequestsByTag(
            static_cast<LocalCachedRequestsStorageInterface::CachedRequestTags>(tag));
    }

    TransferStandin& server_;
    QString login_;
    DeviceKeys keys_;
    nettest::Client client;
    encryptedstoragetest::Container container;
    std::shared_ptr<TestPlatform> platform;
    std::shared_ptr<FakeAccountView> account;
    std::shared_ptr<RecordingReports> reports;
    std::shared_ptr<LocalCachedRequestsStorage> requests;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorage> certificates;
    std::shared_ptr<CoreApi::ApiV2::MessageServiceClient> serviceClient;
    std::shared_ptr<MessageSendReceiveHttpApi> api;
    bool ready = false;

private:
    CoreThreadPool pool_;
};

}  // namespace transfertest
