#include "accountsmodel.h"

#include <openssl/rand.h>

#include <QDataStream>
#include <QLoggingCategory>
#include <QSysInfo>

#include "core/api/checkloginavailabletask.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/registeruserwithlogintask.h"
#include "core/api/registeruserwithphoneoremailtask.h"
#include "core/api/renewcertificatestask.h"
#include "core/api/signinbycertificatetask.h"
#include "core/api/signinbypasswordandmakecertstask.h"
#include "core/components/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/boundedstream.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/platforminterface.h"
#include "core/utils/postcall.h"
#include "core/utils/x509utils.h"

const QLoggingCategory& lcAccountsModel() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
// Drops a hold on a task after the call that runs now has returned: the task may be the caller.
template <typename Task>
void release(QObject* context, std::shared_ptr<Task>& holder) {
    if (!holder) {
        return;
    }
    std::shared_ptr<Task> task = std::move(holder);
    QMetaObject::invokeMethod(
        context, [task]() mutable { task.reset(); }, Qt::QueuedConnection);
}

// The stream version of the stored client settings and horizons.
constexpr int kStoredStreamVersion = 16;
// The tester mark the server's notice sets.
constexpr quint8 kTesterMark = 4;

const QString kClientSettingsSection = QStringLiteral("ClientSettings");
const QString kClientSettingsHashKey = QStringLiteral("ClientSettingsHash");
const QString kClientSettingsValueKey = QStringLiteral("ClientSettingsValue");
const QString kCachedHorizonsSection = QStringLiteral("CachedHorizons");
const QString kCachedHorizonsKey = QStringLiteral("CachedHorizons");
}  // namespace

AccountsModel::AccountsModel(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CoreApi::PlatformInterface>& platform,
    const std::shared_ptr<LocalAccountStorageInterface>& accountStorage,
    const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
    const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
    const std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface>&
        cachedCertificatesStorage,
    const std::shared_ptr<ChatsLocalStorageInterface>& chatsStorage,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const std::shared_ptr<ErrorsReportsApiInterface>& errorsReports)
    : AccountsModelInterface(true),
      accountStorage_(accountStorage),
      frontendConnection_(frontendConnection),
      platform_(platform),
      settingsStorage_(settingsStorage),
      cachedCertificatesStorage_(cachedCertificatesStorage),
      chatsStorage_(chatsStorage),
      stateDispatcher_(stateDispatcher),
      errorsReports_(errorsReports) {
    qRegisterMetaType<CoreApi::AccountStateResult>("::CoreApi::AccountStateResult");
    qRegisterMetaType<CoreApi::AccountStateResult>("CoreApi::AccountStateResult");
    qRegisterMetaType<CoreApi::SignInResult>();
    qRegisterMetaType<CoreApi::CheckLoginResult>();
    qRegisterMetaType<CoreApi::OpResult>();
    qRegisterMetaType<CoreApi::NewAccountResult>();
    qRegisterMetaType<CoreApi::CodeVerificationResult>();
    qRegisterMetaType<CoreApi::DeviceIdent>();
    if (thread) {
        moveToThread(thread.get());
    }
}

AccountsModel::~AccountsModel() = default;

QMap<QString, QString> AccountsModel::decodeClientSettings(const QByteArray& bytes) {
    QMap<QString, QString> settings;
    QDataStream in(bytes);
    in.setVersion(kStoredStreamVersion);
    if (!nuvaro::stream::readMap(in, settings)) {
        settings.clear();
    }
    return settings;
}

QList<ChatFirstMessagesInfo> AccountsModel::decodeCachedHorizons(const QByteArray& bytes) {
    QList<ChatFirstMessagesInfo> horizons;
    QDataStream in(bytes);
    in.setVersion(kStoredStreamVersion);
    if (!nuvaro::stream::readList(in, horizons)) {
        horizons.clear();
    }
    return horizons;
}

QByteArray AccountsModel::encodeClientSettings(const QMap<QString, QString>& settings) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStoredStreamVersion);
    out << settings;
    return bytes;
}

QByteArray AccountsModel::encodeCachedHorizons(const QList<ChatFirstMessagesInfo>& horizons) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStoredStreamVersion);
    out << horizons;
    return bytes;
}

