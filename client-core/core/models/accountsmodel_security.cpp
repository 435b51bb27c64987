// The account model's key renewal, two-factor authentication, password change, TLS session
// tickets and the export and import of key pairs with chat horizons.

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSslConfiguration>

#include "accountsmodel.h"
#include "core/api/renewcertificatestask.h"
#include "core/api/signinbypasswordandmakecertstask.h"
#include "core/network/connectionhelper.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/core_config.h"
#include "core/utils/otputils.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"
#include "keysexportfile.h"

namespace {
constexpr quint64 kNewKeyCodeNotMatch = 0x400000020000003bULL;
constexpr quint64 kOldKeyCodeNotMatch = 0x400000020000003dULL;
constexpr quint64 kWrongOldPassword = 0x4000000200000020ULL;

const QByteArray kTwoFactorIssuer = QByteArrayLiteral("Nuvaro");
const QString kCachedHorizonsSection = QStringLiteral("CachedHorizons");
const QString kCachedHorizonsKey = QStringLiteral("CachedHorizons");

bool isNetworkFailure(quint64 result) {
    return result == kResultCancelled || result == kResultTimeout || result == kResultNotOnline;
}
}  // namespace

// ---- Certificate renewal ---------------------------------------------------------------------

void AccountsModel::checkForNeedRenewKeyPairs() {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::checkForNeedRenewKeyPairs";
    const QByteArray pem = certificate();
    if (!pem.startsWith("-----BEGIN CERTIFICATE-----")) {
        return;
    }
    const std::shared_ptr<X509> parsed = makeSharedX509(pem);
    if (!parsed) {
        return;
    }
    const QDateTime notAfter = getX509NotAfter(parsed.get()).toLocalTime();
    if (!notAfter.isValid()) {
        return;
    }
    // Counted on the service's clock, which issued the certificate: by a clock far ahead every
    // new certificate would look run out, and each renewal would start the next.
    const qint64 delta = frontendConnection_ ? frontendConnection_->getTimeDelta() : 0;
    const qint64 days = QDateTime::currentDateTime().addMSecs(-delta).daysTo(notAfter);
    if (days >= getAutoGenerateNewKeyPairsDaysBefore()) {
        return;
    }
    qCDebug(lcAccountsModel()).noquote()
        << ">>>>>>>. Cert Valid till:" << notAfter.toString(Qt::ISODate) << days
        << "Initiate new certificate request";
    startRenewal("AccountsModel::checkForNeedRenewKeyPairs", false);
}

void AccountsModel::requestRenewKeyPairs() {
    startRenewal("AccountsModel::requestRenewKeyPairs", true);
}

void AccountsModel::simulateCertificatesWillExpired() {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::simulateCertificatesWillExpired";
    startRenewal("AccountsModel::simulateCertificatesWillExpired", false);
}

void AccountsModel::startRenewal(const char* entry, bool reportResult) {
    const QString name = QString::fromLatin1(entry);
    if (renewCertificatesTask_) {
        // The running renewal keeps its caller; a second one would make a third key pair.
        qCWarning(lcAccountsModel()).noquote() << name << "refused: a renewal is running";
        if (reportResult) {
            emit callbackRenewKeyPairsResult(CoreApi::RenewKeyPairsResult::TooOftenError);
        }
        return;
    }
    renewCertificatesTask_ =
        std::make_shared<RenewCertificatesTask>(frontendConnection_, accountStorage_);
    const std::shared_ptr<RenewCertificatesTask> task = renewCertificatesTask_;
    task->start(
        account_.credentialOrigin, qint64(account_.deviceHash), account_.deviceName,
        account_.deviceUniqueHash, osVersion(),
        [this, name, reportResult](CoreApi::RenewKeyPairsResult result) {
            qCDebug(lcAccountsModel()).noquote()
                << name + QStringLiteral(" renewCertificatesTask_ lambda result:") << result;
            // The task is still running the call that reports: it goes once that has returned.
            std::shared_ptr<RenewCertificatesTask> finished = std::move(renewCertificatesTask_);
            renewCertificatesTask_.reset();
            QMetaObject::invokeMethod(
                this, [finished]() mutable { finished.reset(); }, Qt::QueuedConnection);
            if (reportResult) {
                emit callbackRenewKeyPairsResult(result);
            }
            if (result == CoreApi::RenewKeyPairsResult::Ok) {
                onCertificateSuccessfulRenewed();
            }
        });
}

