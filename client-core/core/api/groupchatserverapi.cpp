/*
 * Turns group-chat calls into requests on the server connection, and the connection's numeric
 * result codes into the enums carried by its signals. Each answer is matched by an opaque number:
 * the caller's own, a fresh one mapped to a local chat id, or the id of a stored row. Invitations,
 * mutes, deletes and screenshot notices are stored before they are sent, and go again after a
 * login until the server answers. Group-info requests wait as rows too, but leave one at a time.
 * The maps behind this have no lock, so calls must come on one thread.
 */
#include "core/api/groupchatserverapi.h"

#include <QLoggingCategory>
#include <QSet>
#include <QThread>

#include "core/api/groupchatcachedrows.h"
#include "core/network/connectionhelper.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"

// The log lines of this class go through this one category, so logging rules for its name switch
// the debug output of requests and results together.
Q_LOGGING_CATEGORY(lcGroupChatApi, "c.chats.ap")

namespace {

using Storage = LocalCachedRequestsStorageInterface;

// Server codes the translations name.
constexpr quint64 kNotFound = 0x400000020000001bull;
constexpr quint64 kAccessDenied = 0x4000000100000014ull;
constexpr quint64 kInsufficientRights = 0x4000000200000029ull;
constexpr quint64 kLastAdmin = 0x400000020000002aull;
constexpr quint64 kChatUnavailable = 0x4000000200000038ull;
constexpr quint64 kCommentsUnavailable = 0x4000000200000039ull;
constexpr quint64 kChatNotFoundByUrl = 0x4000000200000037ull;

// Puts n into the low 32 bits under a fixed prefix: urlCode(5) is 0x4000002000000005. The codes
// are consecutive, which lets onCallbackWhichUrlResult() test a range and subtract urlCode(0).
// What a given n means depends on the request that was answered.
constexpr quint64 urlCode(quint32 n) {
    return 0x4000002000000000ull | n;
}

// The connection's own codes: the server never saw the request.
constexpr quint64 kConnectionCodeBit = 0x0000001000000000ull;

// Covers three of the connection's codes. kResultNotStarted is not among them, so a handler that
// cares about it has to name it. Handlers that test only kResultCancelled and kResultNotOnline,
// instead of calling this, report a timeout as UnknownError.
bool isNetworkFailure(quint64 code) {
    return code == kResultCancelled || code == kResultTimeout || code == kResultNotOnline;
}

// Knows server codes only; a connection code would come out as GroupChatInfoFailed. The three
// handlers that use it therefore return on kResultNotStarted, kResultCancelled, kResultNotOnline
// and kResultTimeout before they get here.
GroupChatServerApiInterface::GroupChatInfoResult infoResult(quint64 code) {
    if (code == 0) return GroupChatServerApiInterface::GroupChatInfoOk;
    if (code == kNotFound) return GroupChatServerApiInterface::GroupChatInfoNotFound;
    if (code == kAccessDenied) return GroupChatServerApiInterface::GroupChatInfoAccessDenied;
    return GroupChatServerApiInterface::GroupChatInfoFailed;
}

// Shared by the results for the name, the avatar, adding a member and removing one. A timeout
// falls through to UnknownError and not to NetworkError: the server may have carried the request
// out, and its answer may still follow.
CoreApi::UpdateChatResult serverResultCodeToUpdateRes(quint64 code) {
    if (code == 0) return CoreApi::UpdateChatResult::Ok;
    if (code == kInsufficientRights) return CoreApi::UpdateChatResult::InsufficientPrivileges;
    if (code == kResultNotStarted) return CoreApi::UpdateChatResult::Pending;
    if (code == kResultCancelled || code == kResultNotOnline)
        return CoreApi::UpdateChatResult::NetworkError;
    return CoreApi::UpdateChatResult::UnknownError;
}

using MemberPairs = QList<QPair<QByteArray, QByteArray>>;
// Q_ARG cannot take the comma of this type; the name is the slot's.
QArgument<MemberPairs> memberPairsArg(const MemberPairs& pairs) {
    // The argument holds a pointer to pairs, not a copy, so the list must live until
    // invokeMethod() returns. A queued call makes its own copy before that point.
    return QArgument<MemberPairs>("QList<QPair<QByteArray,QByteArray>>", pairs);
}

// Prints without padding: 0 gives 0x0 and kAccessDenied gives 0x4000000100000014, the form in
// which the constants above are written, so a logged code can be searched for here.
QString hex(quint64 code) {
    return QStringLiteral("0x") + QString::number(code, 16);
}

}  // namespace

// Keeps the dependencies and registers types, but connects nothing: the connection's signals are
// hooked up in doInitialize(), once both dependencies are ready.
GroupChatServerAPI::GroupChatServerAPI(
    std::shared_ptr<CoreThread> thread,
    std::shared_ptr<FrontendConnectionInterface> frontendConnection,
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage)
    : GroupChatServerApiInterface(true),
      frontendConnection_(std::move(frontendConnection)),
      cachedRequestsStorage_(std::move(cachedRequestsStorage)) {
    setObjectName(QStringLiteral("GroupChatServerAPI"));
    // Without a thread the object stays on the one that constructs it. Qt lets an object be pushed
    // to another thread only from the thread it lives on, which during construction is the current
    // one.
    if (thread) {
        moveToThread(thread.get());
    }
    // A queued call copies its arguments through Qt's meta-type system, which finds a type by its
    // name at run time. Each name must be spelled as the signal or slot signature spells it, with
    // or without its scope, since another spelling is another name to that lookup. A type that
    // cannot be found makes the queued delivery fail with no more than a run-time warning.
    qRegisterMetaType<CoreApi::CloseChatResult>("CoreApi::CloseChatResult");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    // Registered without a space after the comma, the same spelling memberPairsArg() passes.
    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>(
        "QList<QPair<QByteArray,QByteArray>>");
    qRegisterMetaType<Storage::CachedRequestTags>("CachedRequestTags");
    qRegisterMetaType<QList<CachedRequest>>("QList<CachedRequest>");
    qRegisterMetaType<GroupChatInfoResult>("GroupChatInfoResult");
    qRegisterMetaType<CoreApi::NewChatResult>("CoreApi::NewChatResult");
    qRegisterMetaType<CreateOrJoinNewGroupChatResult>("CreateOrJoinNewGroupChatResult");
    qRegisterMetaType<GetLinkedChatInfoByUrlResult>("GetLinkedChatInfoByUrlResult");
    qRegisterMetaType<ChatCommentsInfoParams>("ChatCommentsInfoParams");
    qRegisterMetaType<ChatInfoParams>("ChatInfoParams");
    qRegisterMetaType<CoreApi::UpdateChatResult>("CoreApi::UpdateChatResult");
    // The other signal types, so that every signal can cross threads.
    qRegisterMetaType<JoinUrlResult>("JoinUrlResult");
    qRegisterMetaType<JoinToChatResult>("JoinToChatResult");
    qRegisterMetaType<WhichUrlResult>("WhichUrlResult");
    qRegisterMetaType<CoreApi::SetAdminResult>("CoreApi::SetAdminResult");
    qRegisterMetaType<CoreApi::UpdateChatMembersResult>("CoreApi::UpdateChatMembersResult");
    qRegisterMetaType<CoreApi::LeaveChatResult>("CoreApi::LeaveChatResult");
    qRegisterMetaType<CoreApi::DeleteChatResult>("CoreApi::DeleteChatResult");
    qRegisterMetaType<CoreApi::ChatScreenshonTakenResult>("CoreApi::ChatScreenshonTakenResult");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::IVUrlInfo>("CoreApi::IVUrlInfo");
    qRegisterMetaType<GetGroupChatResultParamsV4>("GetGroupChatResultParamsV4");
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>(
        "CheckAndGetChatInfoIfChangedResultParams");
    qRegisterMetaType<ChatScreenShotInfo>("ChatScreenShotInfo");
}

GroupChatServerAPI::~GroupChatServerAPI() {
    qCCritical(lcGroupChatApi).noquote() << objectName() << "~GroupChatServerAPI";
}

