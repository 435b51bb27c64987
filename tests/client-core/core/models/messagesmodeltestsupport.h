/*
 * Builds a UserMessagesModel for tests with its surroundings replaced by in-memory fakes, while
 * messages go through a real LocalMessagesStorage. A test sets up the fakes' public tables, drives
 * the model through Rig, then reads the recorded lists to see what the model asked for.
 * RecordingTransfer keeps requests in call order and answers from plain fields; FakeConverter and
 * FakeChatInfo answer from lookup tables a test may edit at any time. Rig owns all of it, wires it
 * together in its constructor and tells through its ready flag whether that worked, so a test has
 * to check the flag before using the model.
 */
#pragma once

// The messages model over a real messages storage on an encrypted container, with small
// recording stand-ins for the transfer component, the contact converter and the chat info.

#include <QList>
#include <QSet>
#include <memory>

#include "../storages/messagesstoragetestsupport.h"
#include "core/api/messages/messagesendreceiverapiinterface.h"
// History paging.
#include "core/components/statedispatcher.h"
#include "core/models/chatinfointerface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"

namespace messagesmodeltest {

using CoreApi::ApiV2::MessageSendReceiverApiInterface;

// Records what the model asks of the transfer layer; sends nothing.
class RecordingTransfer : public MessageSendReceiverApiInterface {
public:
    RecordingTransfer() : MessageSendReceiverApiInterface(false) {}

    // One entry per call, with the messages and the flag kept together: a single request for two
    // messages is one entry of two, and two requests for one message each are two entries.
    struct DeleteRequest {
        QList<DeletedMessage> messages;
        bool everywhere = false;
    };
    // Sending.
    struct SendRequest {
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        bool inOrder = false;
    };

