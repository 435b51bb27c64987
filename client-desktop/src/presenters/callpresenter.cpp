/*
 * Follows a voice call in a loop: QML's slots send requests to the call repository, and its
 * callStateChanged report comes back to onCallStateChanged, which stores the state, takes the chat
 * where needed and emits the signal for that state. The held chat doubles as the busy mark: while
 * it is set no new call starts, and reports or requests for other chats are dropped. A group
 * call's rows come from two sources, single connect and disconnect reports and the full list asked
 * for when the call is established, which rollCall_ brings together.
 */
#include "presenters/callpresenter.h"

#include <QHash>
#include <QLoggingCategory>

#include "client.h"
#include "models/groupcallcontactmodel.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/icallrepository.h"
#include "services/coreservice.h"

// The threshold is warning, so the debug lines of this category stay silent until logging rules
// switch them on.
Q_LOGGING_CATEGORY(lcCallPresenter, "com.nuvaro.models.CallPresenter", QtWarningMsg)

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

namespace {

ICallRepository* callRepository() {
    return Registry::objectAs<ICallRepository>();
}

}  // namespace

CallPresenter::CallPresenter(QObject* parent)
    : QObject(parent), contactModel_(new GroupCallContactModel(this)) {
    callByContactIdTimer_.setSingleShot(true);
    setObjectName(QStringLiteral("CallPresenter"));
    makeConnections();
}

CallPresenter::~CallPresenter() = default;

// Both repositories are looked up before the first connect. If either is missing nothing is
// connected, so they have to be registered before the presenter is made.
void CallPresenter::makeConnections() {
    ICallRepository* calls = callRepository();
    if (!calls) {
        qCWarning(lcCallPresenter)
            << "makeConnections"
            << "Call presenter make connections failed! Call repository not accessible";
        return;
    }
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallPresenter)
            << "makeConnections"
            << "Call presenter make connections failed! Chat repository not accessible";
        return;
    }
    connect(calls, &ICallRepository::groupCallStarted, this, &CallPresenter::onGroupCallStarted);
    connect(calls, &ICallRepository::groupCallEnded, this, &CallPresenter::onGroupCallEnded);
    connect(calls, &ICallRepository::groupCallMemberConnected, this,
            &CallPresenter::onGroupCallMemberConnected);
    connect(calls, &ICallRepository::groupCallMemberDisconnected, this,
            &CallPresenter::onGroupCallMemberDisconnected);
    connect(calls, &ICallRepository::callStateChanged, this, &CallPresenter::onCallStateChanged);
    connect(calls, &ICallRepository::groupCallMembers, this, &CallPresenter::onGroupCallMembers);
    connect(chats, &ChatRepository::chatDataLoaded, this, &CallPresenter::onChatDataLoaded);
    connect(chats, &ChatRepository::chatNameChanged, this, &CallPresenter::onChatNameChanged);
    connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
            &CallPresenter::onChatAvatarUrlChanged);
    connect(&callByContactIdTimer_, &QTimer::timeout, this,
            &CallPresenter::onCallByContactIdTimeout);
}

Int64 CallPresenter::chatId() const {
    return heldChatId();
}

int CallPresenter::chatType() const {
    return chat_ ? chat_->getTypeInt() : int(Chat::Type::UnknownChat);
}

QString CallPresenter::chatName() const {
    return chat_ ? chat_->getName() : QString();
}

QAbstractItemModel* CallPresenter::contactModel() const {
    return contactModel_;
}

QUrl CallPresenter::chatAvatarUrl() const {
    return chat_ ? chat_->getAvatarUrl() : QUrl();
}

qint64 CallPresenter::heldChatId() const {
    return chat_ ? chat_->getId() : 0;
}

