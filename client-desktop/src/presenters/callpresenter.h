#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "core/api/calls/types/calltypes.h"
#include "entries/call.h"
#include "int64.h"
#include "repositories/chat.h"
#include "services/ichatservice.h"

class GroupCallContactModel;
class ICallRepository;

// The voice call the main window shows: at most one, held as its chat from the moment the call
// is placed or rings until QML clears it. Starts calls, turns the call repository's state reports
// into one signal per state and a state text, and keeps a group call's connected members.
// GUI thread only.
class CallPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId)
    Q_PROPERTY(int chatType READ chatType CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QAbstractItemModel* contactModel READ contactModel CONSTANT)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)
public:
    // How long a call by contact waits for its one-to-one chat before the user is told.
    static constexpr int kCallByContactIdTimeoutMs = 3000;

    explicit CallPresenter(QObject* parent = nullptr);
    ~CallPresenter() override;

    Int64 chatId() const;
    int chatType() const;
    bool muted() const { return call_.muted; }
    QString chatName() const;
    QAbstractItemModel* contactModel() const;
    QUrl chatAvatarUrl() const;

signals:
    void incomingCall(Int64 chatId, QString error);
    void outgoingCall(Int64 chatId, QString error);
    void callEnded(Int64 chatId, QString error);
    void establishingCall(Int64 chatId, QString error);
    void callEstablished(Int64 chatId, QString error);
    void reconnectingCall(Int64 chatId, QString error);
    void continueCall(Int64 chatId, QString error);
    void showWarning(QString warning);
    void offlineCall(Int64 chatId, QString error);
    void mutedChanged();
    void stateChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();

public slots:
    void startCall(Int64 chatId);
    void startCallByContactId(Int64 contactId);
    void acceptCall(Int64 chatId);
    void rejectCall(Int64 chatId);
    void hangupCall(Int64 chatId);
    void toggleMute(Int64 chatId);
    void clearCall();

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onGroupCallStarted(qlonglong chatId);
    void onGroupCallEnded(qlonglong chatId);
    void onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void onGroupCallMembers(qlonglong chatId, QList<qint64> contactIds);
    void onCallStateChanged(qlonglong chatId, CoreApi::CallState prevState,
                            CoreApi::CallState newState, CoreApi::CalledPartyReturnCode code);
    void onOpenChatWithContact(OpenChatResult result, qlonglong chatId);
    void onCallByContactIdTimeout();

private:
    void makeConnections();
    bool callInit(qint64 chatId);
    void callFree();
    QString state() const;
    static QString callResultToString(CoreApi::CalledPartyReturnCode code);
    static bool isOnline();
    // The held chat's id, 0 when none.
    qint64 heldChatId() const;
    // True when chatId is the held chat's; else logs the mismatch for the named action.
    bool holdsChat(const char* action, qint64 chatId) const;
    bool holds(qint64 chatId) const { return chat_ && chat_->getId() == chatId; }
    // The held-chat check, then the repository's request; the action's name goes to the log.
    void requestOnHeldChat(const char* action, qint64 chatId,
                           void (ICallRepository::*request)(qint64));

    Call call_;
    QSharedPointer<Chat> chat_;
    GroupCallContactModel* contactModel_;
    // The rows when the members were last asked for: those the answer leaves out have left.
    QSet<qint64> rollCall_;
    QTimer callByContactIdTimer_;
    int callByContactIdTimeout_ = kCallByContactIdTimeoutMs;
};
