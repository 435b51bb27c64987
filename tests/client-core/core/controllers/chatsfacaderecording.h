/*
 * Swaps a recording chats model and call model into a working SendingRig and turns the facade's
 * signals into text, so a test can check both what the facade asks for and what it reports. The
 * model's overrides format their arguments, and record() logs that text and decides whether the
 * base class runs as well. RecordingRig shuts down the facade and chats model that SendingRig
 * started and builds replacements on the same storage and messages model. FacadeEvents then
 * attaches to the new facade. A test builds the rig, checks ready, attaches FacadeEvents, names
 * any requests to pass on, and only then calls the facade.
 */
#pragma once

// SendingRig's chats facade rebuilt over a chats model that records the requests the facade makes
// of it. A request named in passOn reaches the real model; any other is only recorded, and the
// test answers it by emitting the model's result signal, as the model would.

#include <QSet>
#include <QStringList>

#include "chatsfacadetestsupport.h"

namespace chatsfacadetest {

// An entry is logged before the base class runs, so a request the real model makes on itself
// through one of these virtual methods would be listed after the one that caused it, and be held
// or passed on by the same rule. Requests with no override here go to the real model unlogged.
class RecordingChatsModel : public ChatsModel {
public:
    using ChatsModel::ChatsModel;

    qint64 requestOpenSingleChat(qint64 contactId) override {
        if (record(QStringLiteral("requestOpenSingleChat(%1)").arg(contactId))) {
            return ChatsModel::requestOpenSingleChat(contactId);
        }
        // With passOn empty every call ends here, returning 0 unless the test has set
        // openedChatId.
        return openedChatId;
    }
    void requestOpenSingleChatV2(
        qint64 contactId, Delegate<CoreApi::OpenSingleChatResult, qint64> delegate) override {
        // Kept whether the request is held or passed on, so the test can answer a held one through
        // it. The next request overwrites it.
        openDelegate = delegate;
        if (record(QStringLiteral("requestOpenSingleChatV2(%1)").arg(contactId))) {
            ChatsModel::requestOpenSingleChatV2(contactId, delegate);
        }
    }
    qint64 requestCreateGroupChatV4(const QList<CoreApi::ContactIdWithDescription>& members,
                                    const QString& name, const QByteArray& bigAvatar,
                                    const QByteArray& smallAvatar,
                                    const CoreApi::ChatTypeProperties& properties) override {
        // The log entry carries only the name, so the other arguments are kept in fields for
        // separate checks. They describe the latest request and are set even when it is passed on.
        createdMembers = members;
        createdBigAvatar = bigAvatar;
        createdSmallAvatar = smallAvatar;
        createdProperties = properties;
        if (record(QStringLiteral("requestCreateGroupChatV4(%1)").arg(name))) {
            return ChatsModel::requestCreateGroupChatV4(members, name, bigAvatar, smallAvatar,
                                                        properties);
        }
        return createdChatId;
    }
    void requestUpdateChatName(qint64 chatId, const QString& name) override {
        // The name goes in last because each arg() call replaces the lowest marker left in the
        // whole text: a name such as "%1" inserted earlier would itself be replaced by the next
        // value.
        if (record(QStringLiteral("requestUpdateChatName(%1,%2)").arg(chatId).arg(name))) {
            ChatsModel::requestUpdateChatName(chatId, name);
        }
    }
    void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& big,
                                   const QByteArray& small) override {
        // The id fills %1, then the two-string arg() fills %2 and %3 in one pass, so a marker
        // inside the bytes is left alone. Avatars are logged as Latin-1 text: chat 7 with the
        // bytes "big" and "small" gives "requestUpdateChatAvatarV2(7,big,small)".
        if (record(QStringLiteral("requestUpdateChatAvatarV2(%1,%2,%3)")
                       .arg(chatId)
                       .arg(QString::fromLatin1(big), QString::fromLatin1(small)))) {
            ChatsModel::requestUpdateChatAvatarV2(chatId, big, small);
        }
    }
    void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name, const QByteArray& big,
                                          const QByteArray& small) override {
        if (record(QStringLiteral("requestUpdateChatNameAndAvatarV2(%1,%2,%3,%4)")
                       .arg(chatId)
                       .arg(name, QString::fromLatin1(big), QString::fromLatin1(small)))) {
            ChatsModel::requestUpdateChatNameAndAvatarV2(chatId, name, big, small);
        }
    }
    void requestCloseChat(qint64 chatId) override {
        if (record(QStringLiteral("requestCloseChat(%1)").arg(chatId))) {
            ChatsModel::requestCloseChat(chatId);
        }
    }
    void requestDeleteChatForAll(qint64 chatId) override {
        if (record(QStringLiteral("requestDeleteChatForAll(%1)").arg(chatId))) {
            ChatsModel::requestDeleteChatForAll(chatId);
        }
    }
    void requestLeaveChat(qint64 chatId) override {
        if (record(QStringLiteral("requestLeaveChat(%1)").arg(chatId))) {
            ChatsModel::requestLeaveChat(chatId);
        }
    }
    void requestJoinTemporaryChat(qint64 chatId) override {
        if (record(QStringLiteral("requestJoinTemporaryChat(%1)").arg(chatId))) {
            ChatsModel::requestJoinTemporaryChat(chatId);
        }
    }
    void requestGetOrCreateChatByUrl(const QString& url, const QString& referrer,
                                     bool temporary) override {
        if (record(QStringLiteral("requestGetOrCreateChatByUrl(%1,%2,%3)")
                       .arg(url, referrer, flag(temporary)))) {
            ChatsModel::requestGetOrCreateChatByUrl(url, referrer, temporary);
        }
    }
    void requestJoinToChat(qint64 serverChatId, qint64 key, const QString& referrer,
                           bool temporary) override {
        // Numbers are chained first and the strings go in together at the end, so a marker inside
        // the referrer is not expanded. Server chat 5, key 9, referrer "ref" and temporary set
        // give "requestJoinToChat(5,9,ref,true)".
        if (record(QStringLiteral("requestJoinToChat(%1,%2,%3,%4)")
                       .arg(serverChatId)
                       .arg(key)
                       .arg(referrer, flag(temporary)))) {
            ChatsModel::requestJoinToChat(serverChatId, key, referrer, temporary);
        }
    }
    void requestChatByUrl(const QString& url) override {
        if (record(QStringLiteral("requestChatByUrl(%1)").arg(url))) {
            ChatsModel::requestChatByUrl(url);
        }
    }
    void requestChatJoinUrl(qint64 chatId) override {
        if (record(QStringLiteral("requestChatJoinUrl(%1)").arg(chatId))) {
            ChatsModel::requestChatJoinUrl(chatId);
        }
    }
    void requestAddMemberToChat(qint64 chatId,
                                const CoreApi::ContactIdWithDescription& member) override {
        if (record(QStringLiteral("requestAddMemberToChat(%1,%2,%3)")
                       .arg(chatId)
                       .arg(member.contactId)
                       .arg(member.description))) {
            ChatsModel::requestAddMemberToChat(chatId, member);
        }
    }
    void requestRemoveMemberFromChat(qint64 chatId, qint64 contactId) override {
        if (record(
                QStringLiteral("requestRemoveMemberFromChat(%1,%2)").arg(chatId).arg(contactId))) {
            ChatsModel::requestRemoveMemberFromChat(chatId, contactId);
        }
    }
    void requestAddMembersToChatV3(qint64 chatId,
                                   const QList<CoreApi::ContactIdWithDescription>& members,
                                   Delegate<CoreApi::UpdateChatMembersResult> delegate) override {
        // Adding and removing members share this one field, so a test that holds several such
        // requests must take each delegate before the next request replaces it.
        membersDelegate = delegate;
        // Only the number of members is logged: two members for chat 7 give
        // "requestAddMembersToChatV3(7,2)". A check on who was added needs the ids recorded too.
        if (record(QStringLiteral("requestAddMembersToChatV3(%1,%2)")
                       .arg(chatId)
                       .arg(members.size()))) {
            ChatsModel::requestAddMembersToChatV3(chatId, members, delegate);
        }
    }
    void requestRemoveMembersFromChatV2(
        qint64 chatId, const QList<qint64>& contactIds,
        Delegate<CoreApi::UpdateChatMembersResult> delegate) override {
        membersDelegate = delegate;
        if (record(QStringLiteral("requestRemoveMembersFromChatV2(%1,%2)")
                       .arg(chatId)
                       .arg(contactIds.size()))) {
            ChatsModel::requestRemoveMembersFromChatV2(chatId, contactIds, delegate);
        }
    }
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) override {
        if (record(QStringLiteral("requestSetChatAdmin(%1,%2,%3)")
                       .arg(chatId)
                       .arg(contactId)
                       .arg(flag(set)))) {
            ChatsModel::requestSetChatAdmin(chatId, contactId, set);
        }
    }

    // Every request in the order made, as "operation(arguments)".
    QStringList calls;
    // Operations handed on to the real model.
    QSet<QString> passOn;
    // What held requests return.
    qint64 openedChatId = 0;
    // Nonzero by default, unlike openedChatId, so a held creation hands the facade an id that
    // differs from 0.
    qint64 createdChatId = 4242;
    QList<CoreApi::ContactIdWithDescription> createdMembers;
    QByteArray createdBigAvatar;
    QByteArray createdSmallAvatar;
    CoreApi::ChatTypeProperties createdProperties;
    Delegate<CoreApi::OpenSingleChatResult, qint64> openDelegate;
    Delegate<CoreApi::UpdateChatMembersResult> membersDelegate;

