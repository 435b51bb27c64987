#pragma once

#include <QHash>
#include <QPair>
#include <atomic>
#include <memory>

#include "core/api/serviceinfomodelinterface.h"
#include "core/storages/keyvaluesectionproxy.h"

class CoreThread;
class NetworkManagerInterface;
namespace CoreApi {
class CoreStateGeneratedInterface;
class StateDispatcherInterface;
}  // namespace CoreApi
namespace nuvaro {
namespace settings {
class Settings;
}
}  // namespace nuvaro

// Keeps the PIN and the biometric key in the encrypted container, the push tokens in the
// unencrypted settings, and follows background, foreground and the online state.
class ServiceInfoModel : public ServiceInfoModelInterface, public KeyValueSectionProxy {
    Q_OBJECT
public:
    static const QString SettingsTokenToUpload;
    static const QString SettingsAlreadyUploadedToken;

    ServiceInfoModel(std::shared_ptr<CoreThread> thread,
                     std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
                     std::shared_ptr<LocalSettingsStorageInterface> localSettingsStorage,
                     std::shared_ptr<NetworkManagerInterface> networkManager,
                     std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                     std::shared_ptr<nuvaro::settings::Settings> settings);
    ~ServiceInfoModel() override;

public slots:
    void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) override;
    void requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) override;
    void didEnterBackground() override;
    void didEnterForeground() override;
    QString pinCode() override;
    bool setPinCode(const QString& newPin) override;
    bool checkPinCode(const QString& pin) override;
    bool isPinInstalled() override;
    bool setBiometricKey(const QString& newKey) override;
    bool isBiometricKeyInstalled() override;
    QString getBiometricKey() override;
    bool getTestMark() override;
    QString getServerTextMark() override;
    void setIosXCodeVersion(bool xcodeVersion) override;
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                           const QString& userProperties) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCallbackNetworkFree();
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onCallbackSaveTokenV2Result(quint64 opaqueData, quint64 resultCode);
    void onCallbackNeedRepeatAuthorization(int reason);

private:
    QString setting(const QString& prefix, CoreApi::PushTokenType type) const;
    void setSetting(const QString& prefix, CoreApi::PushTokenType type, const QString& value);
    void upload(const QString& token, CoreApi::PushTokenType type);

    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    std::shared_ptr<NetworkManagerInterface> networkManager_;
    std::atomic<bool> inBackground_{false};
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<nuvaro::settings::Settings> settings_;
    QString pinCodeCache_;
    bool pinCodeCached_ = false;
    QString biometricKeyCache_;
    bool biometricKeyCached_ = false;
    bool isOnline_ = false;
    bool hasTokenToUpload_ = false;
    QHash<quint64, QPair<CoreApi::PushTokenType, QString>> pendingTokenRequests_;
};