bool AccountsModel::doInitialize() {
    AccountModelData account;
    if (!accountStorage_->readAccount(account)) {
        // Neither an account nor none: the model stays down, so that no registration or sign-in
        // writes an account of its own over what is left of the data.
        qCWarning(lcAccountsModel()).noquote()
            << "AccountsModel::doInitialize: the stored account cannot be read";
        return false;
    }
    connections_ << connect(stateDispatcher_.get(),
                            &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &AccountsModel::onStateChanged);
    FrontendConnectionInterface* c = frontendConnection_.get();
    connections_ << connect(c, &FrontendConnectionInterface::callbackClientSettingsResult, this,
                            &AccountsModel::onClientSettingsResult);
    connections_ << connect(c, &FrontendConnectionInterface::callbackNowYouTester, this,
                            &AccountsModel::onCallbackNowYouTester);
    // A check or registration waits for the service as long as it is away, without a word of its
    // own: the screens learn from this why nothing happens.
    connections_ << connect(c, &FrontendConnectionInterface::callbackStateChanged, this,
                            [this](FrontendConnectionInterface::FrontendConnectionState state) {
                                if (state == FrontendConnectionInterface::ClientSocketError ||
                                    state == FrontendConnectionInterface::ClientDisconnected) {
                                    emit callbackServiceReachableChanged(false);
                                } else if (state == FrontendConnectionInterface::ClientEncrypted) {
                                    emit callbackServiceReachableChanged(true);
                                }
                            });
    connectSecuritySignals();

    if (platform_) {
        frontendConnection_->setBuildVersion(quint32(platform_->getBuildVersion()));
    }
    readCachedSettings();
    restoreTlsTickets();

    if (account.id == 0) {
        setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
    } else {
        loadSessionFromAccount(std::move(account));
        frontendConnection_->setTestMark(account_.testMark);
        if (repeatAuthorizationInProcess()) {
            setAccountState(CoreApi::AccountStateResult::AccountRepeatAuthorizationInProcess);
        } else if (hasRegisterSession()) {
            setAccountState(CoreApi::AccountStateResult::AccountRegistrationIncomplete);
        } else if (isRegistered()) {
            if (cachedCertificatesStorage_) {
                frontendConnection_->setOwnCertsHash(
                    cachedCertificatesStorage_->getOwnCertificatesKnownHash());
            }
            setAccountState(isAccountNamePublished()
                                ? CoreApi::AccountStateResult::Ready
                                : CoreApi::AccountStateResult::NeedSetUserName);
        }
    }
    return CoreComponent::doInitialize();
}

void AccountsModel::readCachedSettings() {
    if (!settingsStorage_) {
        return;
    }
    const quint64 hash =
        settingsStorage_->getValue(kClientSettingsSection, kClientSettingsHashKey).toULongLong();
    const QMap<QString, QString> settings = decodeClientSettings(
        settingsStorage_->getValue(kClientSettingsSection, kClientSettingsValueKey).toByteArray());
    frontendConnection_->setCachedClientSettings(settings, hash);
    cachedChatHorizons_ = decodeCachedHorizons(
        settingsStorage_->getValue(kCachedHorizonsSection, kCachedHorizonsKey).toByteArray());
}

void AccountsModel::restoreTlsTickets() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime frontendValidTill = accountStorage_->getFrontendSessionTicketValidTill();
    if (frontendValidTill.isValid() && now < frontendValidTill) {
        Config::setTlsTicketFrontend(accountStorage_->getFrontendSessionTicket(),
                                     frontendValidTill);
    }
    const QDateTime smApiValidTill = accountStorage_->getSMApiSessionTicketValidTill();
    if (smApiValidTill.isValid() && now < smApiValidTill) {
        Config::setTlsTicketSMApi(accountStorage_->getSMApiSessionTicket(), smApiValidTill);
    }
}

void AccountsModel::doDeinitialize() {
    loadSessionFromAccount(AccountModelData());
    setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
    online_ = false;
    checkLoginTask_.reset();
    signInByPasswordTask_.reset();
    signInByCertificateTask_.reset();
    registerWithLoginTask_.reset();
    registerWithPhoneOrEmailTask_.reset();
    existingVCardData_.clear();
    CoreComponent::doDeinitialize();
}

void AccountsModel::setAccountState(CoreApi::AccountStateResult state) {
    if (state == accountState_ && isInitialized()) {
        return;
    }
    accountState_ = state;
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::setAccountState: " << state;
    emit callbackCurrentAccountStateChanged(state);
}

CoreApi::AccountStateResult AccountsModel::getAccountState() {
    return accountState_;
}

utility::optional<ConfirmationParams> AccountsModel::getConfirmationParams() {
    return getConfirmationParamsOpt();
}

void AccountsModel::disconnectFromServer() {
    FrontendConnectionInterface* connection = frontendConnection_.get();
    void* noResult = nullptr;
    const bool ran = invokeBlockedQueuedConnectionWithoutDeadlock(
        connection, [connection] { connection->disconnectAndStopTrying(); }, noResult,
        CoreComponent::kStartLimitMs);
    if (!ran) {
        qCWarning(lcAccountsModel()).noquote()
            << "AccountsModel::disconnectFromServer: the disconnect did not run";
    }
    emit callbackDisconnectFromServerResult(ran ? CoreApi::OpResult::Ok : CoreApi::OpResult::Fail);
}

std::shared_ptr<CoreApi::AccountModelInternalInterface>
AccountsModel::accountModelInternalInterface() {
    return weak_from_this().lock();
}

void AccountsModel::setAccountNamePublished() {
    setAccountNamePublishedInternal();
    if (accountState_ == CoreApi::AccountStateResult::NeedSetUserName) {
        setAccountState(CoreApi::AccountStateResult::Ready);
    }
}