// Checks both dependencies before the first connect, so a false return leaves no connection behind
// and a later attempt does not connect the handlers twice. The base class comes last and thus runs
// with all the connections in place.
bool GroupChatServerAPI::doInitialize() {
    if (!CoreComponent::dependencyReady(frontendConnection_.get()) ||
        !CoreComponent::dependencyReady(cachedRequestsStorage_.get())) {
        return false;
    }
    using F = FrontendConnectionInterface;
    using A = GroupChatServerAPI;
    F* c = frontendConnection_.get();
    // Member pointers let the compiler check each signal against its handler, unlike the requests,
    // which mostly go by slot name. With the default connection type Qt decides at each emission:
    // the handler runs directly if the signal is emitted on this object's thread and is queued to
    // that thread otherwise.
    connections_ << connect(c, &F::callbackConnectionStateChanged, this,
                            &A::onConnectionStateChanged);
    connections_ << connect(c, &F::callbackNewSingleChatResult, this,
                            &A::onCallbackNewSingleChatResult);
    // The handler and the signal it emits say V3, though the connection's signal says V4.
    connections_ << connect(c, &F::callbackNewGroupChatV4Result, this,
                            &A::onCallbackCreateGroupChatV3Result);
    connections_ << connect(c, &F::callbackCloseGroupChatResult, this,
                            &A::onCallbackCloseGroupChatResult);
    connections_ << connect(c, &F::callbackUpdateGroupChatNameResult, this,
                            &A::onCallbackUpdateGroupChatNameResult);
    connections_ << connect(c, &F::callbackUpdateGroupChatAvatarV2Result, this,
                            &A::onCallbackUpdateGroupChatAvatarV2Result);
    connections_ << connect(c, &F::callbackAddNewGroupChatUserResult, this,
                            &A::onCallbackAddNewGroupChatUserResult);
    connections_ << connect(c, &F::callbackExcludeGroupChatUserResult, this,
                            &A::onCallbackDeleteGroupChatUserResult);
    connections_ << connect(c, &F::callbackGetUserGroupChatsResult, this,
                            &A::onCallbackGetUserGroupChatsResult);
    connections_ << connect(c, &F::callbackGetGroupChatV4Result, this,
                            &A::onCallbackGetGroupChatV4Result);
    connections_ << connect(c, &F::callbackCheckAndGetChatInfoIfChangedResult, this,
                            &A::onCallbackCheckAndGetChatInfoIfChangedResult);
    connections_ << connect(c, &F::callbackGetLinkedChatInfoByUrlResult, this,
                            &A::onCallbackGetLinkedChatInfoByUrlResult);
    connections_ << connect(c, &F::callbackGetChatCommentsInfoResult, this,
                            &A::onCallbackGetChatCommentsInfoResult);
    connections_ << connect(c, &F::callbackGetGroupAvatarV2Result, this,
                            &A::onCallbackGetGroupChatAvatarV2Result);
    connections_ << connect(c, &F::callbackUnsubscribeGroupChatResult, this,
                            &A::onCallbackUnsubscribeGroupChatResult);
    connections_ << connect(c, &F::callbackAcceptGroupChatInviteResult, this,
                            &A::onCallbackAcceptGroupChatInviteResult);
    connections_ << connect(c, &F::callbackSetGroupChatMuteResult, this,
                            &A::onCallbackSetGroupChatMuteResult);
    connections_ << connect(c, &F::callbackSetGroupChatAdminResult, this,
                            &A::onCallbackSetGroupChatAdminResult);
    connections_ << connect(c, &F::callbackUpdateGroupChatMembersResult, this,
                            &A::onCallbackUpdateGroupChatMembersResult);
    connections_ << connect(c, &F::callbackGroupChatActivityStatusChanged, this,
                            &A::onCallbackGroupChatActivityStatusChanged);
    connections_ << connect(c, &F::callbackScreenshotTakenResult, this,
                            &A::onCallbackScreenshotTakenResult);
    connections_ << connect(c, &F::callbackGetShortUrlToChatResult, this,
                            &A::onCallbackJoinUrlResult);
    connections_ << connect(c, &F::callbackJoinToChatResult, this, &A::onCallbackJoinToChatResult);
    connections_ << connect(c, &F::callbackCreateOrJoinNewGroupChatResult, this,
                            &A::onCallbackGetOrCreateChatByUrlResult);
    connections_ << connect(c, &F::callbackWhichUrlResult, this, &A::onCallbackWhichUrlResult);
    connections_ << connect(c, &F::callbackDeleteGroupChatResult, this,
                            &A::onCallbackDeleteChatResult);
    connections_ << connect(c, &F::callbackDeleteChatForAllResult, this,
                            &A::onCallbackDeleteChatForAllResult);
    return GroupChatServerApiInterface::doInitialize();
}

// Queues a call to a slot of the connection found by its name. Neither the name nor the argument
// types are checked by the compiler: Qt builds a signature from the type names given in Q_ARG and
// looks for a slot that has it, so renaming a slot or changing a parameter type shows up only at
// run time. True means that the call was queued, not that anything was sent.
bool GroupChatServerAPI::invokeByName(const char* slot, QGenericArgument a0, QGenericArgument a1,
                                      QGenericArgument a2, QGenericArgument a3,
                                      QGenericArgument a4, QGenericArgument a5,
                                      QGenericArgument a6) const {
    const bool invoked = QMetaObject::invokeMethod(frontendConnection_.get(), slot,
                                                   Qt::QueuedConnection, a0, a1, a2, a3, a4, a5,
                                                   a6);
    // The request is lost here apart from the log entry. A caller that keeps state for the request
    // must look at the result, as requestGetGroupChatInfoV4() does.
    if (!invoked) {
        qCCritical(lcGroupChatApi).noquote() << objectName() << slot << "was not invoked";
    }
    return invoked;
}

// ---- Requests ---------------------------------------------------------------------------------

void GroupChatServerAPI::requestCreateGroupChatV4(
    quint64 opaque, const QString& name, const QByteArray& bigAvatar,
    const QByteArray& smallAvatar,
    const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
    qint64 chatPropertiesBits, const QString& creatorDescription) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestCreateGroupChatV4"
                                      << "opaque:" << opaque;
    // The opaque is the caller's own and comes back as a qint64 in
    // callbackCreateGroupChatV3Result. Nothing is stored, so this class does not repeat the
    // request if it fails or the program ends.
    invokeByName("sendNewGroupChatV4", Q_ARG(quint64, opaque), Q_ARG(QByteArray, name.toUtf8()),
                 Q_ARG(QByteArray, bigAvatar), Q_ARG(QByteArray, smallAvatar),
                 memberPairsArg(membersHashAndDescription),
                 Q_ARG(qint64, chatPropertiesBits),
                 Q_ARG(QByteArray, creatorDescription.toUtf8()));
}

void GroupChatServerAPI::requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& url,
                                                         const QString& referrer,
                                                         qint64 chatPropertiesBits,
                                                         bool join) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestCreateOrJoinNewGroupChat"
                                      << "opaque:" << opaque;
    // The opaque stays outside the struct: it is the key under which
    // onCallbackGetOrCreateChatByUrlResult() reports the answer, together with the group id.
    CreateOrJoinNewGroupChatData data;
    data.parentUrl = url.toUtf8();
    data.referrerUrl = referrer.toUtf8();
    data.chatPropertiesBits = chatPropertiesBits;
    data.join = join;
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendCreateOrJoinNewGroupChat,
                opaque, data);
}

// Here the local chat id itself is the opaque, with no entry in chatIdsByOpaque_.
// onCallbackNewSingleChatResult() casts it straight back, so the id in the signal is the one given
// here.
void GroupChatServerAPI::requestCreateOrJoinNewSingleChat(qint64 localChatId,
                                                          const QByteArray& otherLoginHash,
                                                          qint64 chatPropertiesBits) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestCreateOrJoinNewSingleChat"
                                      << "localChatId:" << localChatId;
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendNewSingleChat,
                quint64(localChatId), otherLoginHash, chatPropertiesBits);
}

