#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "core/controllers/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/chatresults.h"
#include "int64.h"
#include "repositories/draft.h"
#include "repositories/resolvedurlinfo.h"
#include "services/ichatservice.h"

class Chat;
class ChatContactListModel;
class ChatRepository;
class Contact;
class ContactSearchModel;
class IAudioDeviceRepository;
class IMessageRepository;
class MessageEntry;

// The QML-facing controller of one chat: binds to it by id, shows what the chat entity holds and
// what the own role in it allows, and turns the editor's actions into chat service requests.
// Keeps no chat data of its own beyond what the entity lacks (own role, links, draft echo
// state, selection, voice recording); every flag is computed on read. GUI thread only; many may
// be bound at once.
class ChatPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(int chatType READ chatType NOTIFY chatTypeChanged)
    Q_PROPERTY(bool chatEncrypted READ chatEncrypted NOTIFY chatEncryptedChanged)
    Q_PROPERTY(bool broadcast READ broadcast NOTIFY broadcastChanged)
    Q_PROPERTY(bool joined READ joined NOTIFY joinedChanged)
    Q_PROPERTY(bool commentChat READ commentChat NOTIFY commentChatChanged)
    Q_PROPERTY(Int64 singleChatContactId READ singleChatContactId NOTIFY singleChatContactIdChanged)
    Q_PROPERTY(bool canSearch READ canSearch NOTIFY canSearchChanged)
    Q_PROPERTY(bool deviceBotChat READ deviceBotChat NOTIFY deviceBotChatChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QString joinUrl READ joinUrl NOTIFY joinUrlChanged)
    Q_PROPERTY(QString ivInternalUrl READ ivInternalUrl NOTIFY ivInfoChanged)
    Q_PROPERTY(QString ivOriginalUrl READ ivOriginalUrl NOTIFY ivInfoChanged)
    Q_PROPERTY(QVariantMap draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(InputFeedback inputFeedback READ inputFeedback NOTIFY inputFeedbackChanged)
    Q_PROPERTY(QVariantList members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(int membersCount READ membersCount NOTIFY membersCountChanged)
    Q_PROPERTY(bool hasAdminRights READ hasAdminRights NOTIFY adminRightsChanged)
    Q_PROPERTY(bool chatClosed READ chatClosed NOTIFY chatClosedChanged)
    Q_PROPERTY(bool canCall READ canCall NOTIFY canCallChanged)
    Q_PROPERTY(
        bool canEditChatProperties READ canEditChatProperties NOTIFY canEditChatPropertiesChanged)
    Q_PROPERTY(bool canLeaveChat READ canLeaveChat NOTIFY canLeaveChatChanged)
    Q_PROPERTY(bool canSendAttachment READ canSendAttachment NOTIFY canSendAttachmentChanged)
    Q_PROPERTY(bool canSendMessage READ canSendMessage NOTIFY canSendMessageChanged)
    Q_PROPERTY(bool canOpenDetails READ canOpenDetails NOTIFY canOpenDetailsChanged)
    Q_PROPERTY(bool chatMuted READ chatMuted NOTIFY chatMutedChanged)
    Q_PROPERTY(bool showFilesAndMedia READ showFilesAndMedia NOTIFY showFilesAndMediaChanged)
    Q_PROPERTY(bool showMemberList READ showMemberList NOTIFY showMemberListChanged)
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)
    Q_PROPERTY(int unreadMentionCount READ unreadMentionCount NOTIFY unreadMentionCountChanged)
    Q_PROPERTY(QAbstractItemModel* chatMembers READ chatMembers CONSTANT)
    Q_PROPERTY(QAbstractItemModel* suggestedMentionsModel READ suggestedMentionsModel CONSTANT)
    Q_PROPERTY(QString chooseFilesFolder READ chooseFilesFolder WRITE setChooseFilesFolder NOTIFY
                   chooseFilesFolderChanged)
    Q_PROPERTY(QVariantList selectedMessages READ selectedMessages NOTIFY selectedMessagesChanged)
    Q_PROPERTY(bool selectedMessagesHaveAttachment READ selectedMessagesHaveAttachment NOTIFY
                   selectedMessagesHaveAttachmentChanged)
    Q_PROPERTY(bool canForwardSelectedMessages READ canForwardSelectedMessages NOTIFY
                   canForwardSelectedMessagesChanged)
    Q_PROPERTY(bool canSaveSelectedMessageAttachments READ canSaveSelectedMessageAttachments NOTIFY
                   canSaveSelectedMessageAttachmentsChanged)
    Q_PROPERTY(VoiceRecordState voiceRecordState READ voiceRecordState NOTIFY
                   voiceRecordStateChanged)
public:
    // A snapshot of a message taken when it was selected.
    struct SelectedData {
        qint64 selectedMessageId = 0;
        bool forwardable = false;
        bool withAttachment = false;
        bool attachmentAvailable = false;
    };

    enum VoiceRecordState {
        Idle = 0,
        // Asked to start, not yet confirmed.
        Starting = 1,
        Recording = 2,
        // Asked to cancel, not yet confirmed.
        Cancelling = 3,
    };
    Q_ENUM(VoiceRecordState)

    explicit ChatPresenter(QObject* parent = nullptr);
    ~ChatPresenter() override;

    Int64 chatId() const;
    void setChatId(Int64 id);
    int chatType() const;
    bool chatEncrypted() const;
    bool broadcast() const;
    bool joined() const;
    bool commentChat() const;
    Int64 singleChatContactId() const { return singleChatContactId_; }
    bool deviceBotChat() const;
    QString chatName() const;
    QUrl chatAvatarUrl() const;
    QString joinUrl() const { return joinUrl_; }
    QString ivInternalUrl() const { return ivInternalUrl_; }
    QString ivOriginalUrl() const { return ivOriginalUrl_; }
    // Asks for the reply or edited message when it is not cached, hence not const.
    QVariantMap draft();
    InputFeedback inputFeedback() const { return inputFeedback_; }
    QVariantList members() const;
    int membersCount() const;
    bool hasAdminRights() const { return adminRights_; }
    bool chatClosed() const { return chatClosed_; }
    bool chatMuted() const;
    int unreadMessageCount() const;
    int unreadMentionCount() const;
    // Made and filled on the first read.
    QAbstractItemModel* chatMembers();
    // Null until the first suggestions arrive.
    QAbstractItemModel* suggestedMentionsModel() const;

    bool canCall() const;
    bool canEditChatProperties() const;
    bool canLeaveChat() const;
    bool canSearch() const;
    bool canSendMessage() const;
    bool canSendAttachment() const;
    bool canOpenDetails() const;
    bool showFilesAndMedia() const;
    bool showMemberList() const;

    // Shared by every presenter of the process.
    QString chooseFilesFolder() const { return chooseFilesFolder_; }
    // Oldest first.
    QVariantList selectedMessages() const;
    bool selectedMessagesHaveAttachment() const;
    bool canForwardSelectedMessages() const;
    bool canSaveSelectedMessageAttachments() const;
    VoiceRecordState voiceRecordState() const { return voiceRecordState_; }

    // Container URLs of the files to save: the selected messages' when there is a selection,
    // else the message's; empty, with an error shown, when one of them is not stored any more.
    Q_INVOKABLE QVariantList getAttachmentFiles(Int64 messageId);
    Q_INVOKABLE bool selectedMessagesContains(Int64 id) const;

signals:
    void chatIdChanged();
    void chatTypeChanged();
    void chatEncryptedChanged();
    void broadcastChanged();
    void joinedChanged();
    void commentChatChanged();
    void singleChatContactIdChanged();
    void canSearchChanged();
    void deviceBotChatChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void joinUrlChanged();
    void ivInfoChanged();
    void draftChanged();
    // The message the draft replies to or edits changed (an edit, a removal): its text above the
    // editor is read again from the draft, or the header goes when the message left the chat;
    // the editor's text stays as it is.
    void draftQuoteChanged();
    void inputFeedbackChanged();
    void membersChanged();
    void membersCountChanged();
    void adminRightsChanged();
    void chatClosedChanged();
    void canCallChanged();
    void canEditChatPropertiesChanged();
    void canLeaveChatChanged();
    void canSendAttachmentChanged();
    void canSendMessageChanged();
    void canOpenDetailsChanged();
    void chatMutedChanged();
    void showFilesAndMediaChanged();
    void showMemberListChanged();
    void unreadMessageCountChanged();
    void unreadMentionCountChanged();
    void chatUpdateError(QString errorMessage);
    void chatMembersChanged();
    void chatDeleted();
    void chatLeft();
    void chatClosedAndDeletedNotify(qlonglong chatId);
    void chatActionError(QString errorMessage);
    void mentionSuggestionsReady();
    void chooseFilesFolderChanged();
    void selectedMessagesChanged();
    void selectedMessagesHaveAttachmentChanged();
    void canForwardSelectedMessagesChanged();
    void canSaveSelectedMessageAttachmentsChanged();
    // Emitted by the QML when a message's delegate becomes visible.
    void messageDisplayed(Int64 id);
    void messageForwardResultNotification(QString text);
    // An attachment of this chat was not opened because it runs; the user may save it instead.
    void attachmentOpenRefused(Int64 messageId, QString fileName);
    void voiceRecordStarted();
    void voiceRecordCanceled();
    void voiceRecordFinished();
    void voiceRecordStateChanged();

public slots:
    // Stores the draft when it differs from the one this presenter last wrote or accepted; the
    // store's echo is swallowed, not announced.
    void setDraft(const QVariantMap& draft);
    void sendTextMessage(const QString& text, const QByteArray& textEntitiesData = QByteArray(),
                         const QByteArray& callbackData = QByteArray(), Int64 replyMessageId = 0);
    // The path of a file already in the encrypted container; an empty one sends nothing.
    void sendMessageWithFile(const QString& containerFilePath, Int64 replyMessageId = 0);
    void sendMessageWithImage(const QString& containerFilePath, Int64 replyMessageId = 0);
    void editTextMessage(const QString& text, const QByteArray& textEntitiesData,
                         Int64 editMessageId);
    // Turns the stored draft into edit mode for an editable cached message.
    void openMessageForEdit(Int64 messageId);
    // Turns the stored draft into a reply, leaving edit mode; only while messages may be sent.
    void setDraftReplyMessageId(Int64 messageId);
    void setMessageReadStatus(Int64 id);
    void clearUnreadMessageCount();

    void join();
    void clearHistory();
    // Refused here, without a request, for the only administrator among other members.
    void leaveChat();
    void closeChat();
    void deleteGroupChat();
    // Tells every listener that the chat is gone.
    void removeDeletedChat(qlonglong chatId);
    void deleteChat();
    void addMembers(const QVariantList& memberIds);
    void deleteMember(Int64 memberId);
    void setMemberToAdmin(Int64 memberId);
    void setMemberToUser(Int64 memberId);
    void updateGroupAvatar(const QUrl& url);
    void updateGroupName(const QString& name);
    void updateGroupNameAndAvatar(const QString& name, const QUrl& url);
    void requestChatInfoUpdate();
    void setChatMuted(bool muted);
    void deleteContact(Int64 contactId);
    // The member list follows the chat; writing it does nothing.
    void setMembers(const QVariantList& list);

    void requestMentionSuggestions(const QString& filter);
    void openCommentsChat(Int64 messageId);
    void openCommentsChatByUrl(const QString& url);
    void openTextPreview(Int64 messageId);

    // Only cached messages can be selected.
    void addSelectedMessage(Int64 id);
    void removeSelectedMessage(Int64 id);
    void clearSelectedMessages();
    void forwardToPrivateMessages(const QVariantList& messageIds);
    // isDestinationChat false: destinationId is a contact, whose one-to-one chat is opened.
    void forwardMessage(Int64 destinationId, Int64 messageId, bool isDestinationChat = true);
    void forwardMessages(Int64 chatId, const QVariantList& messageIds);
    void deleteMessage(Int64 messageId);
    void deleteMessages(const QVariantList& messageIds);
    // Downloads, stops, uploads, opens or shows the attachment as its content state allows.
    void handleAttachmentClicked(Int64 messageId);
    void handleAttachmentSaveToClicked(Int64 messageId, const QUrl& saveFileUrl);
    void setChooseFilesFolder(const QString& folder);

    void startVoiceRecord();
    // Also while the start is not yet confirmed: the recorder takes requests in order.
    void cancelVoiceRecord();
    // The note is sent once the recorder confirms the stop.
    void finishVoiceRecord();
    void playVoiceMessage(Int64 messageId, const QUrl& url);
    void stopVoiceMessage();
    void pauseVoiceMessage(Int64 messageId, const QUrl& url);
    void resumeVoiceMessage(Int64 messageId, const QUrl& url);
    void seekVoiceMessage(double position);

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void initProperties();
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onJoinedChanged(qlonglong chatId, bool joined);
    void onJoinUrlChanged(qlonglong chatId, CoreApi::ChatJoinUrlResult result, const QString& url);
    void onChatIVInfoLoaded(qlonglong chatId, const ResolvedUrlInfo& resolvedUrl);
    void onChatUpdateError(qlonglong chatId);
    void onContactChanged(QSharedPointer<Contact> contact);
    void onChatDraftChanged(qlonglong chatId);
    void onChatDraftRestored(qlonglong chatId);
    void onChatMutedChanged(qlonglong chatId);
    void onUnreadMessageCountChanged(qlonglong chatId);
    void onInputFeedbackReceived(qlonglong chatId, const InputFeedback& feedback);
    void onChatMembersChanged(qlonglong chatId);
    void onChatClosedAndDeletedNotify(QSharedPointer<Chat> chat);
    void onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void onCloseGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result);
    void onLeaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result);
    void onSetChatAdminResult(QSharedPointer<Chat> chat, CoreApi::SetAdminResult result);
    void onClearHistoryResult(QSharedPointer<Chat> chat, bool ok);
    void onMentionSuggestions(CoreApi::Int64ListResult suggestions);
    void onJoinCommentsChatResult(qint64 chatId);
    void onUrlResolved(qint64 messageId, ResolvedUrlInfo urlInfo);
    void onVoiceRecordStarted(QString filePath, CoreApi::AudioRecorderAndPlayerResult result);
    void onVoiceRecordStopped(QString filePath, CoreApi::AudioRecorderAndPlayerResult result);
    void onVoiceRecordCanceled(QString filePath, CoreApi::AudioRecorderAndPlayerResult result);
    void onMessageDisplayed(Int64 id);