void AccountsModel::loadSessionFromAccount(AccountModelData account) {
    account_ = std::move(account);
    cachedCertificate_.clear();
    cachedPrivateKey_.clear();
}

bool AccountsModel::isPresent() {
    return account_.id != 0;
}

bool AccountsModel::isRegistered() {
    return account_.id != 0 && !account_.loginKeyPairs.isEmpty() &&
           !account_.loginKeyPairs.first().certificate.isEmpty();
}

qint64 AccountsModel::getSelfContactId() {
    return account_.contactId;
}

quint64 AccountsModel::getSelfDeviceHash() {
    return account_.deviceHash;
}

QString AccountsModel::currentCredOrigin() {
    return accountStorage_->currentCredOrigin();
}

CoreApi::DeviceIdent AccountsModel::currentDeviceIdent() {
    CoreApi::DeviceIdent ident;
    if (account_.id != 0) {
        ident.deviceHash = account_.deviceHash;
        ident.deviceName = account_.deviceName;
        ident.deviceUniqueHash = account_.deviceUniqueHash;
    }
    return ident;
}

void AccountsModel::setSalt() {
    qint64 salt = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&salt), sizeof(salt)) != 1) {
        qCCritical(lcAccountsModel()).noquote() << "AccountsModel::setSalt: no random bytes";
        return;
    }
    accountStorage_->setSalt(salt);
}

qint64 AccountsModel::getSalt() {
    return accountStorage_->getSalt();
}

void AccountsModel::setTestMark(quint8 mark) {
    accountStorage_->setTestMark(mark);
}

quint8 AccountsModel::getTestMark() {
    return account_.testMark;
}

void AccountsModel::setAccountNamePublishedInternal() {
    accountStorage_->setAccountNamePublished();
}

bool AccountsModel::isAccountNamePublished() {
    return accountStorage_->isAccountNamePublished();
}

utility::optional<ConfirmationParams> AccountsModel::getConfirmationParamsOpt() {
    // A registration that waits for its code answers even without the repeat flag.
    const bool registrationWaits = isPresent() && !isRegistered();
    if (!registrationWaits && !repeatAuthorizationIncomplete()) {
        return {};
    }
    const CoreApi::CredentialType type = currentCredType();
    if (type == CoreApi::CredentialType::Unknown) {
        return {};
    }
    const QString origin = currentCredOrigin();
    if (origin.isEmpty()) {
        return {};
    }
    const QDateTime validTill = accountStorage_->getCodeValidTill();
    const qint64 left =
        validTill.isValid() ? QDateTime::currentDateTimeUtc().msecsTo(validTill) : 0;
    ConfirmationParams params;
    params.credentialType = type;
    params.credentialOrigin = origin;
    params.codeValidMs = qMax<qint64>(0, left);
    return params;
}

void AccountsModel::setCurrentCredTypeAndOrigin(CoreApi::CredentialType type,
                                                const QString& origin) {
    accountStorage_->setCurrentCredTypeAndOrigin(int(type), origin);
}

CoreApi::CredentialType AccountsModel::currentCredType() {
    return CoreApi::CredentialType(accountStorage_->currentCredType());
}

void AccountsModel::destroySession() {
    account_ = AccountModelData();
    accountStorage_->dropAllKeyValues();
}

bool AccountsModel::checkCodeStillValid() {
    // A code never stored is not valid.
    const QDateTime validTill = accountStorage_->getCodeValidTill();
    return validTill.isValid() && QDateTime::currentDateTimeUtc() < validTill;
}

void AccountsModel::setRegSessionCheckLoginTime() {
    accountStorage_->setRegSessionCheckLoginTime();
}

QDateTime AccountsModel::getRegSessionCheckLoginTime() {
    return accountStorage_->getRegSessionCheckLoginTime();
}

void AccountsModel::startRegisterSession(const QByteArray& sessionId, const QDateTime& sessionEnd,
                                         const QDateTime& codeValidTill,
                                         const QDateTime& codeChangePossibleFrom) {
    accountStorage_->startRegisterSession(sessionId, sessionEnd, codeValidTill,
                                          codeChangePossibleFrom);
}

void AccountsModel::setCodeChangePossibleFrom(const QDateTime& time) {
    accountStorage_->setCodeChangePossibleFrom(time);
}

QDateTime AccountsModel::getCodeChangePossibleFrom() {
    return accountStorage_->getCodeChangePossibleFrom();
}

QByteArray AccountsModel::regSessionId() {
    return accountStorage_->regSessionId();
}

void AccountsModel::setRegSessionTmpPassword(const QString& password) {
    accountStorage_->setRegSessionTmpPassword(password);
}

QString AccountsModel::regSessionTmpPassword() {
    return accountStorage_->regSessionTmpPassword();
}

bool AccountsModel::hasRegisterSession() {
    return accountStorage_->hasRegisterSession();
}

void AccountsModel::clearRegisterSession(bool withTemporaryPassword) {
    accountStorage_->clearRegisterSession(withTemporaryPassword);
}

