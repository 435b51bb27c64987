#include "accountsmodel.h"

#include <openssl/rand.h>

#include <QDataStream>
#include <QLoggingCategory>
#include <QSysInfo>

#include "core/api/checkloginavailabletask.h"
#include "core/api/errorsreportsapiinterface.h"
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

const QLoggingCategory& lcAccountsModel() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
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
    connections_ << connect(stateDispatcher_.get(),
                            &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &AccountsModel::onStateChanged);
    FrontendConnectionInterface* c = frontendConnection_.get();
    connections_ << connect(c, &FrontendConnectionInterface::callbackClientSettingsResult, this,
                            &AccountsModel::onClientSettingsResult);
    connections_ << connect(c, &FrontendConnectionInterface::callbackNowYouTester, this,
                            &AccountsModel::onCallbackNowYouTester);

    if (platform_) {
        frontendConnection_->setBuildVersion(quint32(platform_->getBuildVersion()));
    }
    readCachedSettings();
    restoreTlsTickets();

    AccountModelData account = accountStorage_->loadAccount();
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