private:
    // Messages of one date-time, as a forwarded batch has, are told apart by their ids.
    using SelectionKey = QPair<QDateTime, qint64>;

    void emitSelectionChanged();
    void forwardIntoChat(IChatService* service, qint64 chatId, const QList<qint64>& messageIds);
    void handleForwardResult(CoreApi::MessageForwardResult result);
    // The chat folder's path and a name unique among this process's notes of the second.
    QString makeVoiceFilePath();
    void resetVoiceRecord();
    void setVoiceRecordState(VoiceRecordState state);
    // Asks the recorder to drop a note on its way; nothing of it is sent.
    void abandonVoiceRecord();
    IAudioDeviceRepository* audioDevices(const char* operation) const;
    // A chat event with this id concerns the bound chat.
    bool matches(qint64 chatId) const;
    void setSingleChatContactId(qint64 id);
    // Gives the members model the bound chat's members, or empties it unbound.
    void refreshMembersModel();
    // A result for the bound chat; null and other chats are not.
    bool isBound(const QSharedPointer<Chat>& chat) const;
    void updateInfoForSelfContact();
    void updateChatClosed();
    // Forgets the previous chat's links so that another chat never shows them.
    void clearLinks();
    // The chat service, or null with a critical line naming the operation.
    IChatService* chatService(const char* operation) const;
    IMessageRepository* messageRepository(const char* operation) const;
    // Only for an answer of a request made for the draft: the QML reads the draft again.
    void handleMessageRequestResult(qint64 id, const QSharedPointer<MessageEntry>& entry);
    void handleMessageEntryLoaded(qlonglong messageId);
    void onDraftMessageChanged(qlonglong messageId);
    // A selected message changed (removed for everyone, downloaded) or went: the selection's
    // flags follow it.
    void onSelectedMessageChanged(qlonglong messageId);
    void onMessagesRemoved(qlonglong chatId, const QList<qint64>& messageIds);
    static SelectedData selectedDataOf(MessageEntry& message);
    // Puts the reply keys of a cached entry, or starts loading it; replyText once it is loaded.
    void putReplyKeys(QVariantMap* map, IMessageRepository* messages, qint64 replyId);
    void requestDraftMessage(IMessageRepository* messages, qint64 id);
    // The draft stored through the chat service, with no echo bookkeeping: the change comes back
    // as one to announce.
    void storeDraft(const char* operation, const Draft& draft);
    // The message the draft replies to or edits left the chat: the draft keeps its text only.
    void dropDraftTarget(const QList<qint64>& messageIds);

    QSharedPointer<Chat> chat_;
    QSharedPointer<Contact> singleChatContact_;
    QString joinUrl_;
    QString ivInternalUrl_;
    QString ivOriginalUrl_;
    bool adminRights_ = false;
    bool chatClosed_ = false;
    qint64 singleChatContactId_ = 0;
    Draft draft_;
    int pendingDraftUpdates_ = 0;
    qint64 pendingDraftEntryId_ = 0;
    InputFeedback inputFeedback_;
    ChatContactListModel* membersModel_ = nullptr;
    ContactSearchModel* mentionsModel_ = nullptr;
    QMap<SelectionKey, SelectedData> selectedMessages_;
    VoiceRecordState voiceRecordState_ = Idle;
    QString voiceRecordFilePath_;

    static QString chooseFilesFolder_;
};
