/*
 * Implements the account interface with constants and empty bodies, so that a component can be
 * tested without a real account behind it. Nothing links a setter to its getter: a test that
 * writes a value and expects to read it back has to override both.
 */
#pragma once

#include <QDateTime>

#include "core/api/accountmodelinternalinterface.h"

// An account as components read it, holding nothing: every value is empty and every write is
// dropped. Tests derive from it and give only the values their component looks at.
class AccountViewStub : public CoreApi::AccountModelInternalInterface {
public:
    void loadSessionFromAccount(AccountModelData) override {}
    // This and isRegistered() are the exceptions to the empty values: they say true, so a
    // component that asks first goes on to its real work. A test of a missing account overrides
    // them.
    bool isPresent() override { return true; }
    bool isRegistered() override { return true; }
    qint64 getSelfContactId() override { return 0; }
    quint64 getSelfDeviceHash() override { return 0; }
    QString currentCredOrigin() override { return {}; }
    CoreApi::DeviceIdent currentDeviceIdent() override { return {}; }
    QByteArray certificate() override { return {}; }
    QByteArray privateKey() override { return {}; }
    QByteArray messageDecryptionKey() override { return {}; }
    QList<KeyPair> privateKeys() override { return {}; }
    QList<QByteArray> messageKeySubjectKeyIds() override { return {}; }
    void setSalt() override {}
    qint64 getSalt() override { return 0; }
    void setTestMark(quint8) override {}
    quint8 getTestMark() override { return 0; }
    void setAccountNamePublishedInternal() override {}
    bool isAccountNamePublished() override { return false; }
    utility::optional<ConfirmationParams> getConfirmationParamsOpt() override { return {}; }
    void setCurrentCredTypeAndOrigin(CoreApi::CredentialType, const QString&) override {}
    // Stays Unknown even after setCurrentCredTypeAndOrigin().
    CoreApi::CredentialType currentCredType() override { return CoreApi::CredentialType::Unknown; }
    void destroySession() override {}
    bool checkCodeStillValid() override { return false; }
    void setRegSessionCheckLoginTime() override {}
    // A default QDateTime is invalid, so callers can tell "not set" with isValid().
    QDateTime getRegSessionCheckLoginTime() override { return {}; }
    void startRegisterSession(const QByteArray&, const QDateTime&, const QDateTime&,
                              const QDateTime&) override {}
    void setCodeChangePossibleFrom(const QDateTime&) override {}
    QDateTime getCodeChangePossibleFrom() override { return {}; }
    QByteArray regSessionId() override { return {}; }
    void setRegSessionTmpPassword(const QString&) override {}
    QString regSessionTmpPassword() override { return {}; }
    // Agrees with the empty session id and password above: no registration is under way, and
    // startRegisterSession() does not change that.
    bool hasRegisterSession() override { return false; }
    void clearRegisterSession(bool) override {}
    void setRepeatAuthorizationInProcess(bool) override {}
    bool repeatAuthorizationInProcess() override { return false; }
    bool repeatAuthorizationIncomplete() override { return false; }
    void storeSMApiSessionTicket(const QByteArray&, const QDateTime&) override {}
};