void AccountsModel::setRepeatAuthorizationInProcess(bool inProcess) {
    accountStorage_->setRepeatAuthorizationInProcess(inProcess);
}

bool AccountsModel::repeatAuthorizationInProcess() {
    return accountStorage_->getRepeatAuthorizationInProcess() && hasRegisterSession();
}

bool AccountsModel::repeatAuthorizationIncomplete() {
    return accountStorage_->getRepeatAuthorizationInProcess();
}

void AccountsModel::storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::storeSMApiSessionTicket len:"
                                         << ticket.size() << "valid:" << validTill;
    Config::setTlsTicketSMApi(ticket, validTill);
    accountStorage_->storeSMApiSessionTicket(ticket, validTill);
}

void AccountsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    if (!state || state->isOnlineState() == online_) {
        return;
    }
    online_ = state->isOnlineState();
    if (!online_) {
        return;
    }
    // A register session never survives a new online period.
    if (hasRegisterSession()) {
        clearRegisterSession(true);
    }
    if (!cachedChatHorizons_.isEmpty()) {
        postMemCall(frontendConnection_.get(),
                    &FrontendConnectionInterface::sendMoveChatDeviceHorizons,
                    frontendConnection_->getUniqueOpaque(), cachedChatHorizons_);
    }
    if (errorsReports_) {
        const CoreApi::DeviceIdent ident = currentDeviceIdent();
        ErrorsReportsApiInterface::UserInfo info;
        info.credentialOrigin = currentCredOrigin();
        info.deviceHash = ident.deviceHash;
        info.deviceName = ident.deviceName;
        info.osProductName = QSysInfo::prettyProductName();
        info.cpuArchitecture = QSysInfo::buildCpuArchitecture();
        errorsReports_->setUserInfo(info);
    }
}

void AccountsModel::onClientSettingsResult(QMap<QString, QString> clientSettings, uchar /*contour*/,
                                           qulonglong clientSettingsHash, bool changed) {
    if (!settingsStorage_ || !changed) {
        return;
    }
    settingsStorage_->setValue(kClientSettingsSection, kClientSettingsHashKey,
                               QVariant::fromValue<quint64>(clientSettingsHash));
    settingsStorage_->setValue(kClientSettingsSection, kClientSettingsValueKey,
                               encodeClientSettings(clientSettings));
}

void AccountsModel::onCallbackNowYouTester() {
    qCDebug(lcAccountsModel()).noquote() << "onCallbackNowYouTester";
    setTestMark(kTesterMark);
}

// ---- Key pairs -------------------------------------------------------------------------------

KeyPair AccountsModel::getCurrentKeyPair(const QList<KeyPair>& pairs) {
    for (const KeyPair& pair : pairs) {
        if (pair.state == CoreApi::CertificateState::Current) {
            return pair;
        }
    }
    return KeyPair();
}

KeyPair AccountsModel::getNewKeyPair(const QList<KeyPair>& pairs) {
    for (const KeyPair& pair : pairs) {
        if (pair.state == CoreApi::CertificateState::New) {
            return pair;
        }
    }
    return KeyPair();
}

QByteArray AccountsModel::certificate() {
    if (account_.id == 0) {
        return QByteArray();
    }
    if (!cachedCertificate_.isEmpty()) {
        return cachedCertificate_;
    }
    QByteArray result = getNewKeyPair(account_.loginKeyPairs).certificate;
    if (result.isEmpty()) {
        result = getCurrentKeyPair(account_.loginKeyPairs).certificate;
    }
    cachedCertificate_ = result;
    return result;
}

QByteArray AccountsModel::privateKey() {
    if (account_.id == 0) {
        return QByteArray();
    }
    if (!cachedPrivateKey_.isEmpty()) {
        return cachedPrivateKey_;
    }
    QByteArray result = getNewKeyPair(account_.loginKeyPairs).privateKey;
    if (result.isEmpty()) {
        result = getCurrentKeyPair(account_.loginKeyPairs).privateKey;
    }
    cachedPrivateKey_ = result;
    return result;
}

QByteArray AccountsModel::messageDecryptionKey() {
    QByteArray result = getCurrentKeyPair(account_.encryptionKeyPairs).privateKey;
    if (result.isEmpty()) {
        result = getNewKeyPair(account_.encryptionKeyPairs).privateKey;
    }
    return result;
}

QList<KeyPair> AccountsModel::privateKeys() {
    return account_.loginKeyPairs;
}

QList<QByteArray> AccountsModel::messageKeySubjectKeyIds() {
    QList<QByteArray> ids;
    for (const KeyPair& pair : account_.encryptionKeyPairs) {
        const std::shared_ptr<X509> parsed = makeSharedX509(pair.certificate);
        ids << (parsed ? getX509SubjectKeyId(parsed.get()) : QByteArray());
    }
    return ids;
}

