#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <memory>

#include "localaccountstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class LocalSettingsStorageInterface;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalAccountStorage)

// The settings section of the session values.
extern const QString SettingsSectionSession;

// Tables Accounts, AccountCredentials and AccountKeys; the session values live in the encrypted
// settings storage. Lives on the core execution thread; the kept statements and the settings
// storage are used without locks, so callers stay on that thread.
class LocalAccountStorage : public LocalAccountStorageInterface {
    Q_OBJECT
public:
    LocalAccountStorage(const std::shared_ptr<CoreThread>& thread, QSqlDatabase db,
                        std::shared_ptr<LocalSettingsStorageInterface> settings);
    ~LocalAccountStorage() override;

    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

    AccountModelData loadAccount() override;
    bool readAccount(AccountModelData& account) override;
    AccountModelData upsertAccount(qint64 contactId, QString origin, CoreApi::DeviceIdent ident,
                                   CoreApi::CredentialType type) override;
    bool updateAccountKeysAndCertificates(QByteArray loginPrivKey, QByteArray encPrivKey,
                                          QByteArray loginCert, QByteArray encCert,
                                          qint64 reqId) override;
    bool updateAccountKeysAndCertsState(qint64 reqId, CoreApi::CertificateState state) override;
    bool insertImportedAccountKeyAndCertificate(QByteArray privateKey,
                                                QByteArray certificate) override;
    void clearAccountKeyPairs() override;

    bool hasRegisterSession() override;
    void clearRegisterSession(bool alsoTemporaryPassword) override;
    void dropAllKeyValues() override;

    void setRepeatAuthorizationInProcess(bool inProcess) override;
    bool getRepeatAuthorizationInProcess() override;
    void setAccountNamePublished() override;
    bool isAccountNamePublished() override;
    void setRegSessionTmpPassword(QString password) override;
    QString regSessionTmpPassword() override;
    void setCurrentCredTypeAndOrigin(int type, QString origin) override;
    int currentCredType() override;
    QString currentCredOrigin() override;
    void setTestMark(quint8 mark) override;
    unsigned getTestMark() override;
    QDateTime getCodeValidTill() override;
    void setSalt(qint64 salt) override;
    qint64 getSalt() override;
    void setRegSessionCheckLoginTime() override;
    QDateTime getRegSessionCheckLoginTime() override;
    void startRegisterSession(QByteArray sessionId, QDateTime endDate, QDateTime codeValidTill,
                              QDateTime codeChangePossibleFrom) override;
    void setCodeChangePossibleFrom(QDateTime time) override;
    QDateTime getCodeChangePossibleFrom() override;
    QByteArray regSessionId() override;
    void storeFrontendSessionTicket(QByteArray ticket, QDateTime validTill) override;
    void storeSMApiSessionTicket(QByteArray ticket, QDateTime validTill) override;
    QByteArray getFrontendSessionTicket() override;
    QByteArray getSMApiSessionTicket() override;
    QDateTime getFrontendSessionTicketValidTill() override;
    QDateTime getSMApiSessionTicketValidTill() override;

private:
    enum class Statement : std::size_t {
        AccountUpsert,
        CredentialUpsert,
        CredentialRead,
        AccountRead,
        KeyRead,
        Count
    };

    QSqlQuery* statement(Statement slot, const QString& sql);
    // The credential upsert with its values bound, not yet run; nullptr when it cannot be
    // prepared.
    QSqlQuery* upsertCredentialQuery(CoreApi::CredentialType type, QString origin);
    // Whether the credential read ran; fills origin and type from its first row.
    bool loadCredentials(AccountModelData& account);

    // Migration steps from versions 0, 1 and 2.
    bool migrateFrom0();
    bool migrateFrom1();
    bool migrateFrom2();
    bool migrationStatementFailed(const QSqlQuery& query);

    QVariant sessionValue(const QString& key) const;
    // False when the value cannot be read; value is then invalid.
    bool readSessionValue(const QString& key, QVariant& value) const;
    void storeSessionValue(const QString& key, const QVariant& value);

    std::shared_ptr<LocalSettingsStorageInterface> settings_;
    StatementSlots<Statement> statements_;
};
