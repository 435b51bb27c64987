#include "core/api/serviceinfomodel.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/network/networkmanagerinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/storages/settings.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcServiceInfoModel, "c.srinf.md")

const QString ServiceInfoModel::SettingsTokenToUpload = QStringLiteral("TokenToUpload");
const QString ServiceInfoModel::SettingsAlreadyUploadedToken =
    QStringLiteral("AlreadyUploadedToken");

namespace {

const QString kSection = QStringLiteral("ServiceInfoModel");
const QString kShortPin = QStringLiteral("ShortPin");
const QString kBiometricKey = QStringLiteral("BiometricKey");
// The server's reason for an expired device certificate.
constexpr int kCertificatesExpiredReason = 21;

// Compares in time that does not depend on where the texts first differ.
bool sameSecret(const QString& a, const QString& b) {
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < x.size(); ++i) {
        diff |= static_cast<unsigned char>(x.at(i) ^ y.at(i));
    }
    // Equal digests of unequal texts are out of reach; the length test keeps it exact.
    return diff == 0 && a.size() == b.size();
}

}  // namespace

ServiceInfoModel::ServiceInfoModel(
    std::shared_ptr<CoreThread> thread, std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
    std::shared_ptr<LocalSettingsStorageInterface> localSettingsStorage,
    std::shared_ptr<NetworkManagerInterface> networkManager,
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
    std::shared_ptr<nuvaro::settings::Settings> settings)
    : ServiceInfoModelInterface(true),
      KeyValueSectionProxy(std::move(localSettingsStorage), kSection),
      serviceInfoApi_(std::move(serviceInfoApi)),
      networkManager_(std::move(networkManager)),
      stateDispatcher_(std::move(stateDispatcher)),
      settings_(std::move(settings)) {
    qRegisterMetaType<CoreApi::ReauthorizeReason>("CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::PushTokenType>("CoreApi::PushTokenType");
    if (thread) {
        moveToThread(thread.get());
    }
}

ServiceInfoModel::~ServiceInfoModel() = default;

bool ServiceInfoModel::doInitialize() {
    if (networkManager_) {
        connections_ << connect(networkManager_.get(),
                                &NetworkManagerInterface::callbackNetworkFree, this,
                                &ServiceInfoModel::onCallbackNetworkFree);
    }
    if (stateDispatcher_) {
        connections_ << connect(stateDispatcher_.get(),
                                &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                                &ServiceInfoModel::onStateChanged);
    }
    if (serviceInfoApi_) {
        ServiceInfoApiInterface* api = serviceInfoApi_.get();
        using A = ServiceInfoApiInterface;
        using M = ServiceInfoModelInterface;
        connections_ << connect(api, &A::callbackSaveAppleVoipTokenResult, this,
                                &M::callbackSaveAppleVoipTokenResult);
        connections_ << connect(api, &A::callbackFirewallWarning, this,
                                &M::callbackFirewallWarning);
        connections_ << connect(api, &A::callbackClientVersionNotSupported, this,
                                &M::callbackClientVersionNotSupported);
        connections_ << connect(api, &A::callbackDeviceDeletedByUser, this,
                                &M::callbackDeviceDeletedByUser);
        connections_ << connect(api, &A::callbackSaveTokenV2Result, this,
                                &ServiceInfoModel::onCallbackSaveTokenV2Result);
        connections_ << connect(api, &A::callbackNeedRepeatAuthorization, this,
                                &ServiceInfoModel::onCallbackNeedRepeatAuthorization);
    }
    if (!setting(SettingsTokenToUpload, CoreApi::PushTokenType::Default).isEmpty() ||
        !setting(SettingsTokenToUpload, CoreApi::PushTokenType::Huawei).isEmpty()) {
        hasTokenToUpload_ = true;
    }
    if (!ServiceInfoModelInterface::doInitialize()) {
        return false;
    }
    didEnterForeground();
    return true;
}

void ServiceInfoModel::doDeinitialize() {
    inBackground_.store(false);
    pinCodeCache_.clear();
    pinCodeCached_ = false;
    biometricKeyCache_.clear();
    biometricKeyCached_ = false;
    ServiceInfoModelInterface::doDeinitialize();
}

// ---- PIN and biometric key ---------------------------------------------------------------------
// Neither value is ever written to the log.

QString ServiceInfoModel::pinCode() {
    // A closed container holds no answer yet: nothing is kept, and it is read once open.
    if (!pinCodeCached_ && storageOpen()) {
        pinCodeCache_ = value(kShortPin).toString();
        pinCodeCached_ = true;
    }
    return pinCodeCached_ ? pinCodeCache_ : QString();
}

bool ServiceInfoModel::setPinCode(const QString& newPin) {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::setPinCode";
    const QString oldPin = pinCode();
    if (!setValue(kShortPin, newPin)) {
        return false;
    }
    pinCodeCache_ = newPin;
    pinCodeCached_ = true;
    emit callbackPincodeChanged(oldPin, newPin);
    return true;
}

bool ServiceInfoModel::checkPinCode(const QString& pin) {
    // No PIN stored: nothing, not even an empty text, passes for one.
    const QString stored = pinCode();
    return !stored.isEmpty() && sameSecret(stored, pin);
}

bool ServiceInfoModel::isPinInstalled() {
    return !pinCode().isEmpty();
}

QString ServiceInfoModel::getBiometricKey() {
    if (!biometricKeyCached_ && storageOpen()) {
        biometricKeyCache_ = value(kBiometricKey).toString();
        biometricKeyCached_ = true;
    }
    return biometricKeyCached_ ? biometricKeyCache_ : QString();
}

bool ServiceInfoModel::setBiometricKey(const QString& newKey) {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::setBiometricKey";
    const QString pin = pinCode();
    if (!setValue(kBiometricKey, newKey)) {
        return false;
    }
    biometricKeyCache_ = newKey;
    biometricKeyCached_ = true;
    emit callbackBiometricKeyChanged(pin, newKey);
    return true;
}

bool ServiceInfoModel::isBiometricKeyInstalled() {
    return !getBiometricKey().isEmpty();
}

// ---- Push tokens -------------------------------------------------------------------------------

QString ServiceInfoModel::setting(const QString& prefix, CoreApi::PushTokenType type) const {
    if (!settings_) {
        return QString();
    }
    QVariant stored;
    settings_->getVariant(prefix + QString::number(int(type)), &stored);
    return stored.toString();
}

void ServiceInfoModel::setSetting(const QString& prefix, CoreApi::PushTokenType type,
                                  const QString& value) {
    if (settings_) {
        settings_->setVariant(prefix + QString::number(int(type)), value);
    }
}

void ServiceInfoModel::upload(const QString& token, CoreApi::PushTokenType type) {
    const quint64 opaque = serviceInfoApi_->requestSaveTokenV2(token.toUtf8(), 0, type);
    pendingTokenRequests_.insert(opaque, qMakePair(type, token));
}

void ServiceInfoModel::requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::requestSaveAppleVoipToken";
    serviceInfoApi_->requestSaveAppleVoipToken(token, salt);
}