void GroupChatServerAPI::requestGetGroupChatInfoV4(qint64 serverGroupId, qint64 opaque) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestGetGroupChatInfoV4"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << opaque;
    // A rebuild of the schedule or a second cue can ask for the same row while its answer is still
    // pending; this check drops the repeat. The key is the opaque and not the group, so two
    // requests for one group under different opaques both go out.
    if (groupInfoRequestsInFlight_.contains(quint64(opaque))) {
        return;
    }
    // Marked as in flight only if the call was queued. The mark is cleared by the answer alone, so
    // a mark set after a failed call would block this opaque for as long as the object lives.
    if (invokeByName("sendGetGroupChatV4", Q_ARG(quint64, quint64(opaque)),
                     Q_ARG(qint64, serverGroupId))) {
        groupInfoRequestsInFlight_.insert(quint64(opaque), {opaque, serverGroupId});
    }
}

void GroupChatServerAPI::requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 serverGroupId,
                                                             quint64 knownHashOfMembers,
                                                             quint64 knownHashOfSmallAvatar,
                                                             quint64 knownHashOfChatName) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestCheckAndGetChatInfoIfChanged"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << opaque;
    // Unlike the full info request, this one is neither stored nor tracked in flight: calling
    // twice sends twice. The opaque returns unchanged in the result signal, except after a
    // connection failure, when no result signal is emitted.
    invokeByName("sendCheckAndGetChatInfoIfChanged", Q_ARG(quint64, opaque),
                 Q_ARG(qint64, serverGroupId), Q_ARG(quint64, knownHashOfMembers),
                 Q_ARG(quint64, knownHashOfSmallAvatar), Q_ARG(quint64, knownHashOfChatName));
}

void GroupChatServerAPI::requestGetLinkedChatInfoByUrl(const QString& url, quint64 opaque) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestGetLinkedChatInfoByUrl"
                                      << "opaque:" << opaque;
    // The caller does not get this opaque back: callbackGetLinkedChatInfoByUrlResult is emitted
    // without it. The result of the comments request below does carry its opaque.
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendGetLinkedChatInfoByUrl,
                opaque, url.toUtf8());
}

void GroupChatServerAPI::requestGetChatCommentsInfoByUrl(const QString& url,
                                                         quint64 opaque) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestGetChatCommentsInfoByUrl"
                                      << "opaque:" << opaque;
    postMemCall(frontendConnection_.get(),
                &FrontendConnectionInterface::sendGetChatCommentsInfoByUrl, opaque, url.toUtf8());
}

void GroupChatServerAPI::requestGetGroupChatBigAvatarV2(qint64 serverGroupId,
                                                        qint64 opaque) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestGetGroupChatBigAvatarV2"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << opaque;
    // A failure of the connection ends this request silently, because
    // onCallbackGetGroupChatAvatarV2Result() emits nothing for it. A caller must not wait for a
    // signal without a limit of its own.
    invokeByName("sendGetGroupAvatarV2", Q_ARG(quint64, quint64(opaque)),
                 Q_ARG(qint64, serverGroupId));
}

void GroupChatServerAPI::requestUpdateChatName(qint64 serverGroupId, qint64 localChatId,
                                               const QString& name) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestUpdateChatName"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    // A fresh opaque goes out in place of the chat id, and the result handler turns it back with
    // takeChatId(). The avatar, single-member, admin, close and leave requests below work in the
    // same way.
    invokeByName("sendUpdateGroupName", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(const QByteArray&, name.toUtf8()));
}

void GroupChatServerAPI::requestUpdateChatAvatarV2(qint64 serverGroupId, qint64 localChatId,
                                                   const QByteArray& bigAvatar,
                                                   const QByteArray& smallAvatar) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestUpdateChatAvatarV2"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    invokeByName("sendUpdateGroupAvatarV2", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(const QByteArray&, bigAvatar),
                 Q_ARG(const QByteArray&, smallAvatar));
}

void GroupChatServerAPI::requestAddMemberToChatV2(qint64 serverGroupId, qint64 localChatId,
                                                  const QByteArray& memberHash,
                                                  const QByteArray& memberDescription) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestAddMemberToChatV2"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    // The result of this single-member form names the local chat. For several members use
    // requestAddMembersToChat(), whose result names the caller's opaque instead.
    invokeByName("sendAddNewGroupChatUserV2", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(QByteArray, memberHash),
                 Q_ARG(QByteArray, memberDescription));
}

void GroupChatServerAPI::requestAddMembersToChat(
    qint64 serverGroupId, quint64 opaque,
    const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestAddMembersToChat"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << opaque;
    // One slot serves both adding and removing, and the list that is not used goes out empty. Both
    // kinds of request are answered in onCallbackUpdateGroupChatMembersResult(), which cannot tell
    // them apart, so the caller has to know what its opaque stood for.
    invokeByName("sendUpdateGroupChatMembers", Q_ARG(quint64, opaque),
                 Q_ARG(qint64, serverGroupId),
                 memberPairsArg(membersHashAndDescription),
                 Q_ARG(QList<QByteArray>, QList<QByteArray>()));
}

void GroupChatServerAPI::requestRemoveMemberFromChat(qint64 serverGroupId, qint64 localChatId,
                                                     const QByteArray& memberHash) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestRemoveMemberFromChat"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    invokeByName("sendDeleteGroupChatUser", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(const QByteArray&, memberHash));
}

void GroupChatServerAPI::requestRemoveMembersFromChat(
    qint64 serverGroupId, quint64 opaque, const QList<QByteArray>& memberHashes) const {
    // A named list, because memberPairsArg() keeps only a pointer to it until the call has been
    // queued.
    const MemberPairs emptyPairs;
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestRemoveMembersFromChat"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << opaque;
    invokeByName("sendUpdateGroupChatMembers", Q_ARG(quint64, opaque),
                 Q_ARG(qint64, serverGroupId),
                 memberPairsArg(emptyPairs),
                 Q_ARG(QList<QByteArray>, memberHashes));
}

void GroupChatServerAPI::requestSetGroupChatAdmin(qint64 serverGroupId, qint64 localChatId,
                                                  const QByteArray& memberHash, bool set) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestSetGroupChatAdmin"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    invokeByName("sendSetGroupChatAdmin", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(const QByteArray&, memberHash),
                 Q_ARG(bool, set));
}

void GroupChatServerAPI::requestCloseGroupChat(qint64 serverGroupId, qint64 localChatId) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestCloseGroupChat"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    invokeByName("sendCloseGroupChat", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId));
}

void GroupChatServerAPI::requestLeaveGroupChat(qint64 serverGroupId, qint64 localChatId) const {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestLeaveGroupChat"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    // The answer can be LastAdminError, a case that the result of closing a chat does not have.
    invokeByName("sendUnsubscribeGroupChat", Q_ARG(quint64, chatRequestOpaque(localChatId)),
                 Q_ARG(qint64, serverGroupId));
}

// The second parameter is ignored, as the id of the stored row serves as the opaque. The row is
// written before the send for two reasons: the send needs its id, and a request that stays
// unanswered can then be read back and repeated after a later login, even in a new run of the
// program.
void GroupChatServerAPI::requestAcceptGroupChatInvite(qint64 serverGroupId, qint64) {
    const qint64 rowId = storeAcceptGroupChatInviteToCacheAndReturnId(serverGroupId);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestAcceptGroupChatInvite"
                                      << "serverGroupId:" << serverGroupId << "opaque:" << rowId;
    // Marked before the call is queued, so that a login reported in the meantime does not send the
    // same row a second time.
    sentSinceLogin_.insert(quint64(rowId));
    invokeByName("sendAcceptGroupChatInvite", Q_ARG(quint64, quint64(rowId)),
                 Q_ARG(qint64, serverGroupId));
}

void GroupChatServerAPI::requestSetGroupChatMute(qint64 serverGroupId, qint64, bool mute) {
    // Nothing here looks for an earlier row of the same group. Muting and then unmuting before an
    // answer makes two requests with two rows, and the state the group ends up in depends on the
    // order in which they are sent.
    const qint64 rowId = storeSetGroupChatMuteToCacheAndReturnId(serverGroupId, mute);
    qCDebug(lcGroupChatApi).noquote()
        << "Caching req for Mute & queue it to server " << rowId << serverGroupId
        << (mute ? "true" : "false");
    sentSinceLogin_.insert(quint64(rowId));
    invokeByName("sendSetGroupChatMute", Q_ARG(quint64, quint64(rowId)),
                 Q_ARG(qint64, serverGroupId), Q_ARG(bool, mute));
}

