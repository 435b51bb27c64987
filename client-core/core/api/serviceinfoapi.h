#pragma once

#include <QMap>
#include <memory>

#include "core/api/serviceinfoapiinterface.h"

class AnalyticsInterface;
class CoreThread;
class FrontendConnectionInterface;
class LocalAnalyticsStorageInterface;
namespace CoreApi {
class PlatformInterface;
}

// Carries the service traffic between the core and the front-end connection.
class ServiceInfoApi : public ServiceInfoApiInterface {
    Q_OBJECT
public:
    ServiceInfoApi(std::shared_ptr<CoreThread> thread,
                   std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                   std::shared_ptr<AnalyticsInterface> analytics,
                   std::shared_ptr<LocalAnalyticsStorageInterface> analyticsStorage,
                   std::shared_ptr<CoreApi::PlatformInterface> platform);
    ~ServiceInfoApi() override;

public slots:
    void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) override;
    quint64 requestSaveTokenV2(const QByteArray& token, qint64 salt,
                               CoreApi::PushTokenType type) override;
    void didEnterBackground() override;
    void didEnterForeground() override;
    bool getTestMark() override;
    QString getServerTextMark() override;
    void setIosXCodeVersion(bool xcodeVersion) override;
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& eventProperties,
                           const QString& userProperties) override;
    void sendSheduledAnalitycsEvents() override;

protected:
    bool doInitialize() override;

private slots:
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contourInfo,
                                quint64 clientSettingsHash, bool changed);

private:
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<AnalyticsInterface> analytics_;
    std::shared_ptr<LocalAnalyticsStorageInterface> analyticsStorage_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
};