void AccountsModel::checkAndUpdateCertificatesStatuses() {
    const QList<KeyPair> pairs = privateKeys();
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::checkAndUpdateCertificatesStatuses of" << pairs.size() << "key pairs";
    bool newSeen = false;
    bool transactionOpen = false;
    int madeCurrent = 0;
    for (const KeyPair& pair : pairs) {
        CoreApi::CertificateState target;
        if (pair.state == CoreApi::CertificateState::New) {
            target = CoreApi::CertificateState::Current;
        } else if (pair.state == CoreApi::CertificateState::Current && newSeen) {
            target = CoreApi::CertificateState::Expired;
        } else {
            continue;
        }
        if (!transactionOpen) {
            transactionOpen = accountStorage_->beginTransaction();
            if (!transactionOpen) {
                qCWarning(lcAccountsModel()).noquote()
                    << "AccountsModel::checkAndUpdateCertificatesStatuses: no transaction";
                return;
            }
        }
        qCDebug(lcAccountsModel()).noquote()
            << "Updating keys state with reqId" << pair.id
            << (target == CoreApi::CertificateState::Current ? "to CertificateState::Current"
                                                             : "to CertificateState::Expired");
        // All or nothing: two rows must never both be New or Current; the next sign-in tries
        // again while the row is still New.
        if (!accountStorage_->updateAccountKeysAndCertsState(pair.id, target)) {
            qCWarning(lcAccountsModel()).noquote()
                << "AccountsModel::checkAndUpdateCertificatesStatuses: update failed, rolled back";
            accountStorage_->rollbackTransaction();
            return;
        }
        if (target == CoreApi::CertificateState::Current) {
            newSeen = true;
            ++madeCurrent;
        }
    }
    if (!transactionOpen) {
        return;
    }
    if (!accountStorage_->commitTransaction()) {
        qCWarning(lcAccountsModel()).noquote()
            << "AccountsModel::checkAndUpdateCertificatesStatuses: commit failed";
        accountStorage_->rollbackTransaction();
        return;
    }
    for (int i = 0; i < madeCurrent; ++i) {
        emit callbackCertificatesUpdated();
    }
}

// ---- Sign-in and registration flows ----------------------------------------------------------

QString AccountsModel::osVersion() const {
    return platform_ ? platform_->getDeviceOsVersionString() : QString();
}

void AccountsModel::checkLogin(QString login, CoreApi::DeviceIdent deviceIdent) {
    if (!checkLoginTask_) {
        checkLoginTask_ = std::make_shared<CheckLoginAvailableTask>(frontendConnection_);
        connect(checkLoginTask_.get(), &CheckLoginAvailableTask::finished, this,
                &AccountsModelInterface::callbackCheckLoginResult);
    }
    checkLoginTask_->start(login, qint64(deviceIdent.deviceHash), deviceIdent.deviceName,
                           deviceIdent.deviceUniqueHash);
}

void AccountsModel::runCertificateSignIn(std::function<void()> onFinalSuccess,
                                         std::function<void()> onFinalFail) {
    if (!signInByCertificateTask_) {
        signInByCertificateTask_ = std::make_shared<SignInByCertificateTask>(frontendConnection_);
    }
    const KeyPair loginPair =
        account_.loginKeyPairs.isEmpty() ? KeyPair() : account_.loginKeyPairs.first();
    signInByCertificateTask_->start(
        account_.credentialOrigin, loginPair.privateKey, loginPair.certificate,
        qint64(account_.deviceHash), account_.deviceName, account_.deviceUniqueHash, osVersion(),
        std::move(onFinalSuccess), std::move(onFinalFail), [this](CoreApi::SignInResult result) {
            qCDebug(lcAccountsModel()).noquote()
                << "AccountsModel certificate sign-in result" << int(result);
            if (result == CoreApi::SignInResult::Ok) {
                checkAndUpdateCertificatesStatuses();
                checkForNeedRenewKeyPairs();
            }
            emit callbackSignInResult(result);
        });
}

void AccountsModel::startPasswordSignIn(
    const QString& login, const QString& password, const CoreApi::DeviceIdent& device,
    std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
    std::function<void(CoreApi::SignInResult, std::function<void()>, std::function<void()>)>
        passwordResult) {
    if (!signInByPasswordTask_) {
        signInByPasswordTask_ = std::make_shared<SignInByPasswordAndMakeCertsTask>(
            frontendConnection_, accountStorage_);
    }
    signInByPasswordTask_->start(
        login, password, qint64(device.deviceHash), device.deviceName, device.deviceUniqueHash,
        osVersion(), std::move(onFinalSuccess), std::move(onFinalFail),
        [passwordResult](CoreApi::SignInResult result, const std::function<void()>&& success,
                         const std::function<void()>&& failure) {
            passwordResult(result, success, failure);
        });
}

bool AccountsModel::startRepeatAuthorizationIfSignedIn() {
    if (accountState_ != CoreApi::AccountStateResult::Ready &&
        accountState_ != CoreApi::AccountStateResult::AccountRepeatAuthorizationInProcess) {
        return false;
    }
    setRepeatAuthorizationInProcess(true);
    setAccountState(CoreApi::AccountStateResult::AccountRepeatAuthorizationInProcess);
    return true;
}