void GroupChatServerAPI::requestGetGroupChatsList() {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestGetGroupChatsList";
    // An opaque of 0 will do, since onCallbackGetUserGroupChatsResult() only logs it and emits the
    // list and the code without it.
    invokeByName("sendGetUserGroupChats", Q_ARG(quint64, 0));
}

void GroupChatServerAPI::sendGroupChatActivityStatus(qint64 serverGroupId,
                                                     const QList<QByteArray>& receiverHashes,
                                                     CoreApi::ChatActivity activity) const {
    // Carries no opaque and leaves no row, so nothing reports whether it arrived and nothing
    // repeats it. The activity is cut to 16 bits, the width in which
    // onCallbackGroupChatActivityStatusChanged() receives the activity of others.
    invokeByName("sendGroupActivityStatus", Q_ARG(QList<QByteArray>, receiverHashes),
                 Q_ARG(qint64, serverGroupId), Q_ARG(quint16, quint16(activity)));
}

bool GroupChatServerAPI::isLogged() {
    // Asks the connection for its client state at each call. This is another measure than the
    // LoggedInByCertificate connection state, which starts the resending of stored rows.
    return frontendConnection_->getClientState() == FrontendConnectionInterface::ClientOnline;
}

// For example, chat 7 gets opaque 1001 and the map holds 1001 with 7; when the answer to 1001
// arrives, takeChatId() returns 7. The method writes to the map although it is const, because the
// const request methods need it.
quint64 GroupChatServerAPI::chatRequestOpaque(qint64 localChatId) const {
    // The chat id itself could equal the opaque of another request still waiting (a server
    // group id, a stored row id), and the connection would refuse this one unsent.
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    chatIdsByOpaque_.insert(opaque, localChatId);
    return opaque;
}

// The counterpart of chatRequestOpaque(). An opaque without an entry is returned as it is, so an
// unknown 1001 is reported as chat 1001: the result signal is still emitted, with a number that
// need not be a chat id.
qint64 GroupChatServerAPI::takeChatId(quint64 opaque, quint64 code) {
    const auto it = chatIdsByOpaque_.find(opaque);
    if (it == chatIdsByOpaque_.end()) {
        return qint64(opaque);
    }
    const qint64 localChatId = *it;
    // The server's answer may still follow a timeout.
    if (code != kResultTimeout) {
        // After a timeout the entry stays, so a late answer to 1001 still finds chat 7, and the
        // chat gets a second result. Other codes drop the entry, which keeps the map from growing
        // with each answered request.
        chatIdsByOpaque_.erase(it);
    }
    return localChatId;
}

quint64 GroupChatServerAPI::getUniqueOpaque() {
    // For callers that pass an opaque of their own. It comes from the same source as the opaques
    // of chatRequestOpaque(), so numbers taken here do not collide with those.
    return frontendConnection_->getUniqueOpaque();
}

void GroupChatServerAPI::requestJoinUrl(quint64 opaque, qint64 serverChatId) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestJoinUrl"
                                      << "chatId:" << serverChatId << "opaque:" << opaque;
    // The result signal carries the server chat id and not this opaque, so two requests for one
    // chat cannot be told apart by their results.
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendGetShortUrlToChat,
                opaque, serverChatId);
}

void GroupChatServerAPI::requestJoinToChat(quint64 opaque, qint64 serverChatId, qint64 key,
                                           const QString& referrer, bool temporary) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestJoinToChat"
                                      << "chatId:" << serverChatId << "opaque:" << opaque;
    // The connection answers with the opaque and a code but no chat id. The caller must remember
    // which chat the opaque belongs to if it needs to know.
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendJoinToChat, opaque,
                serverChatId, key, referrer.toUtf8(), temporary);
}

void GroupChatServerAPI::requestGetModifiedChatsInfoV3(const QDateTime& since) {
    // The opaque is not kept, so nothing in this class ties an answer to this call or repeats it.
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::getModifiedChatsInfoV4,
                frontendConnection_->getUniqueOpaque(), since);
}

void GroupChatServerAPI::requestWhichUrl(quint64 opaque, const QByteArray& url) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestWhichUrl" << "opaque:" << opaque;
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendWhichUrl, opaque, url,
                QByteArray());
}

// ---- Stored requests --------------------------------------------------------------------------

qint64 GroupChatServerAPI::storeAcceptGroupChatInviteToCacheAndReturnId(qint64 serverGroupId) {
    // The returned row id has three uses: it is the opaque of the request, the key in
    // sentSinceLogin_, and the id by which the result handler removes the row.
    return cachedRequestsStorage_->addNewRequest(Storage::AcceptGroupChatInvitation,
                                                 groupchatrows::groupIdRow(serverGroupId));
}

qint64 GroupChatServerAPI::storeSetGroupChatMuteToCacheAndReturnId(qint64 serverGroupId,
                                                                   bool mute) {
    return cachedRequestsStorage_->addNewRequest(Storage::MuteGroupChat,
                                                 groupchatrows::muteRow(serverGroupId, mute));
}

// Returns the row ids in the order of the given groups. A group that already has a row gets
// another one; updateSheduledGroupChatsInfoRequests() weeds out the repeats later.
QList<qint64> GroupChatServerAPI::storeGetGroupInfoToCacheAndReturnId(
    const QList<qint64>& serverGroupIds) {
    QList<qint64> ids;
    // One transaction around all the inserts, so a long list of groups does not cost a commit for
    // each row.
    cachedRequestsStorage_->beginTransaction();
    for (const qint64 groupId : serverGroupIds) {
        ids << cachedRequestsStorage_->addNewRequest(Storage::GetGroupChatInfo,
                                                     groupchatrows::groupIdRow(groupId));
    }
    cachedRequestsStorage_->commitTransaction();
    return ids;
}

// Reads the rows of one tag from whichever thread the caller is on, and waits for them. An empty
// list means either that there are no rows or that the call could not be made; only the log tells
// the two apart.
QList<CachedRequest> GroupChatServerAPI::loadRows(Tag tag) {
    Storage* storage = cachedRequestsStorage_.get();
    // On the storage's own thread the call must be direct: a blocking queued call would wait for
    // an event that this same thread has to process, and so wait forever. From another thread the
    // wait ends once the storage's event loop has run the slot.
    if (QThread::currentThread() == storage->thread()) {
        return storage->getRequestsByTag(tag);
    }
    QList<CachedRequest> rows;
    // The slot's own type name: a name that differs makes Qt refuse the call.
    const bool invoked = QMetaObject::invokeMethod(
        storage, "getRequestsByTag", Qt::BlockingQueuedConnection,
        Q_RETURN_ARG(QList<CachedRequest>, rows),
        Q_ARG(LocalCachedRequestsStorageInterface::CachedRequestTags, tag));
    if (!invoked) {
        qCCritical(lcGroupChatApi).noquote() << objectName() << "getRequestsByTag was not invoked";
    }
    return rows;
}

// Each pair is the row id first, then the server group id. Both are qint64, so the compiler does
// not notice if they are swapped. A row that cannot be read is still listed, with group id 0.
QList<QPair<qint64, qint64>> GroupChatServerAPI::loadAcceptGroupChatInviteQueueFromCache() {
    QList<QPair<qint64, qint64>> queue;
    for (const CachedRequest& row : loadRows(Storage::AcceptGroupChatInvitation)) {
        queue.append({row.id, groupchatrows::readGroupIdRow(row.request)});
    }
    return queue;
}

QList<QPair<qint64, qint64>> GroupChatServerAPI::loadGetGroupInfoQueueFromCache() {
    QList<QPair<qint64, qint64>> queue;
    for (const CachedRequest& row : loadRows(Storage::GetGroupChatInfo)) {
        queue.append({row.id, groupchatrows::readGroupIdRow(row.request)});
    }
    return queue;
}

// Hands out the raw rows, because a pair has no room for the mute flag; onConnectionStateChanged()
// unpacks them with readMuteRow().
QList<CachedRequest> GroupChatServerAPI::loadSetGroupChatMuteQueueFromCache() {
    return loadRows(Storage::MuteGroupChat);
}

