#include "services/statisticservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <memory>

#include "client.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "registry.h"

Q_LOGGING_CATEGORY(lcStatisticService, "app.statisticService")

namespace {

// The text of a JSON string without its quotes, escaped as JSON writes it.
QString jsonEscaped(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // ["..."]
    return QString::fromUtf8(array.mid(2, array.size() - 4));
}

}  // namespace

StatisticService::StatisticService(QObject* parent) : IClientService(parent) {
    setObjectName(QStringLiteral("StatisticService"));
}

StatisticService::~StatisticService() = default;

QString StatisticService::bubbleProperties(const QString& infoBubbleName,
                                           const QString& channelName) {
    static const QString kTitle = QStringLiteral(R"({"Infobubble Title":"%1"})");
    static const QString kTitleAndChannel =
        QStringLiteral(R"({"Infobubble Title":"%1","Channel Name":"%2"})");
    if (channelName.isEmpty()) {
        return kTitle.arg(jsonEscaped(infoBubbleName));
    }
    // Both at once, so a "%2" in the title stays text.
    return kTitleAndChannel.arg(jsonEscaped(infoBubbleName), jsonEscaped(channelName));
}

void StatisticService::infoBubbleClicked(const QString& infoBubbleName,
                                         const QString& channelName) {
    addEvent(InfoBubbleClicked, bubbleProperties(infoBubbleName, channelName));
}

void StatisticService::infoBubbleCommentsClicked(const QString& infoBubbleName,
                                                 const QString& channelName) {
    addEvent(InfoBubbleCommentsClicked, bubbleProperties(infoBubbleName, channelName));
}

void StatisticService::infoBubbleCommentsClickedByMessageId(qlonglong messageId) {
    const IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
    if (!messages || !Client::self_ || !Client::self_->getServiceInfoManager()) {
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry) {
        return;
    }
    const QString title = entry->getContent().value(QStringLiteral("title")).toString();
    addEvent(InfoBubbleCommentsClicked, bubbleProperties(title));
}

void StatisticService::addEvent(EventType type, const QString& properties) {
    using Manager = CoreApi::ServiceInfoGeneratedInterface;
    const std::shared_ptr<Manager> manager =
        Client::self_ ? Client::self_->getServiceInfoManager() : nullptr;
    if (!manager) {
        return;
    }
    // The type only: titles and channel names are the user's reading.
    qCDebug(lcStatisticService) << "StatisticService::addEvent" << int(type);
    const std::weak_ptr<Manager> weak = manager;
    postCall(
        manager.get(),
        [weak, type, properties]() {
            if (const std::shared_ptr<Manager> info = weak.lock()) {
                info->addAnalyticsEvent(CoreApi::AnalyticsEventType(type), properties);
            }
        },
        "addAnalyticsEvent");
}