void AccountsModel::requestSignIn(qint64 selfContactId, QString login, QString password,
                                  CoreApi::DeviceIdent deviceIdent) {
    const QString lowerLogin = login.toLower();
    // The signing-in device is the stored one when the account confirms itself; the record stays.
    const bool repeat = startRepeatAuthorizationIfSignedIn();
    if (!repeat) {
        loadSessionFromAccount(accountStorage_->upsertAccount(
            selfContactId, lowerLogin, deviceIdent, CoreApi::CredentialType::Username));
        setAccountState(CoreApi::AccountStateResult::AccountRegistrationInProcess);
    }
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::requestSignIn" << AccountTask::shortLoginHash(lowerLogin);
    const auto onFinalSuccess = [this] {
        qCDebug(lcAccountsModel()).noquote() << "AccountsModel::requestSignIn onFinalSuccess";
        setAccountState(CoreApi::AccountStateResult::Ready);
        setAccountNamePublishedInternal();
        emit callbackSignInResult(CoreApi::SignInResult::Ok);
        release(this, signInByPasswordTask_);
        release(this, signInByCertificateTask_);
    };
    const auto onFinalFail = [this, repeat] {
        qCDebug(lcAccountsModel()).noquote() << "AccountsModel::requestSignIn onFinalFail";
        // A signed-in account keeps its data and may try again: a mistyped password must not
        // leave it looking like no account at all.
        if (!repeat) {
            setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
        }
        release(this, signInByPasswordTask_);
    };
    startPasswordSignIn(lowerLogin, password, deviceIdent, onFinalSuccess, onFinalFail,
                        [this](CoreApi::SignInResult result, std::function<void()> success,
                               std::function<void()> failure) {
                            qCDebug(lcAccountsModel()).noquote()
                                << "AccountsModel::requestSignIn password result" << int(result);
                            if (result == CoreApi::SignInResult::Ok) {
                                loadSessionFromAccount(accountStorage_->loadAccount());
                                runCertificateSignIn(std::move(success), std::move(failure));
                                return;
                            }
                            emit callbackSignInResult(result);
                            if (result != CoreApi::SignInResult::TwoFAValidationCodeNeed &&
                                result != CoreApi::SignInResult::TwoFAValidationCodeWrong &&
                                failure) {
                                failure();
                            }
                        });
}

void AccountsModel::processAutologin() {
    if (accountState_ == CoreApi::AccountStateResult::Ready ||
        accountState_ == CoreApi::AccountStateResult::NeedSetUserName) {
        certLogin();
    }
}

void AccountsModel::certLogin() {
    if (certificate().isEmpty() || privateKey().isEmpty()) {
        // Nothing to log in with: the connection would only be refused.
        qCWarning(lcAccountsModel()).noquote() << "AccountsModel::certLogin without a key pair";
        emit callbackSignInResult(CoreApi::SignInResult::CertNotFound);
        return;
    }
    runCertificateSignIn(
        [this] {
            qCDebug(lcAccountsModel()).noquote() << "AccountsModel::certLogin onFinalSuccess";
            release(this, signInByCertificateTask_);
        },
        [this] {
            qCDebug(lcAccountsModel()).noquote() << "AccountsModel::certLogin onFinalFail";
            release(this, signInByCertificateTask_);
        });
}

void AccountsModel::dropRegistrationHolds() {
    release(this, registerWithLoginTask_);
    release(this, registerWithPhoneOrEmailTask_);
    release(this, signInByPasswordTask_);
    release(this, signInByCertificateTask_);
}

void AccountsModel::requestNewAccountWithLoginWithoutCaptcha(qint64 selfContactId, QString login,
                                                             QString password,
                                                             CoreApi::DeviceIdent deviceIdent) {
    if (isRegistered()) {
        emit callbackNewAccountWithLoginWithoutCaptchaResult(
            CoreApi::NewAccountResult::UnknownError);
        return;
    }
    const QString lowerLogin = login.toLower();
    setAccountState(CoreApi::AccountStateResult::AccountRegistrationInProcess);
    loadSessionFromAccount(accountStorage_->upsertAccount(selfContactId, lowerLogin, deviceIdent,
                                                          CoreApi::CredentialType::Username));
    qCDebug(lcAccountsModel()).noquote()
        << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha"
        << AccountTask::shortLoginHash(lowerLogin);
    if (!registerWithLoginTask_) {
        registerWithLoginTask_ =
            std::make_shared<RegisterUserWithLoginTask>(frontendConnection_, accountStorage_);
    }
    const auto onFinalSuccess = [this] {
        qCDebug(lcAccountsModel()).noquote()
            << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha onFinalSuccess";
        setAccountState(CoreApi::AccountStateResult::NeedSetUserName);
        emit callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult::Ok);
        dropRegistrationHolds();
    };
    const auto onFinalFail = [this] {
        qCDebug(lcAccountsModel()).noquote()
            << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha onFinalFail";
        setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
        emit callbackNewAccountWithLoginWithoutCaptchaResult(
            CoreApi::NewAccountResult::UnknownError);
        dropRegistrationHolds();
    };
    registerWithLoginTask_->start(
        lowerLogin, password, qint64(account_.deviceHash), account_.deviceName,
        account_.deviceUniqueHash, osVersion(), onFinalSuccess, onFinalFail,
        [this](CoreApi::NewAccountResult result, const QString& login, const QString& password,
               bool /*isTemp*/, const std::function<void()>&& success,
               const std::function<void()>&& failure) {
            qCDebug(lcAccountsModel()).noquote()
                << "AccountsModel::requestNewAccountWithLoginWithoutCaptcha result" << int(result);
            if (result != CoreApi::NewAccountResult::Ok) {
                if (failure) {
                    failure();
                }
                return;
            }
            startPasswordSignIn(login, password, currentDeviceIdent(), success, failure,
                                [this](CoreApi::SignInResult signIn, std::function<void()> ok,
                                       std::function<void()> fail) {
                                    if (signIn == CoreApi::SignInResult::Ok) {
                                        loadSessionFromAccount(accountStorage_->loadAccount());
                                        runCertificateSignIn(std::move(ok), std::move(fail));
                                        return;
                                    }
                                    emit callbackSignInResult(signIn);
                                });
        });
}