void ServiceInfoModel::requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::requestSaveTokenV2" << int(type);
    const int end = token.indexOf('\0');
    const QString text = QString::fromLatin1(end < 0 ? token : token.left(end));
    if (setting(SettingsAlreadyUploadedToken, type) != text) {
        setSetting(SettingsTokenToUpload, type, text);
        hasTokenToUpload_ = true;
    }
    if (!isOnline_) {
        return;
    }
    const quint64 opaque = serviceInfoApi_->requestSaveTokenV2(token, 0, type);
    pendingTokenRequests_.insert(opaque, qMakePair(type, text));
}

void ServiceInfoModel::onCallbackSaveTokenV2Result(quint64 opaqueData, quint64 resultCode) {
    const auto it = pendingTokenRequests_.find(opaqueData);
    if (it == pendingTokenRequests_.end()) {
        return;
    }
    if (resultCode == 0) {
        setSetting(SettingsAlreadyUploadedToken, it->first, it->second);
        setSetting(SettingsTokenToUpload, it->first, QString());
    }
    pendingTokenRequests_.erase(it);
    if (pendingTokenRequests_.isEmpty()) {
        hasTokenToUpload_ = false;
    }
}

void ServiceInfoModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    if (!state) {
        return;
    }
    const bool online = state->isOnlineState();
    if (online == isOnline_) {
        return;
    }
    isOnline_ = online;
    if (!hasTokenToUpload_ || !online) {
        return;
    }
    // The VoIP token is sent again only when it is given again.
    for (CoreApi::PushTokenType type :
         {CoreApi::PushTokenType::Default, CoreApi::PushTokenType::Huawei}) {
        const QString waiting = setting(SettingsTokenToUpload, type);
        if (!waiting.isEmpty()) {
            upload(waiting, type);
        }
    }
}

// ---- Background and foreground -----------------------------------------------------------------

void ServiceInfoModel::didEnterBackground() {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::didEnterBackground";
    if (stateDispatcher_) {
        stateDispatcher_->setApplicationInBackgroundState(true);
    }
    const bool wasInBackground = inBackground_.exchange(true);
    if (wasInBackground && networkManager_ && networkManager_->isNetworkFree()) {
        serviceInfoApi_->didEnterBackground();
    }
}

void ServiceInfoModel::onCallbackNetworkFree() {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::onCallbackNetworkFree";
    if (inBackground_.load()) {
        serviceInfoApi_->didEnterBackground();
    }
}

void ServiceInfoModel::didEnterForeground() {
    qCDebug(lcServiceInfoModel) << "ServiceInfoModel::didEnterForeground";
    if (stateDispatcher_) {
        stateDispatcher_->setApplicationInBackgroundState(false);
    }
    if (inBackground_.exchange(false)) {
        serviceInfoApi_->didEnterForeground();
    }
}

// ---- Relayed to the service API ----------------------------------------------------------------

void ServiceInfoModel::onCallbackNeedRepeatAuthorization(int reason) {
    emit callbackNeedRepeatAuthorization(reason == kCertificatesExpiredReason
                                             ? CoreApi::ReauthorizeReason::CertificatesExpired
                                             : CoreApi::ReauthorizeReason::UnknownError);
}

bool ServiceInfoModel::getTestMark() {
    return serviceInfoApi_->getTestMark();
}

QString ServiceInfoModel::getServerTextMark() {
    return serviceInfoApi_->getServerTextMark();
}

void ServiceInfoModel::setIosXCodeVersion(bool xcodeVersion) {
    serviceInfoApi_->setIosXCodeVersion(xcodeVersion);
}

void ServiceInfoModel::addAnalyticsEvent(CoreApi::AnalyticsEventType type,
                                         const QString& properties, const QString&) {
    serviceInfoApi_->addAnalyticsEvent(type, properties, QString());
}
