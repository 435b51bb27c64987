#include "core/api/serviceinfoapi.h"

#include <QLoggingCategory>

#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/analyticsinterface.h"
#include "core/storages/localanalyticsstorage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/platforminterface.h"

Q_LOGGING_CATEGORY(lcServiceInfoApi, "c.srinf.ap")

namespace {

QString typeName(CoreApi::PushTokenType type) {
    switch (type) {
        case CoreApi::PushTokenType::Default:
            return QStringLiteral("Default");
        case CoreApi::PushTokenType::Voip:
            return QStringLiteral("Voip");
        case CoreApi::PushTokenType::Huawei:
            return QStringLiteral("Huawei");
    }
    return QStringLiteral("::CoreApi::PushTokenType(<Invalid>)");
}

// Only the Huawei kind has a value of its own on the wire.
EPushTokenType wireType(CoreApi::PushTokenType type) {
    return type == CoreApi::PushTokenType::Huawei ? EPushTokenHuawei : EPushTokenPlain;
}

}  // namespace

ServiceInfoApi::ServiceInfoApi(std::shared_ptr<CoreThread> thread,
                               std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                               std::shared_ptr<AnalyticsInterface> analytics,
                               std::shared_ptr<LocalAnalyticsStorageInterface> analyticsStorage,
                               std::shared_ptr<CoreApi::PlatformInterface> platform)
    : ServiceInfoApiInterface(true),
      frontendConnection_(std::move(frontendConnection)),
      analytics_(std::move(analytics)),
      analyticsStorage_(std::move(analyticsStorage)),
      platform_(std::move(platform)) {
    // The token request is invoked by name: without the name the call would not be made.
    qRegisterMetaType<EPushTokenType>("EPushTokenType");
    if (thread) {
        moveToThread(thread.get());
    }
}

ServiceInfoApi::~ServiceInfoApi() = default;

bool ServiceInfoApi::doInitialize() {
    FrontendConnectionInterface* connection = frontendConnection_.get();
    if (!connection) {
        NUVARO_DCHECK(false, "an instance of a dependent core component has not been created");
        return false;
    }
    if (!connection->isInitialized()) {
        NUVARO_DCHECK(false, "an instance of a dependent core component has not been initialized");
        return false;
    }
    using F = FrontendConnectionInterface;
    using S = ServiceInfoApiInterface;
    connections_ << connect(connection, &F::callbackFirewallWarning, this,
                            &S::callbackFirewallWarning);
    connections_ << connect(connection, &F::callbackSaveAppleVoipTokenResult, this,
                            &S::callbackSaveAppleVoipTokenResult);
    connections_ << connect(connection, &F::callbackSaveTokenV2Result, this,
                            &S::callbackSaveTokenV2Result);
    connections_ << connect(connection, &F::callbackClientVersionNotSupported, this,
                            &S::callbackClientVersionNotSupported);
    connections_ << connect(connection, &F::callbackDeviceDeletedByUser, this,
                            &S::callbackDeviceDeletedByUser);
    connections_ << connect(connection, &F::callbackNeedRepeatAuthorization, this,
                            &S::callbackNeedRepeatAuthorization);
    connections_ << connect(connection, &F::callbackClientSettingsResult, this,
                            &ServiceInfoApi::onClientSettingsResult);
    return ServiceInfoApiInterface::doInitialize();
}

void ServiceInfoApi::requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) {
    qCDebug(lcServiceInfoApi) << "requestSaveAppleVoipToken";
    const bool invoked = QMetaObject::invokeMethod(
        frontendConnection_.get(), "sendSaveAppleVoipToken", Q_ARG(quint64, 0),
        Q_ARG(const QByteArray&, token), Q_ARG(qint64, salt));
    if (!invoked) {
        qCWarning(lcServiceInfoApi) << "requestSaveAppleVoipToken: the request was not made";
    }
}

quint64 ServiceInfoApi::requestSaveTokenV2(const QByteArray& token, qint64 salt,
                                           CoreApi::PushTokenType type) {
    qCDebug(lcServiceInfoApi).noquote() << "requestSaveTokenV2" << typeName(type);
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    const bool invoked =
        QMetaObject::invokeMethod(frontendConnection_.get(), "sendSaveDeviceTokenV2",
                                  Q_ARG(quint64, opaque), Q_ARG(EPushTokenType, wireType(type)),
                                  Q_ARG(const QByteArray&, token), Q_ARG(qint64, salt));
    if (!invoked) {
        qCWarning(lcServiceInfoApi) << "requestSaveTokenV2: the request was not made";
    }
    return opaque;
}

void ServiceInfoApi::didEnterBackground() {
    qCDebug(lcServiceInfoApi) << "didEnterBackground";
    emit callbackDidEnterBackground();
    QMetaObject::invokeMethod(frontendConnection_.get(),
                              &FrontendConnectionInterface::backgroundReconnectiongMode,
                              Qt::QueuedConnection);
}

void ServiceInfoApi::didEnterForeground() {
    qCDebug(lcServiceInfoApi) << "didEnterForeground";
    emit callbackDidEnterForeground();
    QMetaObject::invokeMethod(frontendConnection_.get(),
                              &FrontendConnectionInterface::connectAndStartReconnectingIfNeed,
                              Qt::QueuedConnection);
    addAnalyticsEvent(CoreApi::AnalyticsEventType(0), QString(), QString());
}

bool ServiceInfoApi::getTestMark() {
    return frontendConnection_->isTestMarkInstalled();
}

QString ServiceInfoApi::getServerTextMark() {
    return frontendConnection_->getServerTextMark();
}

void ServiceInfoApi::setIosXCodeVersion(bool xcodeVersion) {
    frontendConnection_->setIosXcodeVersion(xcodeVersion);
}

void ServiceInfoApi::addAnalyticsEvent(CoreApi::AnalyticsEventType, const QString&,
                                       const QString&) {}

void ServiceInfoApi::sendSheduledAnalitycsEvents() {}

void ServiceInfoApi::onClientSettingsResult(QMap<QString, QString> clientSettings,
                                            uchar contourInfo, quint64, bool) {
    const QString key = contourInfo == 1 ? QStringLiteral("channelsToSubscribeTesting")
                                         : QStringLiteral("channelsToSubscribe");
    const auto it = clientSettings.constFind(key);
    if (it == clientSettings.constEnd()) {
        return;
    }
    emit callbackChannelsToSubscribeReceived(it->split(QLatin1Char(' ')));
}