void GroupChatServerAPI::scheduleGroupChatInfoRequests(const QList<qint64>& serverGroupIds) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "scheduleGroupChatInfoRequests"
                                      << serverGroupIds;
    // The returned ids are not needed, because the rebuild below reads the rows back from storage
    // together with those left from earlier calls.
    storeGetGroupInfoToCacheAndReturnId(serverGroupIds);
    // Once groups have been scheduled this way, later logins no longer ask for the whole group
    // list.
    requestGroupListOnline_ = false;
    updateSheduledGroupChatsInfoRequests();
}

// Rebuilds the in-memory schedule from the stored rows, leaving one entry for each group. With
// rows 11 and 12 for group 5 and row 13 for group 8, it keeps 11 and 13 and deletes 12 from
// storage. It sends nothing itself; the signal at the end tells listeners that
// sendPendingGroupChatInfoRequests() can be called.
void GroupChatServerAPI::updateSheduledGroupChatsInfoRequests() {
    // groupInfoRequestsInFlight_ is left alone on purpose of its check: a row still waiting for
    // its answer returns to the schedule but is not sent a second time.
    scheduledGroupInfoRequests_.clear();
    const QList<QPair<qint64, qint64>> rows = loadGetGroupInfoQueueFromCache();
    qCDebug(lcGroupChatApi).noquote() << objectName() << "in_db:" << rows.size();
    QSet<qint64> seen;
    for (const auto& row : rows) {
        if (seen.contains(row.second)) {
            // The oldest row of a group stands for it.
            cachedRequestsStorage_->removeRequestById(row.first);
            continue;
        }
        seen.insert(row.second);
        scheduledGroupInfoRequests_.insert(quint64(row.first), row);
    }
    // Emitted even if no row was found, so a listener also learns of an empty schedule.
    emit callbackGroupsScheduled();
}

// Sends at most one info request per call. The caller passes the chats it already has, and
// scheduled groups among them are dropped without asking the server.
void GroupChatServerAPI::sendPendingGroupChatInfoRequests(
    const QList<qint64>& knownServerChatIds) {
    const QSet<qint64> known(knownServerChatIds.begin(), knownServerChatIds.end());
    qCDebug(lcGroupChatApi).noquote() << objectName() << "sendPendingGroupChatInfoRequests"
                                      << scheduledGroupInfoRequests_.values();
    for (auto it = scheduledGroupInfoRequests_.begin(); it != scheduledGroupInfoRequests_.end();) {
        // The row has to go along with the entry, or the next rebuild would bring the group back.
        if (known.contains(it->second)) {
            cachedRequestsStorage_->removeRequestById(it->first);
            it = scheduledGroupInfoRequests_.erase(it);
            continue;
        }
        // The pair holds the row id and then the group id, while the method takes the group first
        // and the opaque second, hence the reversed order. With the row id as the opaque, the
        // handler can find the row when the answer comes.
        requestGetGroupChatInfoV4(it->second, it->first);
        // The remaining groups wait for another call, for which callbackGroupsScheduled is the cue
        // after an answer or a timeout. If the entry reached here is still in flight, the call
        // sends nothing.
        return;
    }
}

void GroupChatServerAPI::removeGroupchatInfoRequestByCachedId(qint64 cachedId) {
    // Removes the stored row only. The entry in scheduledGroupInfoRequests_ stays until the next
    // rebuild, or until the group is passed to sendPendingGroupChatInfoRequests() as known.
    cachedRequestsStorage_->removeRequestById(cachedId);
}

void GroupChatServerAPI::sendChatScreenshotTaken(const ChatScreenShotInfo& info) {
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        Storage::ReportScreenshot, groupchatrows::screenshotRow(info));
    qCDebug(lcGroupChatApi).noquote() << objectName() << "sendChatScreenshotTaken"
                                      << "localChatId:" << info.localChatId
                                      << "serverGroupId:" << info.serverGroupId
                                      << "opaque:" << rowId;
    // The answer brings back just the opaque. This entry supplies the local chat id for the result
    // signal, and without it onCallbackScreenshotTakenResult() treats the answer as unknown.
    pendingScreenshotNotices_.insert(rowId, info);
    sentSinceLogin_.insert(quint64(rowId));
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendScreenshotTaken,
                quint64(rowId), info.serverGroupId, info.loginHash);
}

void GroupChatServerAPI::requestDeleteChat(qint64 serverGroupId, qint64 localChatId) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestDeleteChat"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    storeAndSendDelete(Storage::DeleteChat, serverGroupId, localChatId);
}

void GroupChatServerAPI::requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "requestDeleteChatForAll"
                                      << "serverGroupId:" << serverGroupId
                                      << "localChatId:" << localChatId;
    storeAndSendDelete(Storage::DeleteChatForAll, serverGroupId, localChatId);
}

void GroupChatServerAPI::storeAndSendDelete(Tag tag, qint64 serverGroupId, qint64 localChatId) {
    // Stored before it is sent, so the wish to delete outlives a lost connection or a restart. The
    // tag records which of the two deletes it was, as the row's bytes have the same layout for
    // both.
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        tag, groupchatrows::deleteRow(serverGroupId, localChatId));
    // The chat id is kept as unsigned and cast back in handleDeleteResult(); the bits do not
    // change, so even an id of -5 comes back as -5.
    pendingDeleteRequests_.insert(quint64(rowId), quint64(localChatId));
    sendDelete(tag, rowId, serverGroupId);
}

// Tests and sets the mark in one step: true for the first call with a row since the marks were
// last cleared, false for a repeat. A caller that gets true has to send the row, because it will
// be skipped until the mark is removed by an answer or a change of the connection state.
bool GroupChatServerAPI::markSentSinceLogin(qint64 rowId) {
    if (sentSinceLogin_.contains(quint64(rowId))) {
        return false;
    }
    sentSinceLogin_.insert(quint64(rowId));
    return true;
}

// Used for new deletes and for those read back from storage, so the check against sending twice
// sits here and not in the callers.
void GroupChatServerAPI::sendDelete(Tag tag, qint64 rowId, qint64 serverGroupId) {
    if (!markSentSinceLogin(rowId)) {
        return;
    }
    // The two slots take the same arguments, so the tag only has to choose between them. Every tag
    // other than DeleteChat means deleting for all.
    postMemCall(frontendConnection_.get(),
                tag == Storage::DeleteChat ? &FrontendConnectionInterface::sendDeleteGroupChat
                                           : &FrontendConnectionInterface::sendDeleteChatForAll,
                quint64(rowId), serverGroupId);
}

void GroupChatServerAPI::sendScheduledScreenshotRequests() {
    for (const CachedRequest& row : cachedRequestsStorage_->getRequestsByTag(
             Storage::ReportScreenshot)) {
        // A notice already sent in this session keeps its entry in pendingScreenshotNotices_ and
        // waits for its answer.
        if (!markSentSinceLogin(row.id)) {
            continue;
        }
        ChatScreenShotInfo info;
        groupchatrows::readScreenshotRow(row.request, info);
        // After a restart the map is empty. Without this entry the handler would log the answer as
        // invalid and return before removing the row, and the notice would be sent again at each
        // login.
        pendingScreenshotNotices_.insert(row.id, info);
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendScreenshotTaken,
                    quint64(row.id), info.serverGroupId, info.loginHash);
    }
}

void GroupChatServerAPI::sendScheduledDeleteGroupChatRequests() {
    sendScheduledDeletes(Storage::DeleteChat);
}

void GroupChatServerAPI::sendScheduledDeleteChatForAllRequests() {
    sendScheduledDeletes(Storage::DeleteChatForAll);
}

// Refills pendingDeleteRequests_ even for rows that sendDelete() then skips as already sent; for
// those it writes the same chat id under the same key.
void GroupChatServerAPI::sendScheduledDeletes(Tag tag) {
    for (const CachedRequest& row : cachedRequestsStorage_->getRequestsByTag(tag)) {
        qint64 serverGroupId = 0;
        qint64 localChatId = 0;
        groupchatrows::readDeleteRow(row.request, serverGroupId, localChatId);
        // The result names the chat the row was made for, also after a restart.
        pendingDeleteRequests_.insert(quint64(row.id), quint64(localChatId));
        sendDelete(tag, row.id, serverGroupId);
    }
}

