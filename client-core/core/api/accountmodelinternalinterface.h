#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/api/types/accountmodeldata.h"
#include "core/api/types/confirmationparams.h"
#include "core/api/types/credentialtype.h"
#include "core/api/types/deviceident.h"
#include "core/api/types/keypair.h"
#include "core/utils/optional.h"

namespace CoreApi {

// The account as the other core components see it: synchronous getters and session values,
// called directly on CoreExecutionThread. Every stored value goes through the account storage.
class AccountModelInternalInterface {
public:
    virtual ~AccountModelInternalInterface() = default;

    virtual void loadSessionFromAccount(AccountModelData account) = 0;
    virtual bool isPresent() = 0;
    // Present with a login certificate.
    virtual bool isRegistered() = 0;
    virtual qint64 getSelfContactId() = 0;
    virtual quint64 getSelfDeviceHash() = 0;
    virtual QString currentCredOrigin() = 0;
    // Empty (hash 0) when no account is present.
    virtual CoreApi::DeviceIdent currentDeviceIdent() = 0;
    // The login certificate to log in with: a New one before the Current one; cached, also
    // when empty, until the account is loaded anew. Empty without an account.
    virtual QByteArray certificate() = 0;
    // The private key of certificate(), cached alike.
    virtual QByteArray privateKey() = 0;
    // The RSA key for message keys: the Current one before a New one.
    virtual QByteArray messageDecryptionKey() = 0;
    // Every login key pair, New first.
    virtual QList<KeyPair> privateKeys() = 0;
    // The subject key id of every encryption certificate, in list order; empty for one that
    // does not parse.
    virtual QList<QByteArray> messageKeySubjectKeyIds() = 0;
    // A fresh random salt, stored.
    virtual void setSalt() = 0;
    virtual qint64 getSalt() = 0;
    // Stored only: the record in memory and the connection see it at the next initialisation.
    virtual void setTestMark(quint8 mark) = 0;
    virtual quint8 getTestMark() = 0;
    virtual void setAccountNamePublishedInternal() = 0;
    virtual bool isAccountNamePublished() = 0;
    virtual utility::optional<ConfirmationParams> getConfirmationParamsOpt() = 0;
    virtual void setCurrentCredTypeAndOrigin(CoreApi::CredentialType type,
                                             const QString& origin) = 0;
    virtual CoreApi::CredentialType currentCredType() = 0;
    // Forgets the record and every session value; the state and the stored tables stay.
    virtual void destroySession() = 0;
    virtual bool checkCodeStillValid() = 0;
    virtual void setRegSessionCheckLoginTime() = 0;
    virtual QDateTime getRegSessionCheckLoginTime() = 0;
    virtual void startRegisterSession(const QByteArray& sessionId, const QDateTime& sessionEnd,
                                      const QDateTime& codeValidTill,
                                      const QDateTime& codeChangePossibleFrom) = 0;
    virtual void setCodeChangePossibleFrom(const QDateTime& time) = 0;
    virtual QDateTime getCodeChangePossibleFrom() = 0;
    virtual QByteArray regSessionId() = 0;
    virtual void setRegSessionTmpPassword(const QString& password) = 0;
    virtual QString regSessionTmpPassword() = 0;
    // An expired session counts as none and is removed.
    virtual bool hasRegisterSession() = 0;
    virtual void clearRegisterSession(bool withTemporaryPassword) = 0;
    virtual void setRepeatAuthorizationInProcess(bool inProcess) = 0;
    // The flag is set and the register session has not expired.
    virtual bool repeatAuthorizationInProcess() = 0;
    // The flag is set.
    virtual bool repeatAuthorizationIncomplete() = 0;
    // Keeps the message service's TLS session ticket for its next connection.
    virtual void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) = 0;
};

}  // namespace CoreApi
