#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/components/corecomponent.h"

namespace CoreApi {

// The kind of a device push token.
enum class PushTokenType : int {
    Default = 0,
    Voip = 1,
    Huawei = 2,
};

// Analytics events are numbered by their callers; the service information API drops them.
enum AnalyticsEventType : int {};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::PushTokenType)

// Texts the callers of addAnalyticsEvent build their arguments from.
namespace AnalyticsData {
constexpr const char* MessagePropertiesTemplate = R"({"Message Type": "%1", "Chat Type": "%2"})";
constexpr const char* CreateChatPropertiesTemplate = R"({"Chat Type": "%1"})";
constexpr const char* CallPropertiesTemplate = R"({"Call Type": "%1"})";
constexpr const char* ChannelNamePropertiesTemplate = R"({"Channel Name": "%1"})";
namespace UserProperties {
constexpr const char* empty = "{}";
constexpr const char* MessagesSentTextAdd =
    R"({"$add":{"Messages Sent Total":1, "Messages Sent Text":1}})";
constexpr const char* MessagesSentImageAdd =
    R"({"$add":{"Messages Sent Total":1, "Messages Sent Image":1}})";
constexpr const char* MessagesSentFileAdd =
    R"({"$add":{"Messages Sent Total":1, "Messages Sent File":1}})";
constexpr const char* MessagesSentOther =
    R"({"$add":{"Messages Sent Total":1, "Messages Sent Other":1}})";
}  // namespace UserProperties
namespace PlatformPropertiesKeys {
constexpr const char* appVersion = "app_version";
constexpr const char* platform = "platform";
constexpr const char* osVersion = "os_version";
}  // namespace PlatformPropertiesKeys
namespace MessageTypes {
constexpr const char* Text = "Text";
constexpr const char* Image = "Image";
constexpr const char* File = "File";
constexpr const char* Other = "Other";
}  // namespace MessageTypes
namespace ChatTypes {
constexpr const char* SingleSecret = "Single Secret";
constexpr const char* GroupSecret = "Group Secret";
constexpr const char* GroupComments = "Group Comments";
constexpr const char* SavedMessages = "Saved Messages";
constexpr const char* Other = "Other";
}  // namespace ChatTypes
namespace CallTypes {
constexpr const char* Single = "Single";
constexpr const char* Group = "Group";
}  // namespace CallTypes
}  // namespace AnalyticsData

// Service traffic that belongs to no chat: push tokens, background and foreground, service
// events of the front-end connection and the channels to subscribe. Lives on
// CoreExecutionThread and is called there.
class ServiceInfoApiInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ServiceInfoApiInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ServiceInfoApiInterface() override = default;

public slots:
    // The answer carries opaque 0.
    virtual void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) = 0;
    // Returns the request's opaque, carried by callbackSaveTokenV2Result.
    virtual quint64 requestSaveTokenV2(const QByteArray& token, qint64 salt,
                                       CoreApi::PushTokenType type) = 0;
    virtual void didEnterBackground() = 0;
    virtual void didEnterForeground() = 0;
    virtual bool getTestMark() = 0;
    virtual QString getServerTextMark() = 0;
    virtual void setIosXCodeVersion(bool xcodeVersion) = 0;
    virtual void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& eventProperties,
                                   const QString& userProperties) = 0;
    virtual void sendSheduledAnalitycsEvents() = 0;

signals:
    void callbackSaveAppleVoipTokenResult(quint64 opaqueData, quint64 resultCode);
    void callbackSaveTokenV2Result(quint64 opaqueData, quint64 resultCode);
    void callbackFirewallWarning();
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(int reason);
    void callbackChannelsToSubscribeReceived(QStringList channelsUrls);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackDidEnterForeground();
    void callbackDidEnterBackground();
};