// Repeats what is stored once the connection reports LoggedInByCertificate, and forgets the marks
// on any other state. If that login state is reported twice in a row, the second pass finds the
// rows marked and does not send them again.
void GroupChatServerAPI::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    if (state != FrontendConnectionInterface::LoggedInByCertificate) {
        // What the last session did not answer goes again at the next login.
        sentSinceLogin_.clear();
        return;
    }
    // The stored row id is again the opaque, so an answer to a repeated request is handled just
    // like an answer to the first one.
    for (const auto& row : loadAcceptGroupChatInviteQueueFromCache()) {
        if (!markSentSinceLogin(row.first)) {
            continue;
        }
        invokeByName("sendAcceptGroupChatInvite", Q_ARG(quint64, quint64(row.first)),
                     Q_ARG(qint64, row.second));
    }
    for (const CachedRequest& row : loadSetGroupChatMuteQueueFromCache()) {
        if (!markSentSinceLogin(row.id)) {
            continue;
        }
        qint64 serverGroupId = 0;
        bool mute = false;
        // The result is not checked: a damaged row goes out as group 0 with mute off. It does not
        // come back forever, since an answer from the server removes the row whatever the code.
        groupchatrows::readMuteRow(row.request, serverGroupId, mute);
        qCDebug(lcGroupChatApi).noquote()
            << "GroupChatAPI::onCallbackLoginOK. extracted cached req for Mute & queue it to "
               "server "
            << row.id << serverGroupId << (mute ? "true" : "false");
        invokeByName("sendSetGroupChatMute", Q_ARG(quint64, quint64(row.id)),
                     Q_ARG(qint64, serverGroupId), Q_ARG(bool, mute));
    }
    sendScheduledScreenshotRequests();
    // Unlike the other stored requests, group-info requests are not sent from here. This only
    // rebuilds the schedule and signals it; sending needs the list of known chats, which the
    // caller of sendPendingGroupChatInfoRequests() supplies.
    updateSheduledGroupChatsInfoRequests();
    // Stays in force at each login until scheduleGroupChatInfoRequests() has clear it by storing
    // the groups to ask for.
    if (requestGroupListOnline_) {
        requestGetGroupChatsList();
    }
    sendScheduledDeleteGroupChatRequests();
    sendScheduledDeleteChatForAllRequests();
}

// ---- Results ----------------------------------------------------------------------------------

void GroupChatServerAPI::onCallbackNewSingleChatResult(quint64 opaque, quint64 code,
                                                       qint64 chatId, qint64 messageHorizon,
                                                       QByteArray serviceMessageHorizon) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackNewSingleChatResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chatId:" << chatId;
    // Starts from the failure value, as the other result handlers do, so a code without a branch
    // of its own cannot be reported as success.
    CoreApi::NewChatResult value = CoreApi::NewChatResult::UnknownError;
    if (code == 0) {
        value = CoreApi::NewChatResult::Ok;
    } else if (isNetworkFailure(code)) {
        value = CoreApi::NewChatResult::NetworkError;
    }
    // The opaque is the local chat id that requestCreateOrJoinNewSingleChat() sent; chatId is the
    // one the connection reports for the chat.
    emit callbackNewSingleChatResult(qint64(opaque), chatId, value, messageHorizon,
                                     serviceMessageHorizon);
}

void GroupChatServerAPI::onCallbackCreateGroupChatV3Result(quint64 opaque, quint64 code,
                                                           qint64 groupId) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackCreateGroupChatV3Result"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chatId:" << groupId;
    // A timeout stays UnknownError here, while the single-chat result above reports it as
    // NetworkError. The group may exist on the server even though no answer came in time.
    CoreApi::NewChatResult value = CoreApi::NewChatResult::UnknownError;
    if (code == 0) {
        value = CoreApi::NewChatResult::Ok;
    } else if (code == kResultCancelled || code == kResultNotOnline) {
        value = CoreApi::NewChatResult::NetworkError;
    }
    emit callbackCreateGroupChatV3Result(qint64(opaque), groupId, value);
}

void GroupChatServerAPI::onCallbackCloseGroupChatResult(quint64 opaque, qint64 signedCode) {
    // The cast keeps all the bits, so the code can be compared with the unsigned constants. The
    // other handlers that take a signed code do the same.
    const quint64 code = quint64(signedCode);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackCloseGroupChatResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    CoreApi::CloseChatResult value = CoreApi::CloseChatResult::UnknownError;
    if (code == 0) {
        value = CoreApi::CloseChatResult::Ok;
    } else if (code == kInsufficientRights) {
        value = CoreApi::CloseChatResult::InsufficientPrivileges;
    } else if (code == kResultCancelled || code == kResultNotOnline) {
        value = CoreApi::CloseChatResult::NetworkError;
    }
    // takeChatId() also drops the map entry, so it must be called once for each result: a second
    // call would find nothing and return the opaque itself.
    emit callbackCloseGroupChatResult(takeChatId(opaque, code), value);
}

void GroupChatServerAPI::onCallbackUpdateGroupChatNameResult(quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackUpdateGroupChatNameResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // Both arguments depend on the code. kResultCancelled gives NetworkError and drops the entry
    // of the chat, whereas kResultTimeout gives UnknownError and keeps it for a late answer. The
    // three handlers that follow behave alike.
    emit callbackUpdateGroupChatNameResult(takeChatId(opaque, code),
                                           serverResultCodeToUpdateRes(code));
}

void GroupChatServerAPI::onCallbackUpdateGroupChatAvatarV2Result(quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackUpdateGroupChatAvatarV2Result"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    emit callbackUpdateGroupChatAvatarV2Result(takeChatId(opaque, code),
                                               serverResultCodeToUpdateRes(code));
}

void GroupChatServerAPI::onCallbackAddNewGroupChatUserResult(quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackAddNewGroupChatUserResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    emit callbackAddNewGroupChatUserResult(takeChatId(opaque, code),
                                           serverResultCodeToUpdateRes(code));
}

void GroupChatServerAPI::onCallbackDeleteGroupChatUserResult(quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackDeleteGroupChatUserResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    emit callbackDeleteGroupChatUserResult(takeChatId(opaque, code),
                                           serverResultCodeToUpdateRes(code));
}

void GroupChatServerAPI::onCallbackGetUserGroupChatsResult(quint64 opaque, quint64 code,
                                                           QList<quint64> chatIds) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetUserGroupChatsResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chats:" << chatIds;
    // The code is passed on untranslated, so the receiver has to deal with connection codes as
    // well as server codes. An empty list alone does not say whether the request succeeded.
    emit callbackGetUserGroupChatsResult(chatIds, code);
}

// Three outcomes: without a connection the handler goes quiet until the next login, after a
// timeout it moves on to the next group, and after an answer from the server it reports the result
// and gives the cue for more.
void GroupChatServerAPI::onCallbackGetGroupChatV4Result(quint64 opaque, quint64 code,
                                                        qint64 groupId,
                                                        GetGroupChatResultParamsV4 params) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetGroupChatV4Result"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // No signal is emitted, because asking for the next group would fail in the same way. The row
    // and the schedule entry both remain, and the next login rebuilds the schedule.
    if (code == kResultNotStarted || code == kResultCancelled || code == kResultNotOnline) {
        // Unanswered: free the request so that the next rebuild can send it again.
        groupInfoRequestsInFlight_.remove(opaque);
        return;
    }
    if (code == kResultTimeout) {
        // Its row stays for the next session; meanwhile the others go first.
        groupInfoRequestsInFlight_.remove(opaque);
        // With the entry gone, sendPendingGroupChatInfoRequests() reaches another group instead of
        // choosing this one again. The row in storage is untouched and returns with the next
        // rebuild.
        scheduledGroupInfoRequests_.remove(opaque);
        emit callbackGroupsScheduled();
        return;
    }
    // Info can also be requested under an opaque that is not a row id. Looking it up in storage
    // tells the two kinds apart.
    const bool stored = cachedRequestsStorage_->isRequestExist(qint64(opaque));
    // Cleared before the signals below, because a slot that runs directly may request the same
    // opaque again and would otherwise be turned away as in flight.
    groupInfoRequestsInFlight_.remove(opaque);
    if (stored) {
        qCDebug(lcGroupChatApi).noquote() << "request:" << "true" << "opaque:" << opaque;
    }
    // The second value is the row id to pass to removeGroupchatInfoRequestByCachedId(), or 0 if
    // the opaque belongs to no stored row. The handler does not delete the row itself, so it lasts
    // until the receiver has dealt with the info.
    emit callbackGetGroupChatInfoV4Result(infoResult(code), stored ? qint64(opaque) : 0, groupId,
                                          params);
    // Comes after the result, so that a directly connected receiver has handled this group before
    // it is asked to send the next request.
    emit callbackGroupsScheduled();
}