    void setInternalComponentsNames(const QString&, const QString&) override {}
    // Counts up before returning, so the first number is 1 and 0 is not handed out. A test can set
    // opaque beforehand to choose the numbers: with opaque at 10 the next call gives 11.
    quint64 getUniqueOpaque() override { return ++opaque; }
    void requestStopUploadOperation(quint64) override {}
    // Keeps only the resize number. The other two arguments are dropped, so a test that stops
    // several downloads can tell them apart by order alone.
    void requestStopDownloadOperation(quint64, qint8 resizeNumber, quint64) override {
        downloadStops << resizeNumber;
    }
    void requestSendMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                            const CoreApi::ApiV2::MessageDestinationInfo& destination,
                            bool inOrder) override {
        sends << SendRequest{attributes, destination, inOrder};
    }
    void requestSendFileMessage(const CoreApi::ApiV2::MessageUploadAttributes&,
                                const CoreApi::ApiV2::MessageDestinationInfo&, const QString&,
                                bool) override {}
    void requestSendImageMessage(const CoreApi::ApiV2::MessageUploadAttributes&,
                                 const CoreApi::ApiV2::MessageDestinationInfo&, const QStringList&,
                                 const QString&, qint64) override {}
    void requestReceiveFullMessage(const CoreApi::ApiV2::MessageMetaInfo& meta) override {
        fullMessageRequests << meta;
    }
    void requestPreviewForUrl(quint64, const QByteArray&, quint32) override {}
    void requestIV(quint64 requestId, const QByteArray& url,
                   const QByteArray& normalizedUrl) override {
        ivRequests << IVRequest{requestId, url, normalizedUrl};
    }
    // The url is recorded whatever the answer is, so miniBubbleUrls also grows while
    // miniBubbleNumber is 0. Repeated calls get the same number until the test changes the field.
    quint64 requestMiniBubbleInfo(const QByteArray& url) override {
        miniBubbleUrls << url;
        return miniBubbleNumber;
    }
    qint64 getTimeDelta() override { return timeDelta; }
    bool isReady() override { return true; }
    void removeAllScheduledMessagesByChatId(qint64 chatId) override { scheduledRemoved << chatId; }
    // Every send counts as gone out.
    bool withdrawUpload(qint64) override { return false; }
    void removeDownloadBlocks(const CoreApi::ApiV2::MessageMetaInfo& meta) override {
        removedBlocks << meta;
    }
    void setECKeys(const QHash<QByteArray, QByteArray>&) override {}
    void cancelAllChatMessagesRequests() override { ++cancelAllCount; }
    void cancelChatMessagesRequest(quint64 requestId) override { cancelled << requestId; }
    // Stores the shared pointer itself. The entry is the very object the model passed, kept alive
    // by the list, and not a snapshot: a change the model makes to it later shows up in
    // historyRequests too.
    void getChatMessages(
        std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams>& params) override {
        historyRequests << params;
    }
    void getChatUnreadMessageCount(qint64) override {}
    // The chat id arrives unsigned here and is converted to qint64, so that a test can compare it
    // with the signed ids used everywhere else in these fakes.
    void updateChatLastReadPtr(quint64 chatId, qint64 lastReadMessageId) override {
        readPtrUpdates << qMakePair(qint64(chatId), lastReadMessageId);
    }
    void getModifiedChatsInfoV2(const QDateTime&) override {}
    // Replaces the start time unconditionally, so it can move back as well as forward. Contrast
    // updateModifiedChatsInfoTimestamp, which only moves it forward.
    void setModifiedChatsInfoTimestamp(const QDateTime& time) override {
        modifiedTimestamps << time;
        changesAskedFrom = time;
    }
    void updateModifiedChatsInfoTimestamp(const QDateTime& time) override {
        modifiedTimestampUpdates << time;
        // An earlier time is still recorded in modifiedTimestampUpdates but leaves the start time
        // alone: with 10:00 in force, an update to 09:00 changes nothing and one to 11:00 moves it
        // to 11:00.
        if (changesAskedFrom < time) changesAskedFrom = time;
    }
    // A null pointer: no file system stands behind this fake, so a test must stay off paths that
    // use one.
    std::shared_ptr<CoreApi::FileSystemInterface> fileSystem() override { return {}; }
    void requestServiceMessages(
        const QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>& params) override {
        // The element type of serviceRequests is itself a list, so this appends the whole argument
        // as one entry. The outer size is the number of calls, the inner size the number of chats
        // asked about in that call.
        serviceRequests << params;
    }
    void updateServiceMessageReadPointers(const QHash<qint64, QByteArray>&) override {}
    void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData,
                                     const QByteArray&) override {
        editedRawData << qMakePair(chatId, rawData);
    }
    // Looks the payload up by its exact bytes. For an unknown payload it returns false and leaves
    // out untouched, so the caller must not read out in that case.
    bool processPushMessage(const QByteArray& payload, PushMessageDecrypted& out) override {
        if (!pushPayloads.contains(payload)) {
            return false;
        }
        out = pushPayloads.value(payload);
        return true;
    }
    void requestDeleteMessages(const QList<DeletedMessage>& messages,
                               bool deleteEverywhere) override {
        deleteRequests << DeleteRequest{messages, deleteEverywhere};
    }

    // The number handed out last, not the next one.
    quint64 opaque = 0;
    qint64 timeDelta = 0;
    QList<qint64> scheduledRemoved;
    QList<QDateTime> modifiedTimestamps;
    // Where the next connection asks for the chats' changes from, as the transfer keeps it.
    QDateTime changesAskedFrom;
    QList<QPair<qint64, QByteArray>> editedRawData;
    QList<DeleteRequest> deleteRequests;
    // Sending.
    QList<SendRequest> sends;
    // Statuses.
    QList<QPair<qint64, qint64>> readPtrUpdates;
    // Receiving.
    QList<CoreApi::ApiV2::MessageMetaInfo> fullMessageRequests;
    QList<CoreApi::ApiV2::MessageMetaInfo> removedBlocks;
    // The resize number of each download stop asked for.
    QList<qint8> downloadStops;
    // What each push payload decrypts to; any other payload is refused.
    QHash<QByteArray, PushMessageDecrypted> pushPayloads;
    // Local service messages.
    QList<QDateTime> modifiedTimestampUpdates;
    QList<QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>> serviceRequests;
    // History paging.
    QList<std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams>> historyRequests;
    // Ids from single cancellations only. Cancelling everything adds to cancelAllCount instead,
    // and neither of them removes anything from historyRequests.
    QList<quint64> cancelled;
    int cancelAllCount = 0;
    // Link previews.
    struct IVRequest {
        quint64 requestId = 0;
        QByteArray url;
        QByteArray normalizedUrl;
    };
    QList<IVRequest> ivRequests;
    QList<QByteArray> miniBubbleUrls;
    // What requestMiniBubbleInfo answers; 0 means no request was made.
    quint64 miniBubbleNumber = 0;
};

// Contacts by id and hash from a fixed table; the user is contact 1.
class FakeConverter : public ContactIdHashConverterInterface {
public:
    FakeConverter() : ContactIdHashConverterInterface(false) {}