AccountsModel::CodeFlow AccountsModel::codeFlow(CoreApi::CredentialType type) {
    if (type == CoreApi::CredentialType::Email) {
        return {type, &AccountsModelInterface::callbackNewAccountWithEmailResult,
                &AccountsModelInterface::callbackEmailCodeVerificationResultV2,
                &AccountsModelInterface::callbackNewEmailCode};
    }
    return {CoreApi::CredentialType::Phone,
            &AccountsModelInterface::callbackNewAccountWithPhoneResult,
            &AccountsModelInterface::callbackPhoneCodeVerificationResultV2,
            &AccountsModelInterface::callbackNewSMSCode};
}

std::function<void()> AccountsModel::codeFlowFinalSuccess() {
    return [this] {
        qCDebug(lcAccountsModel()).noquote() << "AccountsModel code registration onFinalSuccess";
        setAccountState(existingVCardData_.isEmpty() ? CoreApi::AccountStateResult::NeedSetUserName
                                                     : CoreApi::AccountStateResult::Ready);
        dropRegistrationHolds();
    };
}

std::function<void()> AccountsModel::codeFlowFinalFail(bool repeat) {
    return [this, repeat] {
        qCDebug(lcAccountsModel()).noquote() << "AccountsModel code registration onFinalFail";
        // As a refused password: the signed-in account stays and may try again.
        if (!repeat) {
            setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
        }
        dropRegistrationHolds();
    };
}

void AccountsModel::codeRegistrationResult(const CodeFlow& flow, CoreApi::NewAccountResult result,
                                           const QString& login, const QString& password,
                                           const QByteArray& vCard,
                                           std::function<void()> onFinalSuccess,
                                           std::function<void()> onFinalFail) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel code registration result" << int(result);
    if (result != CoreApi::NewAccountResult::Ok) {
        if (onFinalFail) {
            onFinalFail();
        }
        return;
    }
    existingVCardData_ = vCard;
    startPasswordSignIn(
        login, password, currentDeviceIdent(), std::move(onFinalSuccess), std::move(onFinalFail),
        [this, flow, vCard](CoreApi::SignInResult signIn, std::function<void()> ok,
                            std::function<void()> fail) {
            if (signIn == CoreApi::SignInResult::Ok) {
                emit(this->*flow.verificationSignal)(CoreApi::CodeVerificationResult::Ok, vCard);
                loadSessionFromAccount(accountStorage_->loadAccount());
                runCertificateSignIn(std::move(ok), std::move(fail));
            } else if (signIn == CoreApi::SignInResult::TwoFAValidationCodeNeed) {
                emit(this->*flow.verificationSignal)(
                    CoreApi::CodeVerificationResult::CodeOkTwoFAValidationCodeNeed, vCard);
            } else {
                emit callbackSignInResult(signIn);
            }
        });
}