void GroupChatServerAPI::onCallbackCheckAndGetChatInfoIfChangedResult(
    quint64 opaque, quint64 code, uchar fieldPresence,
    CheckAndGetChatInfoIfChangedResultParams params) {
    qCDebug(lcGroupChatApi).noquote() << objectName()
                                      << "onCallbackCheckAndGetChatInfoIfChangedResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // Dropped without a signal, and there is no row to repeat it from. Whoever asked has to ask
    // again after reconnecting.
    if (code == kResultNotStarted || code == kResultCancelled || code == kResultNotOnline) {
        return;
    }
    if (code == kResultTimeout) {
        // Gives no result for this opaque, only the cue to go on with scheduled groups.
        emit callbackGroupsScheduled();
        return;
    }
    emit callbackCheckAndGetChatInfoIfChangedResult(infoResult(code), opaque, fieldPresence,
                                                    params);
}

void GroupChatServerAPI::onCallbackGetLinkedChatInfoByUrlResult(quint64 opaque, quint64 code,
                                                                qint64 groupId,
                                                                ChatInfoParams params) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetLinkedChatInfoByUrlResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chatId:" << groupId;
    // kChatUnavailable and a failing network share LinkedChatInfoUnavailable, so the receiver
    // cannot tell the two apart. Two codes, kChatNotFoundByUrl and urlCode(5), mean that the chat
    // was not found.
    GetLinkedChatInfoByUrlResult value = LinkedChatInfoFailed;
    if (code == 0) {
        value = LinkedChatInfoOk;
    } else if (code == kAccessDenied) {
        value = LinkedChatInfoAccessDenied;
    } else if (code == urlCode(1)) {
        value = LinkedChatInfoBadUrl;
    } else if (code == kChatUnavailable || isNetworkFailure(code)) {
        value = LinkedChatInfoUnavailable;
    } else if (code == kChatNotFoundByUrl || code == urlCode(5)) {
        value = LinkedChatInfoNotFound;
    }
    emit callbackGetLinkedChatInfoByUrlResult(value, groupId, params);
}

void GroupChatServerAPI::onCallbackGetChatCommentsInfoResult(quint64 opaque, quint64 code,
                                                             qint64 groupId,
                                                             ChatCommentsInfoParams params) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetChatCommentsInfoResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "nComents:" << params.commentsCount
                                      << "lastCommentsVCards.count"
                                      << params.lastCommentsVCards.count();
    // Uses the same enum as the linked-chat result but another set of codes: LinkedChatInfoBadUrl
    // stands for kCommentsUnavailable here, and the urlCode() values as well as kChatUnavailable
    // end as LinkedChatInfoFailed.
    GetLinkedChatInfoByUrlResult value = LinkedChatInfoFailed;
    if (code == 0) {
        value = LinkedChatInfoOk;
    } else if (code == kAccessDenied) {
        value = LinkedChatInfoAccessDenied;
    } else if (code == kCommentsUnavailable) {
        value = LinkedChatInfoBadUrl;
    } else if (isNetworkFailure(code)) {
        value = LinkedChatInfoUnavailable;
    } else if (code == kChatNotFoundByUrl) {
        value = LinkedChatInfoNotFound;
    }
    emit callbackGetChatCommentsInfoByUrlResult(value, opaque, groupId, params);
}

void GroupChatServerAPI::onCallbackGetGroupChatAvatarV2Result(quint64 opaque, quint64 code,
                                                              qint64 groupId, QByteArray avatar) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetGroupChatAvatarV2Result"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "Big Avatar size:" << avatar.size();
    // The connection's failures are swallowed, so the signal reports only what the server
    // answered. An avatar can be empty in that signal if the result is not Ok, so receivers should
    // go by the result first.
    if (code == kResultNotStarted || isNetworkFailure(code)) {
        return;
    }
    emit callbackGetGroupBigAvatarV2Result(infoResult(code), qint64(opaque), groupId, avatar);
}

void GroupChatServerAPI::onCallbackUnsubscribeGroupChatResult(quint64 opaque, qint64 signedCode) {
    const quint64 code = quint64(signedCode);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackUnsubscribeGroupChatResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // kLastAdmin has its own value, which lets the receiver explain that refusal. A timeout
    // remains UnknownError, and takeChatId() then keeps the chat's entry for a late answer.
    CoreApi::LeaveChatResult value = CoreApi::LeaveChatResult::UnknownError;
    if (code == 0) {
        value = CoreApi::LeaveChatResult::Ok;
    } else if (code == kLastAdmin) {
        value = CoreApi::LeaveChatResult::LastAdminError;
    } else if (code == kResultCancelled || code == kResultNotOnline) {
        value = CoreApi::LeaveChatResult::NetworkError;
    }
    emit callbackLeaveGroupChatResult(takeChatId(opaque, code), value);
}

void GroupChatServerAPI::onCallbackAcceptGroupChatInviteResult(quint64 opaque, qint64 signedCode,
                                                               qint64 serverGroupId) {
    const quint64 code = quint64(signedCode);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackAcceptGroupChatInviteResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "serverGroupId:" << serverGroupId;
    // Unmarked for every code: if the row survives the check below, the next login finds it free
    // to be sent again.
    sentSinceLogin_.remove(opaque);
    // Only the connection's own codes carry this bit. A refusal such as 0x4000000200000029 does
    // not have it, nor does 0, so both success and refusal go on to delete the row, while a lost
    // connection keeps it.
    if (code & kConnectionCodeBit) {
        return;
    }
    cachedRequestsStorage_->removeRequestById(qint64(opaque));
}

void GroupChatServerAPI::onCallbackSetGroupChatMuteResult(quint64 opaque, qint64 signedCode) {
    const quint64 code = quint64(signedCode);
    // Same rule as for invitations: the mark goes in any case, the row only after the server has
    // answered. No signal tells the outcome, so a refused mute is visible in the log alone.
    sentSinceLogin_.remove(opaque);
    if (code & kConnectionCodeBit) {
        return;
    }
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackSetGroupChatMuteResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    cachedRequestsStorage_->removeRequestById(qint64(opaque));
}

void GroupChatServerAPI::onCallbackSetGroupChatAdminResult(quint64 opaque, qint64 signedCode) {
    const quint64 code = quint64(signedCode);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackSetGroupChatAdminResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // Both granting and withdrawing the role end here, and the signal does not say which it was. A
    // timeout counts as UnknownError.
    CoreApi::SetAdminResult value = CoreApi::SetAdminResult::UnknownError;
    if (code == 0) {
        value = CoreApi::SetAdminResult::Ok;
    } else if (code == kInsufficientRights) {
        value = CoreApi::SetAdminResult::InsufficientPrivileges;
    } else if (code == kResultCancelled || code == kResultNotOnline) {
        value = CoreApi::SetAdminResult::NetworkError;
    }
    emit callbackSetGroupChatAdminResult(takeChatId(opaque, code), value);
}

void GroupChatServerAPI::onCallbackUpdateGroupChatMembersResult(quint64 opaque,
                                                                qint64 signedCode) {
    const quint64 code = quint64(signedCode);
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackUpdateGroupChatMembersResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // Here a timeout is a NetworkError, unlike in the admin result above. The opaque is passed on
    // as it came, since the batch requests use the caller's own and have no entry in
    // chatIdsByOpaque_.
    CoreApi::UpdateChatMembersResult value = CoreApi::UpdateChatMembersResult::UnknownError;
    if (code == 0) {
        value = CoreApi::UpdateChatMembersResult::Ok;
    } else if (code == kInsufficientRights) {
        value = CoreApi::UpdateChatMembersResult::InsufficientPrivileges;
    } else if (isNetworkFailure(code)) {
        value = CoreApi::UpdateChatMembersResult::NetworkError;
    }
    emit callbackUpdateGroupChatMembersResult(opaque, value);
}

