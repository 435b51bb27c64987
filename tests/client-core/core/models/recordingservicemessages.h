#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "core/models/chatsservicemessagesinterface.h"

// The messages side as the chats model sees it: emits what a test asks, records what the model
// asks of it. Lives on the test's thread; the chats model's slots run there too.
class RecordingServiceMessages : public ChatsServiceMessagesInterface {
public:
    RecordingServiceMessages() : ChatsServiceMessagesInterface(false) {}

    void sendGroupChatMuted(qint64 chatIdOnServer, bool muted) override {
        mutedSent.append(qMakePair(chatIdOnServer, muted));
    }
    qint64 sendVoiceCallService(qint64 chatId, QString text, bool flag) override {
        voiceCalls.append({chatId, text, flag});
        return nextMessageId++;
    }
    qint64 sendConferenceCallStarted(qint64 chatId) override {
        conferenceCalls.append(chatId);
        return nextMessageId++;
    }
    void groupChatCreated(qint64 chatIdOnServer, bool created) override {
        groupsCreated.append(qMakePair(chatIdOnServer, created));
    }

    struct VoiceCall {
        qint64 chatId;
        QString text;
        bool flag;
    };
    QList<QPair<qint64, bool>> mutedSent;
    QList<VoiceCall> voiceCalls;
    QList<qint64> conferenceCalls;
    QList<QPair<qint64, bool>> groupsCreated;
    qint64 nextMessageId = 1000;
};