void AccountsModel::onCertificateSuccessfulRenewed() {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::onCertificateSuccessfulRenewed()";
    loadSessionFromAccount(accountStorage_->loadAccount());
    cachedCertificate_.clear();
    cachedPrivateKey_.clear();
    disconnectFromServer();
    certLogin();
}

// ---- Two-factor authentication and password change -------------------------------------------

QPair<QString, QString> AccountsModel::getNew2FASecretKeyAndUrl() {
    const QByteArray origin = currentCredOrigin().toUtf8();
    const QByteArray secret = getNewBase32EncodedKey();
    const QByteArray link = generateUrlFromEncodedKeyUserAndHost(secret, origin, kTwoFactorIssuer);
    return {QString::fromLatin1(secret), QString::fromUtf8(link)};
}

void AccountsModel::setAccount2FAKey(QString secretKey, QString verificationCode,
                                     QString oldKeyVerificationCode) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::setAccount2FAKey";
    const bool switchOn =
        !secretKey.isEmpty() && !verificationCode.isEmpty() && oldKeyVerificationCode.isEmpty();
    const bool switchOff = secretKey.isEmpty() && !oldKeyVerificationCode.isEmpty();
    if (!switchOn && !switchOff) {
        emit callbackAccountSet2FAKeyResultReceived(CoreApi::Set2FAKeyResult::InvalidParams);
        return;
    }
    FrontendConnectionInterface* c = frontendConnection_.get();
    postCall(c, [c, secret = secretKey.toUtf8(), code = verificationCode.toUtf8(),
                 oldCode = oldKeyVerificationCode.toUtf8()] {
        c->sendSetAccount2FAKey(c->getUniqueOpaque(), secret, code, oldCode);
    });
}

void AccountsModel::onCallbackSet2FAKeyResultReceived(qulonglong /*opaque*/, qulonglong result) {
    CoreApi::Set2FAKeyResult mapped = CoreApi::Set2FAKeyResult::InternalServerError;
    if (result == 0) {
        mapped = CoreApi::Set2FAKeyResult::Ok;
    } else if (result == kNewKeyCodeNotMatch) {
        mapped = CoreApi::Set2FAKeyResult::NewKeyVerificationCodeNotMatch;
    } else if (result == kOldKeyCodeNotMatch) {
        mapped = CoreApi::Set2FAKeyResult::OldKeyVerificationCodeNotMatch;
    }
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::onCallbackSet2FAKeyResultReceived" << mapped;
    emit callbackAccountSet2FAKeyResultReceived(mapped);
}

void AccountsModel::submit2FAValidationCode(QString code) {
    if (!signInByPasswordTask_) {
        // Nothing waits for a code: the user must hear that it was not taken.
        qCDebug(lcAccountsModel()).noquote()
            << "AccountsModel::submit2FAValidationCode without a sign-in";
        emit callbackSubmit2FAValidationCodeResultReceived(
            CoreApi::TwoFAValidationCodeCheckResult::CodeWrong);
        return;
    }
    signInByPasswordTask_->restartWith2FAValidationCode(
        code,
        [this] {
            qCDebug(lcAccountsModel()).noquote()
                << "AccountsModel::submit2FAValidationCode on2FACodeValid";
            emit callbackSubmit2FAValidationCodeResultReceived(
                CoreApi::TwoFAValidationCodeCheckResult::CodeValid);
        },
        [this] {
            qCDebug(lcAccountsModel()).noquote()
                << "AccountsModel::submit2FAValidationCode on2FACodeWrong";
            emit callbackSubmit2FAValidationCodeResultReceived(
                CoreApi::TwoFAValidationCodeCheckResult::CodeWrong);
        });
}

void AccountsModel::twoFAEnabled() {
    FrontendConnectionInterface* c = frontendConnection_.get();
    postCall(c, [c] { c->sendIsTwoFAEnabled(c->getUniqueOpaque()); });
}