QString CallPresenter::state() const {
    // Built once: the texts keep the language of their first use.
    static const QHash<int, QString> texts{
        {int(CallState::NoConnection), tr("Call ended")},
        {int(CallState::Outgoing), tr("Outgoing call")},
        {int(CallState::Incoming), tr("Incoming call")},
        {int(CallState::Established), tr("Call in progress")},
        {int(CallState::Reconnecting), tr("Restore connection")},
        {int(CallState::IncomingAfterReconnect), tr("Call in progress")},
        {int(CallState::OutgoingAfterReconnect), tr("Call in progress")},
        {int(CallState::Establishing), tr("Establishing connection")},
    };
    // A state without an entry gives an empty text.
    return texts.value(int(call_.state));
}

// Turns the result code into the error text that goes out with the state signals. NoError and
// codes without an entry give an empty string, so QML can take empty as no error. Several
// technical failures share one general text.
QString CallPresenter::callResultToString(CalledPartyReturnCode code) {
    static const QHash<int, QString> texts{
        {int(CalledPartyReturnCode::NoError), QString()},
        {int(CalledPartyReturnCode::Busy), tr("Busy")},
        {int(CalledPartyReturnCode::Unauthorized), tr("Unknown error")},
        {int(CalledPartyReturnCode::Rejected), tr("Rejected")},
        {int(CalledPartyReturnCode::NetworkError), tr("No internet")},
        {int(CalledPartyReturnCode::UnknownError), tr("Unknown error")},
        {int(CalledPartyReturnCode::NoAnswer), tr("No answer")},
        {int(CalledPartyReturnCode::EncryptionFailed), tr("Unknown error")},
        {int(CalledPartyReturnCode::AudioFailed), tr("Unknown error")},
    };
    return texts.value(int(code));
}

bool CallPresenter::isOnline() {
    const std::shared_ptr<CoreService> core =
        Client::self_ ? Client::self_->coreService() : nullptr;
    // Status 0 counts as offline, and so does a client or core service that does not exist yet.
    return core && int(core->getAccountOnlineStatus()) != 0;
}

// Makes the chat the held one and starts it unmuted. False means that there is no chat repository;
// true does not promise a chat, since the lookup may find none and chat_ is then null. Name and
// avatar are not announced here: onChatDataLoaded does that when the repository reports the chat
// loaded.
bool CallPresenter::callInit(qint64 chatId) {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallPresenter) << "callInit"
                                   << "Chat repository is not available!";
        return false;
    }
    chat_ = chats->getChatById(chatId);
    if (chat_) chats->load(chat_);
    call_.muted = false;
    return true;
}

// Drops all that belongs to one call. Resetting chat_ is what lets startCall accept a new one, and
// rollCall_ goes with the rows it was copied from.
void CallPresenter::callFree() {
    call_.muted = false;
    call_.state = CallState::NoConnection;
    chat_.reset();
    contactModel_->removeAllContacts();
    rollCall_.clear();
}

void CallPresenter::clearCall() {
    callFree();
}

void CallPresenter::startCall(Int64 chatId) {
    // A call that has ended still counts as in progress here until clearCall has let its chat go.
    if (chat_) {
        emit showWarning(tr("Another call in progress!"));
        return;
    }
    if (isOnline()) {
        // The chat is taken once the repository reports the call outgoing.
        if (ICallRepository* calls = callRepository()) {
            calls->requestStartCall(chatId);
        } else {
            qCWarning(lcCallPresenter) << "startCall"
                                       << "Call presenter make connections failed!";
        }
        return;
    }
    // Offline the chat is held all the same, without a request to the repository. QML can then
    // show whose call failed, and further starts are refused until clearCall.
    callInit(chatId);
    emit offlineCall(chatId, callResultToString(CalledPartyReturnCode::NetworkError));
}