void GroupChatServerAPI::onCallbackGroupChatActivityStatusChanged(QByteArray loginHash,
                                                                  qint64 serverGroupId,
                                                                  quint16 status) {
    // Not an answer to a request but news from other members, so there is no opaque. The number is
    // cast without a range check, and a receiver may meet a value that the enum does not name.
    emit callbackGroupChatActivityStatusNotify(serverGroupId, loginHash,
                                               CoreApi::ChatActivity(status));
}

void GroupChatServerAPI::onCallbackScreenshotTakenResult(quint64 opaque, quint64 code) {
    sentSinceLogin_.remove(opaque);
    const auto it = pendingScreenshotNotices_.find(qint64(opaque));
    // Happens for an opaque that was not sent by this class or whose notice has already been
    // answered. The stored row is not touched on this path.
    if (it == pendingScreenshotNotices_.end()) {
        qCCritical(lcGroupChatApi).noquote()
            << "invalid opaqueData rcvd: " << opaque << " result: " << hex(code);
        return;
    }
    // A copy, because erasing the entry ends the life of what the iterator points to and the chat
    // id is needed below.
    const ChatScreenShotInfo info = *it;
    // Erased even if the row is kept after a connection failure. sendScheduledScreenshotRequests()
    // makes the entry anew from the row at the next login.
    pendingScreenshotNotices_.erase(it);
    CoreApi::ChatScreenshonTakenResult value = CoreApi::ChatScreenshonTakenResult::RejectedByServer;
    if (code == 0) {
        value = CoreApi::ChatScreenshonTakenResult::Ok;
    } else if (isNetworkFailure(code)) {
        value = CoreApi::ChatScreenshonTakenResult::NetworkError;
    }
    // A refusal by the server would be refused again: only an unanswered notice is kept.
    if (!isConnectionResult(code)) {
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
    }
    emit callbackChatScreenshotTakenResult(info.localChatId, value);
}

void GroupChatServerAPI::onCallbackJoinUrlResult(quint64 opaque, quint64 code,
                                                 qint64 chatServerId, QByteArray url) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackJoinUrlResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chatId:" << chatServerId;
    // This enum keeps urlCode(1), urlCode(4) and urlCode(5) apart; the codes between them end as
    // JoinUrlFailed.
    JoinUrlResult value = JoinUrlFailed;
    if (code == 0) {
        value = JoinUrlOk;
    } else if (code == urlCode(1)) {
        value = JoinUrlBadChat;
    } else if (code == urlCode(4)) {
        value = JoinUrlNotAllowed;
    } else if (code == urlCode(5)) {
        value = JoinUrlNotFound;
    } else if (isNetworkFailure(code)) {
        value = JoinUrlNetworkError;
    }
    // The URL is handed on only with success, so a receiver can rely on an empty string in every
    // other case, whatever bytes came with the failure.
    emit callbackJoinUrlResult(chatServerId, value, code == 0 ? QString::fromUtf8(url) : QString());
}

void GroupChatServerAPI::onCallbackJoinToChatResult(quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackJoinToChatResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    // urlCode(1) means a bad key in this answer, while the handlers for links read the same number
    // as a bad URL. The code has to be interpreted by the request it answers.
    JoinToChatResult value = JoinToChatFailed;
    if (code == 0) {
        value = JoinToChatOk;
    } else if (code == urlCode(1)) {
        value = JoinToChatBadKey;
    } else if (isNetworkFailure(code)) {
        value = JoinToChatNetworkError;
    }
    emit callbackJoinToChatResult(opaque, value);
}

void GroupChatServerAPI::onCallbackGetOrCreateChatByUrlResult(quint64 opaque, quint64 code,
                                                              qint64 groupId) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackGetOrCreateChatByUrlResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque
                                      << "chatId:" << groupId;
    // kChatNotFoundByUrl has no branch here, unlike in the linked-chat result, and ends as
    // CreateOrJoinFailed; only urlCode(5) gives CreateOrJoinNotFound.
    CreateOrJoinNewGroupChatResult value = CreateOrJoinFailed;
    if (code == 0) {
        value = CreateOrJoinOk;
    } else if (code == kAccessDenied) {
        value = CreateOrJoinAccessDenied;
    } else if (code == urlCode(1)) {
        value = CreateOrJoinBadUrl;
    } else if (code == kChatUnavailable || isNetworkFailure(code)) {
        value = CreateOrJoinUnavailable;
    } else if (code == urlCode(5)) {
        value = CreateOrJoinNotFound;
    }
    emit callbackCreateOrJoinNewGroupChatResult(opaque, value, groupId);
}

void GroupChatServerAPI::onCallbackWhichUrlResult(quint64 opaque, quint64 code, int type,
                                                  QByteArray url) {
    qCDebug(lcGroupChatApi).noquote() << objectName() << "onCallbackWhichUrlResult"
                                      << "resultCode:" << hex(code) << "opaque:" << opaque;
    WhichUrlResult value = WhichUrlFailed;
    // Stays as constructed unless the code is 0, so the URL and the type from the connection are
    // passed on only with success.
    CoreApi::IVUrlInfo info;
    if (code == 0) {
        value = WhichUrlOk;
        info.url = QString::fromUtf8(url);
        info.urlType = type;
    } else if (code >= urlCode(1) && code <= urlCode(5)) {
        // Subtracting the prefix leaves the plain number: 0x4000002000000003 becomes 3 and is cast
        // to the enumerator with that value. This ties values 1 to 5 of WhichUrlResult to the
        // server's codes, so they must not be renumbered.
        value = WhichUrlResult(code - urlCode(0));
    } else if (isNetworkFailure(code)) {
        value = WhichUrlNetworkError;
    }
    emit callbackWhichUrlResult(opaque, value, info);
}

void GroupChatServerAPI::onCallbackDeleteChatResult(quint64 opaque, quint64 code) {
    handleDeleteResult(Storage::DeleteChat, opaque, code);
}

void GroupChatServerAPI::onCallbackDeleteChatForAllResult(quint64 opaque, quint64 code) {
    handleDeleteResult(Storage::DeleteChatForAll, opaque, code);
}

// Ends both kinds of delete. The order matters: the mark is removed first so that a kept row can
// go again, the chat id is read before the entry is erased, and the signal comes last, when the
// storage and the maps are up to date.
void GroupChatServerAPI::handleDeleteResult(Tag tag, quint64 opaque, quint64 code) {
    qCDebug(lcGroupChatApi).noquote() << objectName()
                                      << (tag == Storage::DeleteChat
                                              ? "onCallbackDeleteChatResult"
                                              : "onCallbackDeleteChatForAllResult")
                                      << "opaque:" << opaque << "result:" << hex(code);
    sentSinceLogin_.remove(opaque);
    const auto it = pendingDeleteRequests_.find(opaque);
    if (it == pendingDeleteRequests_.end()) {
        // Not one of ours, or already answered.
        return;
    }
    const qint64 localChatId = qint64(*it);
    // Success is tested first, so a code of 0 leads to removal whatever isConnectionResult() says
    // of it. If the delete is kept, its row and its map entry both stay, and the answer to a later
    // attempt still finds the chat.
    const bool kept = code != 0 && isConnectionResult(code);
    if (!kept) {
        // Done, or refused by the server, which would refuse it again.
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
        pendingDeleteRequests_.erase(it);
    }
    // UnknownError covers a refusal by the server and a lost connection alike. In the second case
    // the delete is still pending, so the same chat may get Ok later, after a login has sent the
    // row again.
    const CoreApi::DeleteChatResult value =
        code == 0 ? CoreApi::DeleteChatResult::Ok : CoreApi::DeleteChatResult::UnknownError;
    if (tag == Storage::DeleteChat) {
        emit callbackDeleteChatResult(localChatId, value);
    } else {
        emit callbackDeleteChatForAllResult(localChatId, value);
    }
}
