#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/api/types/accountmodeldata.h"
#include "core/api/types/credentialtype.h"
#include "core/api/types/deviceident.h"
#include "core/api/types/keypair.h"

// The signed-in account as the account model keeps it between runs: the account row with its
// login credential, the key pairs with their certificates and states, and the values of the
// current registration or sign-in session.
class LocalAccountStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalAccountStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalAccountStorageInterface() override = default;

    // The empty record (credential type 3) when there is no account or it cannot be read.
    virtual AccountModelData loadAccount() = 0;
    // The stored account into account (the empty record when there is none); false, with the
    // empty record, when the account or the session values that decide its state cannot be read:
    // a damaged database is not one without an account.
    virtual bool readAccount(AccountModelData& account) = 0;
    // Writes the account (always id 1) and its credential together; the stored account, or the
    // empty record when nothing was written.
    virtual AccountModelData upsertAccount(qint64 contactId, QString origin,
                                           CoreApi::DeviceIdent ident,
                                           CoreApi::CredentialType type) = 0;
    // Adds a New key row and makes every older row Expired, all or nothing. reqId -1: a
    // generated id.
    virtual bool updateAccountKeysAndCertificates(QByteArray loginPrivKey, QByteArray encPrivKey,
                                                  QByteArray loginCert, QByteArray encCert,
                                                  qint64 reqId) = 0;
    virtual bool updateAccountKeysAndCertsState(qint64 reqId, CoreApi::CertificateState state) = 0;
    // An older login key of the account, stored Expired under a generated id.
    virtual bool insertImportedAccountKeyAndCertificate(QByteArray privateKey,
                                                        QByteArray certificate) = 0;
    virtual void clearAccountKeyPairs() = 0;

    // Whether a registration session is open; one whose end has passed is closed here.
    virtual bool hasRegisterSession() = 0;
    virtual void clearRegisterSession(bool alsoTemporaryPassword) = 0;
    // Every session value, the TLS session tickets included.
    virtual void dropAllKeyValues() = 0;

    virtual void setRepeatAuthorizationInProcess(bool inProcess) = 0;
    virtual bool getRepeatAuthorizationInProcess() = 0;
    virtual void setAccountNamePublished() = 0;
    virtual bool isAccountNamePublished() = 0;
    virtual void setRegSessionTmpPassword(QString password) = 0;
    virtual QString regSessionTmpPassword() = 0;
    virtual void setCurrentCredTypeAndOrigin(int type, QString origin) = 0;
    virtual int currentCredType() = 0;
    virtual QString currentCredOrigin() = 0;
    virtual void setTestMark(quint8 mark) = 0;
    virtual unsigned getTestMark() = 0;
    virtual QDateTime getCodeValidTill() = 0;
    virtual void setSalt(qint64 salt) = 0;
    virtual qint64 getSalt() = 0;
    virtual void setRegSessionCheckLoginTime() = 0;
    virtual QDateTime getRegSessionCheckLoginTime() = 0;
    virtual void startRegisterSession(QByteArray sessionId, QDateTime endDate,
                                      QDateTime codeValidTill,
                                      QDateTime codeChangePossibleFrom) = 0;
    virtual void setCodeChangePossibleFrom(QDateTime time) = 0;
    virtual QDateTime getCodeChangePossibleFrom() = 0;
    virtual QByteArray regSessionId() = 0;
    virtual void storeFrontendSessionTicket(QByteArray ticket, QDateTime validTill) = 0;
    virtual void storeSMApiSessionTicket(QByteArray ticket, QDateTime validTill) = 0;
    virtual QByteArray getFrontendSessionTicket() = 0;
    virtual QByteArray getSMApiSessionTicket() = 0;
    virtual QDateTime getFrontendSessionTicketValidTill() = 0;
    virtual QDateTime getSMApiSessionTicketValidTill() = 0;
};