void CallPresenter::startCallByContactId(Int64 contactId) {
    if (chat_) {
        emit showWarning(tr("Another call in progress!"));
        return;
    }
    if (!isOnline()) {
        // Offline the contact's chat can't be asked for, so its id is not known and 0 stands for
        // it, here and in the signal.
        callInit(0);
        emit offlineCall(Int64(0), callResultToString(CalledPartyReturnCode::NetworkError));
        return;
    }
    // Started before the request, so that an answer delivered within the call itself still finds a
    // running timer to stop. If there is no chat service the timer runs out and the user gets the
    // warning that way.
    callByContactIdTimer_.start(callByContactIdTimeout_);
    if (IChatService* chats = Client::self_ ? Client::self_->chatService() : nullptr) {
        chats->requestOpenSingleChat(
            contactId, IChatService::OpenChatDelegate(this, &CallPresenter::onOpenChatWithContact));
    }
}

void CallPresenter::onOpenChatWithContact(OpenChatResult result, qlonglong chatId) {
    if (result == OpenChatResult::Opened) {
        // Goes through the whole of startCall again, because another call may have taken the
        // presenter or the connection may have dropped while the chat was being opened.
        startCall(chatId);
    } else {
        emit showWarning(tr("Can't make call. Try again later."));
    }
    // Stopped for a refusal too, or the user would get a second warning for the same attempt.
    callByContactIdTimer_.stop();
}

void CallPresenter::onCallByContactIdTimeout() {
    // A late answer from the chat service still starts the call.
    emit showWarning(tr("Can't make call. Server hasn't responded."));
}

// The one place where a report from the repository becomes a signal for QML. The previous state is
// not used. For example, Outgoing for chat 7 with NoError stores the state, emits stateChanged,
// holds chat 7 and emits outgoingCall(7, ""). If callInit fails for want of a chat repository, the
// state is kept but the signal for it is left out.
void CallPresenter::onCallStateChanged(qlonglong chatId, CallState, CallState newState,
                                       CalledPartyReturnCode code) {
    call_.state = newState;
    emit stateChanged();
    const QString error = callResultToString(code);
    switch (newState) {
        case CallState::NoConnection:
            // The chat stays held until QML clears the call.
            emit callEnded(chatId, error);
            break;
        case CallState::Outgoing:
            if (!callInit(chatId)) return;
            emit outgoingCall(chatId, error);
            break;
        case CallState::Incoming:
            if (!callInit(chatId)) return;
            emit incomingCall(chatId, error);
            break;
        case CallState::Established:
            // Only a group chat has its members asked for. The rows present now are noted first,
            // and the answer comes back to onGroupCallMembers.
            if (chat_ && chat_->getType() == Chat::Type::GroupChat) {
                if (ICallRepository* calls = callRepository()) {
                    // Back from a reconnect, rows may be of members who left meanwhile.
                    rollCall_.clear();
                    for (int row = 0; row < contactModel_->rowCount(); ++row)
                        rollCall_.insert(
                            contactModel_->contactIdByIndex(contactModel_->index(row, 0)));
                    calls->requestGroupCallMembers(chatId);
                } else {
                    qCWarning(lcCallPresenter) << "onCallStateChanged"
                                               << "Call repository not accessible";
                }
            }
            emit callEstablished(chatId, error);
            break;
        case CallState::Reconnecting:
            emit reconnectingCall(chatId, error);
            break;
        case CallState::IncomingAfterReconnect:
        case CallState::OutgoingAfterReconnect:
            // The held chat stays as it is: callInit would set the mute flag back to false in the
            // middle of a call.
            emit continueCall(chatId, error);
            break;
        case CallState::Establishing:
            // Normally the chat is held since Outgoing or Incoming. It is taken here only when
            // none is, as a second callInit would undo a mute chosen while it rang.
            if (!chat_ && !callInit(chatId)) return;
            emit establishingCall(chatId, error);
            break;
        default:
            qCWarning(lcCallPresenter) << "Call state isn't processing yet!" << newState;
            break;
    }
}

bool CallPresenter::holdsChat(const char* action, qint64 chatId) const {
    if (holds(chatId)) return true;
    qCWarning(lcCallPresenter) << action << "Chat ID not match! Current:" << heldChatId()
                               << "requested:" << chatId;
    return false;
}

