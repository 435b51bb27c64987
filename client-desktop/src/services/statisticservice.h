#pragma once

#include <QString>

#include "services/iclientservice.h"

// Records clicks on info bubbles of the chat screen as analytics events of the core. Called from
// QML on the GUI thread; the events go to the service-information manager's thread.
class StatisticService : public IClientService {
    Q_OBJECT
public:
    enum EventType : int {
        InfoBubbleClicked = 14,
        InfoBubbleCommentsClicked = 15,
    };

    explicit StatisticService(QObject* parent = nullptr);
    ~StatisticService() override;

    // Compact JSON with the title and, when channelName is not empty, the channel, in that order.
    static QString bubbleProperties(const QString& infoBubbleName,
                                    const QString& channelName = QString());

public slots:
    void infoBubbleClicked(const QString& infoBubbleName, const QString& channelName = QString());
    void infoBubbleCommentsClicked(const QString& infoBubbleName,
                                   const QString& channelName = QString());
    // The title is the cached message's; a message not in the cache sends nothing.
    void infoBubbleCommentsClickedByMessageId(qlonglong messageId);

private:
    void addEvent(EventType type, const QString& properties);
};