    // An id that is not in the table gives an empty array, not an error.
    QByteArray getHash(qint64 contactId) override { return hashes.value(contactId); }
    // Searches the table backwards by value and gives 0 for an unknown hash. Two ids must not
    // share a hash, because the search would then return either of them.
    qint64 getId(const QByteArray& hash) override { return hashes.key(hash, 0); }
    std::pair<qint64, QString> getIdAndName(const QByteArray& hash) override {
        return {hashes.key(hash, 0), QString()};
    }
    bool isContactBlocked(const QByteArray& hash) override { return blocked.contains(hash); }
    utility::optional<long long> getIdQuery(const ContactByHashQuery&) override { return {}; }
    qint64 getMyId() override { return 1; }
    QByteArray getMyHash() override { return hashes.value(1); }
    quint64 getMyDeviceHash() override { return 77; }
    void requestAddContactAndUpdate(const QByteArray&,
                                    std::function<void(utility::optional<long long>)>,
                                    bool) override {}
    // Adds nothing, despite being asked to: it returns the id of a hash already in the table and 0
    // for any other. A test that needs the contact to exist has to put it in hashes first.
    qint64 addHiddenContact(const QByteArray& hash, const QString&, const QString&) override {
        return getId(hash);
    }
    void onProfileUpdated(const QByteArray&) override {}
    void onProfileUpdatedV2(const QByteArray&, const QByteArray&) override {}
    void onContactUpdatedOnOtherDevice() override {}
    void onUserJoinedMessenger(const QByteArray&, const QByteArray&) override {}
    void onContactListImported() override {}
    // Reports success before the call returns, so the caller's continuation runs inside its own
    // call. An empty callback is skipped, since calling an empty std::function throws.
    void onImportContactsFromAddressbookData(qint64, const QList<QByteArray>&,
                                             std::function<void()> onSuccess) override {
        if (onSuccess) onSuccess();
    }

    // Ids 3 and 4 are left out, so they serve as unknown contacts: getHash(3) gives an empty
    // array. Entry 1 must stay, because getMyHash reads it.
    QHash<qint64, QByteArray> hashes{{1, QByteArrayLiteral("\xbb\x01")},
                                     {2, QByteArrayLiteral("\xaa\x01")},
                                     {5, QByteArrayLiteral("\xcc\x05")}};
    // Receiving.
    QSet<QByteArray> blocked;
};

// Chat 1 single, chat 2 private, chat 3 a group.
class FakeChatInfo : public ChatInfoInterface {
public:
    // Chat 3 answers false here and in isChatSingle, and that is all that makes it a group. Any
    // other id a test invents behaves the same way.
    bool isChatPrivate(qint64 chatId) override { return chatId == 2; }
    bool isChatSingle(qint64 chatId) override { return chatId == 1; }
    bool isChatHidden(qint64) override { return false; }
    bool isChatUnencrypted(qint64) override { return false; }
    bool isUnencryptedChannelFreeToJoin(qint64 chatId) override {
        return freeChannels.contains(chatId);
    }
    bool isChatLocal(qint64 chatId) override { return localChats.contains(chatId); }
    bool isExcludedFromChat(qint64 chatId) override { return excludedChats.contains(chatId); }
    // The reverse of getChatIdOnServer over one table. With serverIds holding 3 -> 501, this turns
    // 501 into 3 and the other turns 3 into 501; a missing id gives 0 both ways.
    qint64 getGroupChatId(qint64 chatIdOnServer) override {
        return serverIds.key(chatIdOnServer, 0);
    }
    qint64 getChatIdOnServer(qint64 chatId) override { return serverIds.value(chatId, 0); }
    qint64 getSingleChatId(const QByteArray&, bool& created) override {
        created = false;
        return 0;
    }
    qint64 getSingleChatIdIfExists(const QByteArray&) override { return 0; }
    QList<QByteArray> getMembersHashes(qint64) override { return {}; }
    QString getSenderDisplayName(qint64) override { return {}; }
    QString getChatName(qint64 chatId) override { return chatNames.value(chatId); }
    QList<QPair<quint32, QByteArray>> getKnownCertificates(qint64) override { return {}; }
    void updateKnownCertificates(qint64, const QList<QPair<quint32, QByteArray>>&) override {}
    void setChatModifiedTimestamp(qint64, const QDateTime&) override {}
    void setChatsModifiedTimestampsBackTo(const QDateTime&) override {}
    void setChatFirstMessages(const ChatFirstMessagesInfoInt&) override {}
    ChatFirstMessagesInfoInt getChatFirstMessages(qint64 chatId) override {
        return firstMessages.value(chatId);
    }
    void setChatLastServiceMessageId(qint64, const QString&) override {}
    QString getChatLastServiceMessageId(qint64) override { return {}; }
    QDateTime getMaxChatsModifiedTimestamp() override { return modifiedTimestamp; }
    // Records the call and answers false without touching lastRead, so getChatLastReadMessage
    // keeps returning what the test put there, even after the model has set a newer value.
    bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) override {
        lastReadSets << qMakePair(chatId, serverMessageId);
        return false;
    }
    qint64 getChatLastReadMessage(qint64 chatId) override { return lastRead.value(chatId); }
    // The list of mentioned messages is dropped; only the chat id and the two counts are recorded,
    // in that order, as one inner list per call.
    bool setChatUnreadMessages(qint64 chatId, int messages, int mentions,
                               const QList<qint64>&) override {
        unreadSets << QList<qint64>{chatId, messages, mentions};
        return true;
    }
    bool changeChatUnreadMessages(qint64, int, int) override { return true; }
    // Unlike the last read message, this value is stored, so the model reads back what it wrote
    // through getChatUnreadCountedUpTo. A later call overwrites it even with a smaller id.
    void setChatUnreadCountedUpTo(qint64 chatId, qint64 serverMessageId) override {
        countedUpTo[chatId] = serverMessageId;
    }
    qint64 getChatUnreadCountedUpTo(qint64 chatId) override { return countedUpTo.value(chatId); }
    bool changeChatUnreadMentions(qint64, int) override { return true; }
    qint64 getChatFirstUnreadMentionServerMessageId(qint64 chatId) override {
        return firstUnreadMention.value(chatId);
    }
    bool addMentionedMessageToUnreadList(qint64, qint64) override { return true; }
    bool removeMentionedMessageFromUnreadList(qint64, qint64) override { return true; }

    // A fixed instant, so a test can compare it exactly. The setters for modified timestamps do
    // nothing, so it changes only when a test assigns it.
    QDateTime modifiedTimestamp = QDateTime::fromMSecsSinceEpoch(123456789);
    // Statuses.
    QSet<qint64> localChats;
    QSet<qint64> excludedChats;
    // Local chat id -> chat id on server.
    QHash<qint64, qint64> serverIds;
    QList<QPair<qint64, qint64>> lastReadSets;
    // (chat id, messages, mentions) per call.
    QList<QList<qint64>> unreadSets;
    QHash<qint64, qint64> countedUpTo;
    // History paging.
    QHash<qint64, qint64> lastRead;
    QHash<qint64, qint64> firstUnreadMention;
    QHash<qint64, ChatFirstMessagesInfoInt> firstMessages;
    QSet<qint64> freeChannels;
    QHash<qint64, QString> chatNames;
};