void CallPresenter::requestOnHeldChat(const char* action, qint64 chatId,
                                      void (ICallRepository::*request)(qint64)) {
    // A button pressed for chat 5 after the presenter has moved on to chat 8 is logged and
    // dropped, so it can't accept or end the wrong call.
    if (!holdsChat(action, chatId)) return;
    ICallRepository* calls = callRepository();
    if (!calls) {
        qCWarning(lcCallPresenter) << action << "Call presenter make connections failed!";
        return;
    }
    (calls->*request)(chatId);
}

// Nothing changes in the presenter on accept, reject or hang-up. The new state arrives later
// through onCallStateChanged.
void CallPresenter::acceptCall(Int64 chatId) {
    requestOnHeldChat("acceptCall", chatId, &ICallRepository::requestAcceptCall);
}

void CallPresenter::rejectCall(Int64 chatId) {
    requestOnHeldChat("rejectCall", chatId, &ICallRepository::requestRejectCall);
}

void CallPresenter::hangupCall(Int64 chatId) {
    requestOnHeldChat("hangupCall", chatId, &ICallRepository::requestHangupCall);
}

void CallPresenter::toggleMute(Int64 chatId) {
    if (!holdsChat("toggleMute", chatId)) return;
    ICallRepository* calls = callRepository();
    if (!calls) {
        qCWarning(lcCallPresenter) << "toggleMute"
                                   << "Call presenter make connections failed!";
        return;
    }
    // Flipped after both checks, so the flag stays as it was when no request can be sent. It is
    // announced at once, without waiting for the repository to confirm.
    call_.muted = !call_.muted;
    calls->requestSetMicrophoneMute(heldChatId(), call_.muted);
    emit mutedChanged();
}

void CallPresenter::onChatDataLoaded(qlonglong chatId) {
    // The chat taken by callInit may have been incomplete until now, so its name and avatar are
    // announced again.
    if (!holds(chatId)) return;
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
}

void CallPresenter::onChatNameChanged(qlonglong chatId) {
    if (holds(chatId)) emit chatNameChanged();
}

void CallPresenter::onChatAvatarUrlChanged(qlonglong chatId) {
    if (holds(chatId)) emit chatAvatarUrlChanged();
}

void CallPresenter::onGroupCallStarted(qlonglong chatId) {
    if (holds(chatId)) qCDebug(lcCallPresenter) << "onGroupCallStarted" << chatId;
}

void CallPresenter::onGroupCallEnded(qlonglong chatId) {
    if (holds(chatId)) qCDebug(lcCallPresenter) << "onGroupCallEnded" << chatId;
}

void CallPresenter::onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId) {
    if (!holds(chatId)) return;
    // Newer than the answer to come, which may not name the member yet.
    rollCall_.remove(contactId);
    // A negative row means the contact has none yet. The test keeps a member who is reported
    // twice, or reported and also listed, down to one row.
    if (contactModel_->rowByContactId(contactId) < 0) contactModel_->addContact(contactId);
}

void CallPresenter::onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId) {
    if (holds(chatId)) contactModel_->removeContact(contactId);
}

// Brings the rows in line with the full member list. Say rows 1, 2 and 3 were noted, and 3 is
// reported connected while the answer is on its way, which takes 3 out of rollCall_. The answer 1,
// 4 then removes 2, keeps 1 and 3, and adds 4. Going by the rows alone would throw out 3, who
// joined after the list was made.
void CallPresenter::onGroupCallMembers(qlonglong chatId, QList<qint64> contactIds) {
    if (!holds(chatId)) return;
    for (qint64 contactId : qAsConst(rollCall_))
        if (!contactIds.contains(contactId)) contactModel_->removeContact(contactId);
    // Used up: another answer without a new roll call can add rows but not remove them.
    rollCall_.clear();
    for (qint64 contactId : contactIds)
        if (contactModel_->rowByContactId(contactId) < 0) contactModel_->addContact(contactId);
}