private:
    // Returns a string because the arg() overload that takes several values at once accepts
    // strings only.
    static QString flag(bool value) { return QLatin1String(value ? "true" : "false"); }
    // Returns true when the real model should run too. The operation is the text before the first
    // '(', so "requestCloseChat(7)" is looked up as "requestCloseChat". The whole name must match,
    // case included: passing on requestOpenSingleChat still holds requestOpenSingleChatV2, and a
    // misspelled name in passOn leaves the request held without any notice.
    bool record(const QString& call) {
        calls << call;
        return passOn.contains(call.section(QLatin1Char('('), 0, 0));
    }
};

// Remembers which chats lost their call history.
class RecordingCallModel : public FakeCallModel {
public:
    // Stands in for the fake's own handling. Ids are kept in call order, and a chat cleared twice
    // appears twice.
    void deleteChatCallHistoryRecords(qint64 chatId) override { clearedChats << chatId; }
    QList<qint64> clearedChats;
};

struct RecordingRig {
    explicit RecordingRig(std::function<bool(SendingRig&)> extraChats = {})
        : rig(std::move(extraChats)) {
        // On this path chats, calls and controller stay null and ready stays false, so a test must
        // check ready before touching them.
        if (!rig.ready) {
            return;
        }
        // The facade stops before the model it works on, and both stop before their replacements
        // start, so two initialised chats models never share the storage.
        rig.controller->deinitialize();
        rig.chats->deinitialize();
        // Built on the storage SendingRig has already filled, so ids such as rig.single and
        // rig.group stay valid for the recording model.
        chats = std::make_shared<RecordingChatsModel>(
            nullptr, rig.contacts.dispatcher, rig.api, rig.messages, rig.chatsStorage,
            rig.contacts.model, rig.contacts.settings, nullptr);
        calls = std::make_shared<RecordingCallModel>();
        controller = std::make_shared<CoreApi::ChatsController>(
            nullptr, nullptr, nullptr, rig.contacts.model, rig.contacts.model, chats, rig.messages,
            rig.contacts.container.container(), calls, rig.packer, rig.restorer,
            rig.contacts.dispatcher);
        // The first facade and model go; the messages model finds the recording one.
        rig.controller = controller;
        // Both fields are replaced before initialize() runs, because SendingRig's destructor shuts
        // down whatever they hold. The recording pair is therefore deinitialised there even if the
        // next line fails.
        rig.chats = chats;
        // The models start before the facade that uses them, and the first failure skips the rest.
        ready = calls->initialize() && chats->initialize() && controller->initialize();
    }