void AccountsModel::requestNewAccountWithCode(const CodeFlow& flow, qint64 selfContactId,
                                              const QString& credential,
                                              const CoreApi::DeviceIdent& deviceIdent) {
    // The credential itself stays out of the log.
    qCDebug(lcAccountsModel()).noquote() << (flow.type == CoreApi::CredentialType::Phone
                                                 ? "AccountsModel::requestNewAccountWithPhone"
                                                 : "AccountsModel::requestNewAccountWithEmail")
                                         << AccountTask::shortLoginHash(credential);
    const QString lowerCredential = credential.toLower();
    // The signed-in account confirming itself again keeps its row: rewriting it would take
    // every older key pair with it, and the screens would take it for a new registration.
    const bool repeat = startRepeatAuthorizationIfSignedIn();
    if (!repeat) {
        setAccountState(CoreApi::AccountStateResult::AccountRegistrationInProcess);
        loadSessionFromAccount(
            accountStorage_->upsertAccount(selfContactId, lowerCredential, deviceIdent, flow.type));
    }
    existingVCardData_.clear();
    if (!registerWithPhoneOrEmailTask_) {
        registerWithPhoneOrEmailTask_ = std::make_shared<RegisterUserWithPhoneOrEmailTask>(
            frontendConnection_, accountStorage_);
    }
    registerWithPhoneOrEmailTask_->start(
        lowerCredential, flow.type, qint64(account_.deviceHash), account_.deviceName,
        account_.deviceUniqueHash, osVersion(), codeFlowFinalSuccess(), codeFlowFinalFail(repeat),
        [this, flow](int interval) {
            emit(this->*flow.newAccountSignal)(CoreApi::NewAccountResult::Ok, interval);
        },
        [this, flow](CoreApi::NewAccountResult result, const QString& login,
                     const QString& password, bool /*isTemp*/, const QByteArray& vCard,
                     const std::function<void()>&& success, const std::function<void()>&& failure) {
            codeRegistrationResult(flow, result, login, password, vCard, success, failure);
        });
}

void AccountsModel::requestNewAccountWithPhone(qint64 selfContactId, QString phone,
                                               CoreApi::DeviceIdent deviceIdent) {
    requestNewAccountWithCode(codeFlow(CoreApi::CredentialType::Phone), selfContactId, phone,
                              deviceIdent);
}

void AccountsModel::requestNewAccountWithEmail(qint64 selfContactId, QString email,
                                               CoreApi::DeviceIdent deviceIdent) {
    requestNewAccountWithCode(codeFlow(CoreApi::CredentialType::Email), selfContactId, email,
                              deviceIdent);
}

std::shared_ptr<RegisterUserWithPhoneOrEmailTask> AccountsModel::codeTaskForUserAction(
    const CodeFlow& flow) {
    if (!registerWithPhoneOrEmailTask_) {
        registerWithPhoneOrEmailTask_ = std::make_shared<RegisterUserWithPhoneOrEmailTask>(
            frontendConnection_, accountStorage_);
        // After a restart: the stored session goes on where it stopped.
        registerWithPhoneOrEmailTask_->takeUpStoredSession(
            qint64(account_.deviceHash), account_.deviceName, account_.deviceUniqueHash,
            osVersion(), codeFlowFinalSuccess(),
            codeFlowFinalFail(accountState_ ==
                              CoreApi::AccountStateResult::AccountRepeatAuthorizationInProcess),
            [this, flow](CoreApi::NewAccountResult result, const QString& login,
                         const QString& password, bool /*isTemp*/, const QByteArray& vCard,
                         const std::function<void()>&& success,
                         const std::function<void()>&& failure) {
                codeRegistrationResult(flow, result, login, password, vCard, success, failure);
            });
    }
    return registerWithPhoneOrEmailTask_;
}

void AccountsModel::verifyConfirmationPhoneCode(QString code) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::verifyConfirmationPhoneCode";
    const CodeFlow flow = codeFlow(CoreApi::CredentialType::Phone);
    codeTaskForUserAction(flow)->verifyConfirmationCode(
        code, [this, flow](CoreApi::CodeVerificationResult result, const QByteArray& vCard) {
            emit(this->*flow.verificationSignal)(result, vCard);
        });
}

void AccountsModel::verifyConfirmationEmailCode(QString code) {
    qCDebug(lcAccountsModel()).noquote() << "AccountsModel::verifyConfirmationEmailCode";
    const CodeFlow flow = codeFlow(CoreApi::CredentialType::Email);
    codeTaskForUserAction(flow)->verifyConfirmationCode(
        code, [this, flow](CoreApi::CodeVerificationResult result, const QByteArray& vCard) {
            emit(this->*flow.verificationSignal)(result, vCard);
        });
}

void AccountsModel::requestNewPhoneVerificationCode() {
    const CodeFlow flow = codeFlow(CoreApi::CredentialType::Phone);
    codeTaskForUserAction(flow)->requestNewVerificationCode(
        [this, flow](CoreApi::OpResult result, int interval) {
            emit(this->*flow.newCodeSignal)(result, interval);
        });
}

void AccountsModel::requestNewEmailVerificationCode() {
    const CodeFlow flow = codeFlow(CoreApi::CredentialType::Email);
    codeTaskForUserAction(flow)->requestNewVerificationCode(
        [this, flow](CoreApi::OpResult result, int interval) {
            emit(this->*flow.newCodeSignal)(result, interval);
        });
}

void AccountsModel::requestNewAccountWithLogin(qint64, QString, QString, CoreApi::DeviceIdent) {}

void AccountsModel::verifyCaptchaCode(QString) {}

void AccountsModel::requestNewCaptcha() {}

bool AccountsModel::authorizeFAMUser(QString, QString, QString, QString, qint64,
                                     CoreApi::DeviceIdent) {
    return false;
}

void AccountsModel::successfullRepeatFAMAuth(QString, QString, QString) {}