void AccountsModel::onCallbackIs2FAEnabledResultReceived(qulonglong /*opaque*/, qulonglong result,
                                                         bool enabled) {
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::onCallbackIs2FAEnabledResultReceived enabled:"
        << (enabled ? "true" : "false");
    if (result != 0) {
        emit callbackTwoFAEnabledResultReceived(CoreApi::TwoFAEnabledResult::RequestFailed);
        return;
    }
    emit callbackTwoFAEnabledResultReceived(enabled ? CoreApi::TwoFAEnabledResult::Enabled
                                                    : CoreApi::TwoFAEnabledResult::Disabled);
}

void AccountsModel::requestChangeLoginPassword(QString oldPassword, QString newPassword) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::requestChangeLoginPassword";
    if (oldPassword == newPassword) {
        emit callbackChangeLoginPasswordResult(
            CoreApi::ChangeLoginPasswordResult::PasswordsAreTheSame);
        return;
    }
    const QMetaObject::Connection connection = connect(
        frontendConnection_.get(), &FrontendConnectionInterface::callbackChangeLoginPasswordResult,
        this, &AccountsModel::onCallbackChangeLoginPasswordResult, Qt::UniqueConnection);
    if (connection) {
        connections_ << connection;
    }
    const QByteArray oldHash =
        QCryptographicHash::hash(oldPassword.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray newHash =
        QCryptographicHash::hash(newPassword.toUtf8(), QCryptographicHash::Sha256);
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendChangeLoginPassword,
                frontendConnection_->getUniqueOpaque(), oldHash, newHash);
}

void AccountsModel::onCallbackChangeLoginPasswordResult(qulonglong /*opaque*/, qulonglong result) {
    CoreApi::ChangeLoginPasswordResult mapped = CoreApi::ChangeLoginPasswordResult::UnknownError;
    if (result == 0) {
        mapped = CoreApi::ChangeLoginPasswordResult::Ok;
    } else if (result == kWrongOldPassword) {
        mapped = CoreApi::ChangeLoginPasswordResult::WrongOldPassword;
    } else if (isNetworkFailure(result)) {
        mapped = CoreApi::ChangeLoginPasswordResult::NetworkError;
    }
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::onCallbackChangeLoginPasswordResult" << int(mapped);
    emit callbackChangeLoginPasswordResult(mapped);
}

// ---- TLS session tickets ---------------------------------------------------------------------

void AccountsModel::onFrontendNewSessionTicketReceived() {
    // The socket belongs to the connection's thread: its configuration is read there and the
    // ticket handed back here.
    FrontendConnectionInterface* c = frontendConnection_.get();
    QPointer<AccountsModel> model(this);
    postCall(c, [c, model] {
        const QSslConfiguration configuration = c->getSocketSslConfiguration();
        const QByteArray ticket = configuration.sessionTicket();
        const int lifetimeHint = configuration.sessionTicketLifeTimeHint();
        postWeak(QPointer<QObject>(model.data()), [model, ticket, lifetimeHint] {
            if (model) {
                model->storeFrontendSessionTicket(ticket, lifetimeHint);
            }
        });
    });
}

void AccountsModel::storeFrontendSessionTicket(const QByteArray& ticket, int lifetimeHintSecs) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::onFrontendNewSessionTicketReceived"
                                         << "lifetimeHint:" << lifetimeHintSecs;
    if (ticket.isEmpty()) {
        return;
    }
    const QDateTime validTill = QDateTime::currentDateTimeUtc().addSecs(lifetimeHintSecs);
    accountStorage_->storeFrontendSessionTicket(ticket, validTill);
    Config::setTlsTicketFrontend(ticket, validTill);
}

// ---- Export and import of key pairs and chat horizons ----------------------------------------

QByteArray AccountsModel::exportKeysAndChatsHorizonsIntoEncryptedData(QString password) {
    keysexport::Document document;
    document.login = account_.credentialOrigin;
    document.keyPairs = account_.loginKeyPairs;
    if (chatsStorage_) {
        document.horizons = chatsStorage_->getChatsFirstMessages();
    }
    const QByteArray json = keysexport::writeDocument(document);
    QByteArray salt(keysexport::kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1) {
        return QByteArray();
    }
    const QByteArray key = keysexport::deriveKey(password.toUtf8(), salt);
    if (key.isEmpty()) {
        qCWarning(lcAccountsModel()).noquote()
            << "AccountsModel::exportKeysAndChatsHorizonsIntoEncryptedData: no key";
        return QByteArray();
    }
    return keysexport::seal(json, salt, key);
}