// The model on the test's thread over the storage fixture, initialised.
struct Rig {
    // Members are built in the order they are declared below, not in the order of this list. That
    // puts store first, which storage needs because it points at store.messages. Its deleter does
    // nothing, since store owns that object and a normal shared pointer would delete it a second
    // time.
    Rig()
        : transfer(std::make_shared<RecordingTransfer>()),
          converter(std::make_shared<FakeConverter>()),
          chatInfo(std::make_shared<FakeChatInfo>()),
          dispatcher(std::make_shared<CoreApi::StateDispatcher>(nullptr)),
          storage(std::shared_ptr<LocalMessagesStorage>(&store.messages,
                                                        [](LocalMessagesStorage*) {})) {
        // The lambda holds this Rig's address, so a Rig has to stay where it was constructed; a
        // copy would share a model that still reads chatInfo from the first one.
        model = std::make_shared<UserMessagesModel>(
            nullptr, transfer, storage, nullptr, converter, store.container.container(), nullptr,
            dispatcher, LazyPtr<ChatInfoInterface>([this] { return chatInfo; }), nullptr);
        // Stops at the first failure: with a store that is not ready nothing gets initialised, and
        // the model comes last, after the parts it calls.
        ready =
            store.ready && transfer->initialize() && converter->initialize() && model->initialize();
    }
    // The body runs before any member is destroyed, so the model shuts down while the storage and
    // the fakes still exist.
    ~Rig() { model->deinitialize(); }

    // Stores a message and returns its local id, or 0.
    qint64 add(const LocalMessagesStorageInterface::_MessageData& data,
               const QByteArray& mime = QByteArray()) {
        return mime.isEmpty() ? messagestest::add(store.messages, data)
                              : messagestest::addWithContent(store.messages, data, mime);
    }
    // Finds the message by sender message id and sender hash, so data must carry the same two
    // values it was added with. The status time is the same for every call.
    bool setStatus(const LocalMessagesStorageInterface::_MessageData& data,
                   CoreApi::MessageDeliveryStatus status) {
        return store.messages.updateDeliveryStatus(data.senderMessageId, data.senderHash,
                                                   messagestest::at(5000), status);
    }
    // Asks the storage directly and goes past the model, so it shows what was written and not what
    // the model currently has loaded.
    int storedCount(qint64 chatId) {
        QList<std::shared_ptr<_Message>> list;
        store.messages.getChatMessages(chatId, 0, 10000, list);
        return list.size();
    }

    // Has to stay declared before storage and model: members are destroyed in reverse order, so
    // the database outlives everything that points into it.
    messagestest::Fixture store;
    std::shared_ptr<RecordingTransfer> transfer;
    std::shared_ptr<FakeConverter> converter;
    std::shared_ptr<FakeChatInfo> chatInfo;
    // History paging: offline until a test says otherwise.
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<UserMessagesModel> model;
    // Stays false when any step of the constructor failed; the other members exist even then.
    bool ready = false;
};

}  // namespace messagesmodeltest