    // Declared first, so it is destroyed last. It holds its own references to the new model and
    // facade, which keeps them alive until its destructor has shut them down.
    SendingRig rig;
    std::shared_ptr<RecordingChatsModel> chats;
    std::shared_ptr<RecordingCallModel> calls;
    std::shared_ptr<CoreApi::ChatsController> controller;
    bool ready = false;
};

// The facade's chat and member signals, in the order emitted, as "signal(arguments)".
struct FacadeEvents {
    // The connections have no receiver object, so they last as long as the facade and call back
    // through this object's address. It must stay in place and outlive any further signals. The
    // slots run directly in the emitting thread, which keeps list in emission order but leaves it
    // without locking.
    explicit FacadeEvents(CoreApi::ChatsController* facade) {
        using F = CoreApi::ChatsGeneratedInterface;
        // Keeps only the pointer to the name, which is enough for the string literals passed
        // below.
        const auto one = [this](const char* name) {
            return [this, name](qint64 chatId) { add(name, {chatId}); };
        };
        // The generic second parameter lets one slot serve signals that carry an id, a number or
        // an enum. Enums are logged by numeric value, so a result of value 0 for chat 7 under
        // "closeChat" reads "closeChat(7,0)".
        const auto two = [this](const char* name) {
            return [this, name](qint64 chatId, auto value) {
                add(name, {chatId, static_cast<qint64>(value)});
            };
        };
        QObject::connect(facade, &F::callbackOpenSingleChatResult, one("openSingleChat"));
        QObject::connect(facade, &F::callbackCreateGroupChatV3Result, two("createGroupChat"));
        QObject::connect(facade, &F::callbackSingleChatCreated, one("singleChatCreated"));
        QObject::connect(facade, &F::callbackGroupChatCreated, one("groupChatCreated"));
        QObject::connect(facade, &F::callbackUpdateChatName, one("updateChatName"));
        QObject::connect(facade, &F::callbackUpdateChatNameResult, two("updateChatNameResult"));
        QObject::connect(facade, &F::callbackUpdateChatAvatar, one("updateChatAvatar"));
        QObject::connect(facade, &F::callbackUpdateChatAvatarV2Result,
                         two("updateChatAvatarResult"));
        QObject::connect(facade, &F::callbackUpdateChatNameAndAvatar,
                         one("updateChatNameAndAvatar"));
        QObject::connect(facade, &F::callbackUpdateChatNameAndAvatarV2Result,
                         two("updateChatNameAndAvatarResult"));
        QObject::connect(facade, &F::callbackCloseChatResult, two("closeChat"));
        QObject::connect(facade, &F::callbackDeleteAndCloseChatResult, two("deleteAndCloseChat"));
        QObject::connect(facade, &F::callbackDeleteChatResult, two("deleteChat"));
        QObject::connect(facade, &F::callbackLeaveChatResult, two("leaveChat"));
        QObject::connect(facade, &F::callbackDeleteAndLeaveChatResult, two("deleteAndLeaveChat"));
        QObject::connect(facade, &F::callbackChatClosed, one("chatClosed"));
        QObject::connect(facade, &F::callbackChatClosedAndDeleted, one("chatClosedAndDeleted"));
        QObject::connect(facade, &F::callbackKickedFromChat, one("kickedFromChat"));
        QObject::connect(facade, &F::callbackChatMembersUpdated, one("chatMembersUpdated"));
        QObject::connect(facade, &F::callbackTotalUnreadMessagesCountChanged,
                         [this](int count) { add("totalUnread", {count}); });
        QObject::connect(facade, &F::callbackAddMembersToChat, one("addMembers"));
        QObject::connect(facade, &F::callbackRemoveMembersFromChat, one("removeMembers"));
        QObject::connect(facade, &F::callbackMemberLeftChat, two("memberLeft"));
        QObject::connect(facade, &F::callbackMemberJoined, two("memberJoined"));
        QObject::connect(facade, &F::callbackSetChatAdminResult, two("setChatAdminResult"));
        // Needs its own slot because it has three values: chat 7, contact 9 and a role of value 1
        // give "setChatAdmin(7,9,1)".
        QObject::connect(facade, &F::callbackSetChatAdmin,
                         [this](qint64 chatId, qint64 contactId, CoreApi::ChatMemberRole role) {
                             add("setChatAdmin", {chatId, contactId, static_cast<qint64>(role)});
                         });
        QObject::connect(facade, &F::callbackMyChatRoleChanged, two("myChatRole"));
    }
    void add(const char* name, std::initializer_list<qint64> values) {
        QStringList args;
        for (qint64 value : values) {
            args << QString::number(value);
        }
        list << QStringLiteral("%1(%2)").arg(QLatin1String(name), args.join(QLatin1Char(',')));
    }
    // Empties the list as it returns it, so each check sees only the signals emitted since the
    // previous take().
    QStringList take() {
        const QStringList taken = list;
        list.clear();
        return taken;
    }
    QStringList list;
};

}  // namespace chatsfacadetest