CoreApi::KeysImportResult AccountsModel::importKeyPairsAndChatsHorizons(QByteArray data,
                                                                        QString password) {
    using CoreApi::KeysImportResult;
    if (data.size() < keysexport::kMinimumBytes) {
        return KeysImportResult::DataCorrupted;
    }
    const QByteArray key =
        keysexport::deriveKey(password.toUtf8(), data.left(keysexport::kSaltBytes));
    if (key.isEmpty()) {
        return KeysImportResult::InternalError;
    }
    QByteArray json;
    if (!keysexport::open(data, key, &json)) {
        return KeysImportResult::PasswordMismatch;
    }
    keysexport::Document document;
    const KeysImportResult read =
        keysexport::readDocument(json, account_.credentialOrigin, &document);
    if (read != KeysImportResult::Ok) {
        return read;
    }

    if (!accountStorage_->beginTransaction()) {
        return KeysImportResult::InternalError;
    }
    const QList<KeyPair> before = account_.loginKeyPairs;
    const auto undo = [&] {
        accountStorage_->rollbackTransaction();
        account_.loginKeyPairs = before;
        return KeysImportResult::InternalError;
    };
    for (const KeyPair& pair : document.keyPairs) {
        qCDebug(lcAccountsModel()).noquote() << "importKeyPairsAndChatsHorizons"
                                             << "subjectKeyId:" << pair.subjectKeyId.toHex(':');
        const bool known = std::any_of(
            account_.loginKeyPairs.cbegin(), account_.loginKeyPairs.cend(),
            [&](const KeyPair& existing) { return existing.subjectKeyId == pair.subjectKeyId; });
        if (known) {
            continue;
        }
        if (!accountStorage_->insertImportedAccountKeyAndCertificate(pair.privateKey,
                                                                     pair.certificate)) {
            return undo();
        }
        account_.loginKeyPairs << pair;
    }
    if (!accountStorage_->commitTransaction()) {
        return undo();
    }

    cachedChatHorizons_ = document.horizons;
    if (settingsStorage_) {
        if (cachedChatHorizons_.isEmpty()) {
            settingsStorage_->clearSection(kCachedHorizonsSection);
        } else {
            settingsStorage_->setValue(kCachedHorizonsSection, kCachedHorizonsKey,
                                       encodeCachedHorizons(cachedChatHorizons_));
        }
    }
    if (online_ && !cachedChatHorizons_.isEmpty()) {
        postMemCall(frontendConnection_.get(),
                    &FrontendConnectionInterface::sendMoveChatDeviceHorizons,
                    frontendConnection_->getUniqueOpaque(), cachedChatHorizons_);
    }
    return KeysImportResult::Ok;
}

void AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived(qulonglong /*opaque*/,
                                                                   qulonglong result) {
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived result:" << Qt::hex
        << result;
    if (result != 0) {
        return;
    }
    if (chatsStorage_ && !cachedChatHorizons_.isEmpty()) {
        chatsStorage_->updateChatsFirstMessages(cachedChatHorizons_);
    }
    cachedChatHorizons_.clear();
    if (settingsStorage_) {
        settingsStorage_->clearSection(kCachedHorizonsSection);
    }
}

void AccountsModel::connectSecuritySignals() {
    FrontendConnectionInterface* c = frontendConnection_.get();
    connections_ << connect(c, &FrontendConnectionInterface::newSessionTicketReceived, this,
                            &AccountsModel::onFrontendNewSessionTicketReceived);
    connections_ << connect(c, &FrontendConnectionInterface::callbackSet2FAKeyResultReceived, this,
                            &AccountsModel::onCallbackSet2FAKeyResultReceived);
    connections_ << connect(c, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived,
                            this, &AccountsModel::onCallbackIs2FAEnabledResultReceived);
    connections_ << connect(c, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult,
                            this, &AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived);
}
