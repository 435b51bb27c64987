/*
 * Builds a working account database for a test and keeps in one flag whether the whole setup
 * succeeded, which a test checks before it seeds anything. The storages share the container's
 * connection, so rows written through one are there for the others and for the raw SQL helpers.
 * Seeding goes in order: the account row comes first, and its keys and certificates are added to
 * it. The error-reports fake stands apart from the database.
 */
#pragma once

// The account's storages on a real encrypted container, seeding helpers, and a fake of the
// error-reports API that records the user information it is given.

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <memory>

#include "../storages/encryptedstoragetestsupport.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/storages/local_account_storage.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/storages/localcontactsstorage.h"

namespace accounttest {

// The account, settings and cached-certificate storages on one container, with contact 1 (the
// account's own). extraSql runs after the schemas are made.
struct AccountStorages {
    explicit AccountStorages(const QStringList& extraSql = {}) {
        const QSqlDatabase db = container.db();
        contacts = std::make_shared<LocalContactsStorage>(nullptr, db);
        // The chain stops at the first failure. The contact row has to wait for initialize(),
        // which makes the Contacts table it goes into.
        ready = container.isReady() && contacts->initialize() &&
                encryptedstoragetest::runAll(
                    db, {QStringLiteral("INSERT INTO Contacts(id, name) VALUES(1, 'me')")});
        settings = std::make_shared<LocalSettingsStorage>(nullptr, db);
        // Takes the settings storage as a dependency, so settings must be constructed before it.
        account = std::make_shared<LocalAccountStorage>(nullptr, db, settings);
        cachedCertificates = std::make_shared<CoreApi::LocalCachedCertificatesStorage>(nullptr, db);
        // An earlier failure skips these steps and leaves ready false, though the storage pointers
        // are set either way.
        ready = ready && settings->initialize() && account->initialize() &&
                cachedCertificates->initialize() && encryptedstoragetest::runAll(db, extraSql);
    }
    QSqlDatabase db() const { return container.db(); }

    // An account row for contact 1; with a login certificate it counts as registered.
    bool seedAccount(bool withCertificate, const QString& origin = QStringLiteral("alice")) {
        CoreApi::DeviceIdent ident;
        ident.deviceHash = 0x0ABCDEF012345ULL;
        ident.deviceName = QStringLiteral("Test Device");
        ident.deviceUniqueHash = QByteArrayLiteral("unique-hash");
        // An id of 0 means that no account row came out of the upsert, so there is nothing to add
        // keys to.
        if (account->upsertAccount(1, origin, ident, CoreApi::CredentialType::Username).id == 0) {
            return false;
        }
        return !withCertificate || account->updateAccountKeysAndCertificates(
                                       "login-key", "enc-key", "login-cert", "enc-cert", 5);
    }
    // A register session that ends endInSecs from now (negative: already over).
    void seedRegisterSession(qint64 endInSecs) {
        // One reading of the clock serves all three times, so their distances are exact. With
        // endInSecs = -10 the session ended ten seconds ago, while the other two times still lie
        // 60 and 30 seconds ahead.
        const QDateTime now = QDateTime::currentDateTime();
        account->startRegisterSession("session-id", now.addSecs(endInSecs), now.addSecs(60),
                                      now.addSecs(30));
        account->setRegSessionTmpPassword(QStringLiteral("temporary"));
    }
    int keyRows(int state) const {
        // count(*) gives a row even when nothing matches, so a state without keys yields 0.
        return encryptedstoragetest::scalar(
                   db(),
                   QStringLiteral("SELECT count(*) FROM AccountKeys WHERE state = %1").arg(state))
            .toInt();
    }

    // Declared before the storages and so destroyed after these pointers have let go of them.
    encryptedstoragetest::Container container;
    bool ready = false;
    std::shared_ptr<LocalContactsStorage> contacts;
    std::shared_ptr<LocalSettingsStorage> settings;
    std::shared_ptr<LocalAccountStorage> account;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorage> cachedCertificates;
};

class FakeErrorsReports : public ErrorsReportsApiInterface {
public:
    FakeErrorsReports() : ErrorsReportsApiInterface(false) {}

    // Appends instead of replacing, so a test sees repeated calls and their order. The list has no
    // lock: calls and reads must not overlap between threads.
    void setUserInfo(ErrorsReportsApiInterface::UserInfo info) override { userInfos << info; }

    void reportError(MessagingErrorInfo) override {}
    void reportLocalStorageSqlError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                    QString) override {}
    void reportFieldsValidationError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                     QString) override {}
    void reportGetEncryptionCertsError(QString, QByteArray, QByteArray, qlonglong) override {}
    void reportDownloadError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                             uint) override {}
    void reportUploadError(QString, QByteArray, qulonglong, QByteArray, qlonglong) override {}
    void reportEncryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong,
                               QString) override {}
    void reportDecryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                               QString) override {}
    void reportContactsImportRequest(QString, int, int, int) override {}
    void reportContactsImportResult(QString, int, int, int) override {}
    void reportContactsImportError(QString, QString) override {}

    QList<ErrorsReportsApiInterface::UserInfo> userInfos;
};

}  // namespace accounttest
