/*
 * Coordinates message sending and receiving: it sets up the crypto tasks, two queues, timers and
 * connections, and turns events into fetches. The constructor registers the signal types and
 * creates the tasks, which stay until destruction; doInitialize builds what a session needs, and
 * doDeinitialize drops it. The frontend connection has to be initialized first. Readiness takes
 * two flags, own certificates loaded and service client ready, which can be set in either order,
 * while online_ decides whether startup and the retry timer fetch. Tokens and the endpoint come in
 * from the frontend connection and are passed on to the message service client.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTimer>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/messages/filefordeviceex2.h"
#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/network/changedchatinforawresult.h"
#include "core/network/changedchatinforawresultv2.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/platforminterface.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"
#include "core/utils/x509utils.h"

Q_LOGGING_CATEGORY(lcMessagesApi, "c.mesgs.ap")

namespace CoreApi {
namespace ApiV2 {

namespace {

const char kContainerDownloadsPath[] = "/.chats/";
const char kPemBegin[] = "-----BEGIN CERTIFICATE-----";

// A plain http endpoint carries the access token in clear: only a loopback host may have it.
bool endpointAllowed(const ApiEndpointInfo& info) {
    if (info.secure) {
        return true;
    }
    if (info.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // URLs put IPv6 addresses in brackets, which QHostAddress does not parse: "[::1]" becomes
    // "::1" and is recognised as loopback.
    QString host = info.host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

MessageSendReceiveHttpApi::MessageSendReceiveHttpApi(
    const std::shared_ptr<CoreThread>& coreExecutionThread,
    const std::shared_ptr<CoreThread>& cryptoServiceThread,
    const std::shared_ptr<CoreThread>& messageServiceClientThread,
    const std::shared_ptr<CoreApi::PlatformInterface>& platform,
    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
    const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
    const std::shared_ptr<LocalCachedRequestsStorageInterface>& requestsStorage,
    const std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface>& certificatesStorage,
    const std::shared_ptr<CoreApi::FileSystemInterface>& fileSystem,
    const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const std::shared_ptr<CoreApi::ApiV2::MessageServiceClientInterface>& messageServiceClient,
    const QHash<QByteArray, QByteArray>& initialEcKeys,
    const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi)
    : MessageSendReceiverApiInterface(true),
      cryptoThread_(cryptoServiceThread),
      serviceClientThread_(messageServiceClientThread),
      platform_(platform),
      accountModel_(accountModel),
      frontendConnection_(frontendConnection),
      requestsStorage_(requestsStorage),
      certificatesStorage_(certificatesStorage),
      fileSystem_(fileSystem),
      serviceInfoApi_(serviceInfoApi),
      stateDispatcher_(stateDispatcher),
      messageServiceClient_(messageServiceClient),
      errorsReportsApi_(errorsReportsApi),
      initialEcKeys_(initialEcKeys),
      modifiedChatsTimestamp_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {
    setObjectName(QStringLiteral("MessageSendReceiveHttpApi"));
    // Done before the tasks are connected. Their queued results, and the slots called through
    // queued connections, then run on the core thread.
    if (coreExecutionThread) {
        moveToThread(coreExecutionThread.get());
    }

    using Api = MessageSendReceiverApiInterface;
    // Several types are registered under more than one name. Qt looks up a queued argument by the
    // name as spelled in the signal's declaration, so the short and the qualified spelling each
    // need an entry; dropping one makes the queued calls that use it fail at run time.
    qRegisterMetaType<Api::OperationType>("MessageSendReceiverApiInterface::OperationType");
    qRegisterMetaType<Api::OperationType>("OperationType");
    qRegisterMetaType<Api::Result>("MessageSendReceiverApiInterface::Result");
    qRegisterMetaType<Api::Result>("Result");
    qRegisterMetaType<DownloadedMessage>("DownloadedMessage");
    qRegisterMetaType<DownloadedMessage>("CoreApi::ApiV2::DownloadedMessage");
    qRegisterMetaType<QList<FileForDeviceEx2>>("QList<FileForDeviceEx2>");
    qRegisterMetaType<FileForDeviceEx2>("FileForDeviceEx2");
    qRegisterMetaType<QList<MessageStatusV2>>("QList<MessageStatusV2>");
    qRegisterMetaType<MessageMetaInfo>("MessageMetaInfo");
    qRegisterMetaType<MessageMetaInfo>("CoreApi::ApiV2::MessageMetaInfo");
    qRegisterMetaType<MessageDestinationInfo>("MessageDestinationInfo");
    qRegisterMetaType<QList<QPair<quint32, QByteArray>>>("CertificatesWithDeviceVersion");
    qRegisterMetaType<MessageDestinationInfo>("CoreApi::ApiV2::MessageDestinationInfo");
    qRegisterMetaType<MessageUploadAttributes>("MessageUploadAttributes");
    qRegisterMetaType<MessageDownloadAttributes>("MessageDownloadAttributes");
    qRegisterMetaType<std::shared_ptr<PendingUpload>>("std::shared_ptr<PendingUpload>");
    qRegisterMetaType<std::shared_ptr<FileForDeviceExInternal2>>(
        "std::shared_ptr<FileForDeviceExInternal2>");
    qRegisterMetaType<ParseResult>("ParseResult");
    qRegisterMetaType<QHash<QByteArray, QByteArray>>("QHash<QByteArray,QByteArray>");
    qRegisterMetaType<QList<QPair<quint32, QByteArray>>>("QList<QPair<quint32,QByteArray>>");
    qRegisterMetaType<FileForDeviceEx2>("CoreApi::ApiV2::FileForDeviceEx2");
    qRegisterMetaType<QList<FileForDeviceEx2>>("QList<CoreApi::ApiV2::FileForDeviceEx2>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<GetChatMessagesRawResult>("GetChatMessagesRawResult");
    qRegisterMetaType<Api::ChatMessagesApiResult>("GetChatMessagesResult");
    qRegisterMetaType<QList<DownloadedMessage>>("QList<DownloadedMessage>");
    qRegisterMetaType<Api::ChatMessagesApiResult>("ChatMessagesApiResult");
    qRegisterMetaType<ChangedChatInfoRawResult>("ChangedChatInfoRawResult");
    qRegisterMetaType<QList<ChangedChatInfoRawResultV2>>("QList<ChangedChatInfoRawResultV2>");
    qRegisterMetaType<QList<ChangedChatInfoRawResultV2::LastMessageData>>(
        "QList<ChangedChatInfoRawResultV2::LastMessageData>");
    qRegisterMetaType<ChatChangesInfo>("ChatChangesInfo");
    qRegisterMetaType<QList<ChatChangesInfo>>("QList<ChatChangesInfo>");
    qRegisterMetaType<QList<ChangedChatInfoRawResult>>("QList<ChangedChatInfoRawResult>");
    qRegisterMetaType<GetChatMessagesRawResult::MessageData>(
        "GetChatMessagesRawResult::MessageData");
    qRegisterMetaType<ReadPointerData>("ReadPointerData");
    qRegisterMetaType<QList<std::shared_ptr<CoreApi::GetMessagesResultData>>>(
        "QList<std::shared_ptr<GetMessagesResultData> >");
    qRegisterMetaType<QList<std::shared_ptr<DownloadedMessage>>>(
        "QList<std::shared_ptr<DownloadedMessage> >");
    qRegisterMetaType<CoreApi::PrepareFileUploadData>("PrepareFileUploadData");
    qRegisterMetaType<std::experimental::optional<QList<Messenger::ChatUserInfoData>>>(
        "std::experimental::optional<QList<Messenger::ChatUserInfoData> >");
    qRegisterMetaType<QHash<qint64, QByteArray>>("QHash<qint64,QByteArray>");
    // The unread-service-message answer of the connection carries one.
    qRegisterMetaType<QList<qint64>>("QList<qint64>");

    // Has to precede the tasks, which receive the directories as constructor arguments and would
    // otherwise be given empty strings.
    initPaths();

    // Deleted through deleteLater, since the object lives on the crypto thread and must be
    // destroyed there and not wherever the last reference is dropped.
    encryptorTask_ = make_shared_delete_later<MessageEncryptorTask>(
        cryptoServiceThread, std::weak_ptr<CoreApi::FileSystemInterface>(fileSystem_),
        uploadsDirectory_);
    // The signal is emitted on the crypto thread. With this object as the context and a queued
    // connection, the lambda runs on this object's thread, so the handler can use the queues and
    // members without locks.
    connect(encryptorTask_.get(), &MessageEncryptorTask::callbackSplitResult, this,
            [this](Result result, std::shared_ptr<PendingUpload> upload) {
                onSplitFileResult(result, std::move(upload));
            },
            Qt::QueuedConnection);
    connect(encryptorTask_.get(), &MessageEncryptorTask::reencryptFinished, this,
            [this](Result result, std::shared_ptr<PendingUpload> upload) {
                onReencryptFinished(result, std::move(upload));
            },
            Qt::QueuedConnection);

    // The empty path fills a parameter the task ignores. Both storages are passed as weak
    // pointers, so a job still running does not by itself keep the container open after its owners
    // let go.
    decryptorTask_ = make_shared_delete_later<MessageDecryptorTask>(
        cryptoServiceThread, std::weak_ptr<CoreApi::FileSystemInterface>(fileSystem_), QString(),
        downloadsDirectory_, containerDownloadsPath_,
        std::weak_ptr<CoreApi::LocalCachedCertificatesStorageInterface>(certificatesStorage_));
    connect(decryptorTask_.get(), &MessageDecryptorTask::callbackProcessAllMessageResult, this,
            [this](std::shared_ptr<FileForDeviceExInternal2> download, ParseResult result,
                   MessageDownloadAttributes attributes, QString path) {
                onProcessDownloadedMessageResult(std::move(download), result, attributes, path);
            },
            Qt::QueuedConnection);
}

MessageSendReceiveHttpApi::~MessageSendReceiveHttpApi() {
    // The tasks are deleted later on the crypto thread. Their connections to this object are cut
    // here, while our references keep them alive, so that QObject's teardown of this object
    // never reaches a task the crypto thread is destroying at the same time.
    if (encryptorTask_) {
        // Set before the connections are cut, so a job in progress can end early. The flag is
        // atomic and needs no hop to the crypto thread.
        encryptorTask_->setStopped(true);
        disconnect(encryptorTask_.get(), nullptr, this, nullptr);
    }
    if (decryptorTask_) {
        decryptorTask_->setStopped(true);
        disconnect(decryptorTask_.get(), nullptr, this, nullptr);
    }
}

void MessageSendReceiveHttpApi::initPaths() {
    const QString base = platform_ ? platform_->getApplicationDirectory() : QString();
    uploadsDirectory_ = base + QLatin1Char('/') + QStringLiteral("uploads");
    if (!QDir(uploadsDirectory_).exists()) {
        // mkpath also creates missing parent directories, and this happens once, at construction.
        QDir().mkpath(uploadsDirectory_);
    }
    downloadsDirectory_ = base + QLatin1Char('/') + QStringLiteral("downloads");
    if (!QDir(downloadsDirectory_).exists()) {
        QDir().mkpath(downloadsDirectory_);
    }
    // A path inside the container, not on disk, so it is not created here but through fileSystem_
    // in doInitialize.
    containerDownloadsPath_ = QString::fromLatin1(kContainerDownloadsPath);
}

QString MessageSendReceiveHttpApi::getHeaderUrl(const QString& url, const QByteArray& name) {
    // Swaps the last path segment for the given name: "files/a/2" with "0" gives "files/a/0". A
    // URL without a slash has no segment to swap and gives an empty string. A query after the last
    // slash is dropped along with the segment.
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QString();
    }
    return url.left(slash + 1) + QString::fromUtf8(name);
}

bool MessageSendReceiveHttpApi::doInitialize() {
    // The one dependency that initialization cannot do without; the others are checked where they
    // are used. Both tests come before the first connect, so a refused start leaves no connections
    // behind.
    if (!frontendConnection_) {
        NUVARO_DCHECK(false, "an instance of a dependent core component has not been created");
        return false;
    }
    if (!frontendConnection_->isInitialized()) {
        NUVARO_DCHECK(false,
                      "an instance of a dependent core component has not been initialized");
        return false;
    }

    using F = FrontendConnectionInterface;
    using A = MessageSendReceiveHttpApi;
    F* c = frontendConnection_.get();
    // The handles are collected in connections_, so that what belongs to the session can be told
    // apart from the task connections, which the constructor makes for the object's whole life.
    connections_ << connect(c, &F::callbackEncryptionCertsV4Result, this,
                            &A::onCallbackEncryptionCertsV4Result);
    // Without a dispatcher no state change arrives and online_ stays false, so neither startup nor
    // the retry timer fetches.
    if (stateDispatcher_) {
        connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged,
                                this, &A::onCoreStateChanged);
    }
    connections_ << connect(c, &F::callbackOwnEncryptionCertsV4Result, this,
                            &A::onCallbackOwnEncryptionCertsV4Result);
    connections_ << connect(c, &F::callbackGetGroupEncryptionCertsV4Result, this,
                            &A::onCallbackGetGroupEncryptionCertsV4Result);
    connections_ << connect(c, &F::callbackClientSettingsResult, this, &A::onClientSettingsResult);
    connections_ << connect(c, &F::callbackGetPreviewForUrlResult, this,
                            &A::onCallbackRequestPreviewForUrlResult);
    connections_ << connect(c, &F::callbackWhichUrlResult, this, &A::onCallbackRequestIVResult);
    connections_ << connect(c, &F::callbackGetChatInfoByChatUrlResult, this,
                            &A::onCallbackGetChatInfoByChatUrlResult);
    connections_ << connect(c, &F::callbackGetChatUnreadMessageCountResult, this,
                            &A::onGetChatUnreadMessageCountResult);
    connections_ << connect(c, &F::callbackUpdateChatLastReadPtrResult, this,
                            &A::onUpdateChatLastReadPtrResult);
    connections_ << connect(c, &F::callbackGetModifiedChatsInfoV4Result, this,
                            &A::onGetModifiedChatsInfoV4Result);
    connections_ << connect(c, &F::callbackGetModifiedChatsInfoV6Result, this,
                            &A::onGetModifiedChatsInfoV6Result);
    connections_ << connect(c, &F::callbackGetChatsWithUnreadServiceMessageForDeviceResult, this,
                            &A::onCallbackGetChatsWithUnreadServiceMessageForDeviceResult);
    connections_ << connect(c, &F::callbackChatMessageNotification, this,
                            &A::onChatMessageNotification);
    connections_ << connect(c, &F::callbackSmapiAccessTokenRecieved, this,
                            &A::onSmapiAccessTokenRecieved);
    // Passed on under the same name, with no handling in this class.
    connections_ << connect(c, &F::callbackChatReadPtrNotification, this,
                            &MessageSendReceiverApiInterface::callbackChatReadPtrNotification);
    connections_ << connect(c, &F::callbackSMAPIRenewTokenResult, this,
                            &A::onSMAPIRenewTokenResult);
    connections_ << connect(c, &F::callbackDeleteMessagesResult, this,
                            &A::on_requestDeleteMessagesResult);
    connections_ << connect(c, &F::callbackGetContentCertResult, this, &A::onGetContentCertResult);
    connections_ << connect(c, &F::callbacketSetChatsLastReadServiceMessageForDevice, this,
                            &A::onCallbacketSetChatsLastReadServiceMessageForDevice);

    // The own certificates are cached under chat id 0. They are read only while the list is empty,
    // which doDeinitialize restores for the next session. Loading them from the cache does not set
    // ownCertificatesLoaded_, so isReady still waits.
    if (ownCertificates_.isEmpty() && certificatesStorage_) {
        const CachedCertificatesInfo own = certificatesStorage_->getCachedCertificatesInfoByChatId(0);
        for (const QByteArray& pem : own.knownCertificates) {
            // An entry that does not begin as PEM, or that cannot be parsed, is skipped, and the
            // remaining ones are still loaded.
            if (!pem.startsWith(kPemBegin)) {
                continue;
            }
            if (X509Ptr certificate = makeSharedX509(pem)) {
                ownCertificates_.append(certificate);
            }
        }
    }

    if (messageServiceClient_) {
        using M = MessageServiceClientInterface;
        // These answers feed the sending and downloading handlers. callbackReady is among them, so
        // without a client serviceClientReady_ is not set by that handler and isReady stays false.
        M* m = messageServiceClient_.get();
        connections_ << connect(m, &M::callbackSendMessageResult, this, &A::onSendMessageResult);
        connections_ << connect(m, &M::callbackUploadProgress, this, &A::onUploadProgress);
        connections_ << connect(m, &M::callbackDownloadProgress, this, &A::onDownloadProgress);
        connections_ << connect(m, &M::callbackSendFileResult, this, &A::onSendFileResult);
        connections_ << connect(m, &M::callbackGetChatMessagesResult, this,
                                &A::onGetChatMessagesResult);
        connections_ << connect(m, &M::callbackHeaderDownloadResult, this,
                                &A::onHeaderDownloadResult);
        connections_ << connect(m, &M::callbackGetServiceMessagesResult, this,
                                &A::onGetServiceMessagesResult);
        connections_ << connect(m, &M::callbackPrepareFileUploadDataResult, this,
                                &A::onPrepareFileUploadDataResult);
        connections_ << connect(m, &M::callbackFileDownloadResult, this,
                                &A::onMessageDownloadResult);
        connections_ << connect(m, &M::callbackReady, this, &A::onMessageServiceClientReady);
        connections_ << connect(m, &M::newSessionTicket, this, &A::onNewSessionTicket);
    }

    // Needed before the first download is fetched, because the decryptor was given this path as
    // its place for files inside the container.
    if (fileSystem_ && !fileSystem_->pathExist(containerDownloadsPath_)) {
        fileSystem_->createDirectory(containerDownloadsPath_);
    }

    messagesQueue_ = std::make_unique<QueueManager>(requestsStorage_, certificatesStorage_,
                                                    QueueManager::Messages);
    QList<std::shared_ptr<PendingUpload>> changes;
    QList<std::shared_ptr<FileForDeviceExInternal2>> unrestored;
    // Restoring the queue also fills the order ids and two lists: uploads to defer again, and
    // downloads that could not be restored. The latter are asked for anew through their chats'
    // changes.
    messagesQueue_->init(&inOrderIds_, &changes, &unrestored);
    askChatChangesAgainFor(unrestored);
    filesQueue_ = std::make_unique<QueueManager>(requestsStorage_, certificatesStorage_,
                                                 QueueManager::Files);
    // The files queue passes null, as it has no order ids to restore.
    filesQueue_->init(nullptr);
    // Left until both queues exist, so that restored sends find them in place.
    restoreDeferredSends(changes);

    // The current state has to be asked for here. onCoreStateChanged acts on a change alone, so a
    // client that is already online would otherwise start with online_ false and wait for the next
    // transition.
    online_ = false;
    if (stateDispatcher_) {
        const std::shared_ptr<CoreStateGeneratedInterface> state =
            stateDispatcher_->getCurrentState();
        online_ = state && state->isOnlineState();
    }

    // No interval is set here. A start() without an argument, as in onRetryTimeout, reuses the
    // interval the timer was last given.
    retryTimer_ = std::make_unique<QTimer>();
    retryTimer_->setSingleShot(true);
    connect(retryTimer_.get(), &QTimer::timeout, this, [this]() { onRetryTimeout(); },
            Qt::DirectConnection);

    // Stands in for the offline-to-online transition that an already connected client will not
    // see. Offline, the same fetches are made by onCoreStateChanged later.
    if (online_) {
        fetchUploads();
        fetchDownloads();
        fetchGetChatMessages();
        fetchReadPointersFromCache();
    }

    chatMessagesFetchTimer_ = new QTimer(this);
    chatMessagesFetchTimer_->setSingleShot(true);
    // Half a second, single shot: starting a running QTimer again restarts it, so a burst of
    // starts ends in one fetch.
    chatMessagesFetchTimer_->setInterval(500);
    connect(chatMessagesFetchTimer_, &QTimer::timeout, this, [this]() { fetchGetChatMessages(); });
    chatMessagesTimeoutTimer_ = new QTimer(this);
    chatMessagesTimeoutTimer_->setSingleShot(true);
    // One minute, after which onGetChatMessagesTimeout takes over.
    chatMessagesTimeoutTimer_->setInterval(60000);
    connect(chatMessagesTimeoutTimer_, &QTimer::timeout, this,
            [this]() { onGetChatMessagesTimeout(); });

    // The base class comes last, when the queues and timers are in place; doDeinitialize likewise
    // ends with its base call.
    return CoreComponent::doInitialize();
}

void MessageSendReceiveHttpApi::doDeinitialize() {
    // What waited for a commit of the sending path goes now; answers not yet handled are
    // dropped, as any that came later would be.
    runLaterWrites();
    postsInFlight_ = 0;
    // The tasks are told to stop but not destroyed. The constructor makes them and their
    // connections once, and a later session uses the same objects.
    if (encryptorTask_) {
        encryptorTask_->setStopped(true);
    }
    if (decryptorTask_) {
        decryptorTask_->setStopped(true);
    }
    // Emptying this list makes the next doInitialize read the certificates from storage again.
    ownCertificates_.clear();
    // Forgetting the ticket means the first one of the next session is stored even if its bytes
    // are the same.
    storedSessionTicket_.clear();
    online_ = false;
    // Both readiness flags go back to false, so ready() is not emitted for a new session on the
    // strength of the old one.
    ownCertificatesLoaded_ = false;
    serviceClientReady_ = false;
    // The pointers are null from here until the next doInitialize; onRetryTimeout tests them for
    // that reason.
    messagesQueue_.reset();
    filesQueue_.reset();
    inOrderIds_.clear();
    inFlight_.clear();
    awaitingAnswer_.clear();
    sendAnswers_.clear();
    sendAnswersPosted_ = false;
    // Held in memory for this session's queues only: another account may sign in next.
    deferredSends_.clear();
    deferredServerIds_.clear();
    gatheredCerts_.clear();
    smapiEndpointUrl_.clear();
    retryTimer_.reset();
    // These timers are children of this object, but waiting for its destructor would let them fire
    // after the session. They are set to null because the object lives on and doInitialize makes
    // new ones.
    delete chatMessagesFetchTimer_;
    chatMessagesFetchTimer_ = nullptr;
    delete chatMessagesTimeoutTimer_;
    chatMessagesTimeoutTimer_ = nullptr;
    CoreComponent::doDeinitialize();
}

void MessageSendReceiveHttpApi::setInternalComponentsNames(const QString& encryptorName,
                                                           const QString& decryptorName) {
    // The names appear in the tasks' log lines, and the encryptor's also begins its splitter's
    // name: "Enc" gives "EncFileSplitter".
    encryptorTask_->setObjectName(encryptorName);
    decryptorTask_->setObjectName(decryptorName);
}

quint64 MessageSendReceiveHttpApi::getUniqueOpaque() {
    // Without a connection the value is 0, which is then not unique; a caller that needs a
    // distinct number has to have a connection.
    return frontendConnection_ ? frontendConnection_->getUniqueOpaque() : 0;
}

qint64 MessageSendReceiveHttpApi::getTimeDelta() {
    return frontendConnection_ ? frontendConnection_->getTimeDelta() : 0;
}

bool MessageSendReceiveHttpApi::isReady() {
    // Neither flag is enough alone: one says that the own certificates are loaded, the other that
    // the service client has reported ready.
    return ownCertificatesLoaded_ && serviceClientReady_;
}

std::shared_ptr<CoreApi::FileSystemInterface> MessageSendReceiveHttpApi::fileSystem() {
    return fileSystem_;
}

void MessageSendReceiveHttpApi::onRetryTimeout() {
    if (!retryTimer_) {
        return;
    }
    // Offline, a fetch would be pointless, so the timer is armed again with the same interval and
    // the queues keep their waiting mark.
    if (!online_) {
        retryTimer_->start();
        return;
    }
    // The marks are cleared before the fetches below, which would otherwise still find the queues
    // waiting for a retry.
    if (messagesQueue_) {
        messagesQueue_->setWaitingForRetry(false);
    }
    if (filesQueue_) {
        filesQueue_->setWaitingForRetry(false);
    }
    fetchUploads();
    fetchDownloads();
}

void MessageSendReceiveHttpApi::onCoreStateChanged(
    std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    // Compares the online flag and not the state itself. Moving between two states that both count
    // as online therefore starts no second round of fetches.
    if (!state || state->isOnlineState() == online_) {
        return;
    }
    online_ = state->isOnlineState();
    // Going offline just records the flag. The work below belongs to the return online, when
    // whatever piled up in the queues and caches can go out.
    if (!online_) {
        return;
    }
    fetchUploads();
    fetchDownloads();
    fetchGetChatMessages();
    sheduleSendDeleteMessages();
    fetchReadPointersFromCache();
    // Read pointers of service messages are sent from the cache here, on a transition; the startup
    // path in doInitialize does not include this step.
    fetchServiceMessagesReadPointersFromCache();
}

void MessageSendReceiveHttpApi::onMessageServiceClientReady() {
    serviceClientReady_ = true;
    if (serviceInfoApi_) {
        // Analytics events held back until now do not depend on the certificates, so they go out
        // before the test below.
        postMemCall(serviceInfoApi_.get(), &ServiceInfoApiInterface::sendSheduledAnalitycsEvents);
    }
    // If the certificates are not loaded yet, nothing is announced here; the flag set above stays
    // and keeps isReady one step from true.
    if (ownCertificatesLoaded_) {
        emit ready();
        fetchUploads();
    }
}

void MessageSendReceiveHttpApi::onSmapiAccessTokenRecieved(const QByteArray& token) {
    // An empty token counts as a failure and is not passed on, so it does not replace the one the
    // client already has.
    if (token.isEmpty()) {
        qCCritical(lcMessagesApi).noquote()
            << objectName() << "onSmapiAccessTokenRecieved" << "FAILED!";
        return;
    }
    if (messageServiceClient_) {
        // Goes through postMemCall instead of a direct call, like the other calls from here into
        // the service client.
        postMemCall(messageServiceClient_.get(),
                    &MessageServiceClientInterface::setSmapiAccessToken, token);
    }
}

void MessageSendReceiveHttpApi::onSMAPIRenewTokenResult(qulonglong /*opaqueData*/,
                                                        qulonglong result,
                                                        const QByteArray& token) {
    // A nonzero result is a failed renewal and leaves the current token in use. On zero the token
    // takes the same path as one sent unasked, including the check for an empty value.
    if (result != 0) {
        return;
    }
    onSmapiAccessTokenRecieved(token);
}

void MessageSendReceiveHttpApi::renewSmapiToken() {
    if (frontendConnection_) {
        // The outcome arrives in onSMAPIRenewTokenResult, which ignores the opaque number, so
        // overlapping requests are not told apart and the last good answer wins.
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendSMAPIRenewToken,
                    getUniqueOpaque());
    }
}

void MessageSendReceiveHttpApi::onNewSessionTicket(const QByteArray& ticket, int lifetimeHint) {
    // Logs the lifetime but not the ticket, which is a credential.
    qCDebug(lcMessagesApi).noquote() << objectName()
                                     << "MessageSendReceiveHttpApi::onNewSessionTicket"
                                     << lifetimeHint;
    // The hint counts seconds from now: 7200 puts the expiry two hours ahead.
    const QDateTime expiry = QDateTime::currentDateTime().addSecs(lifetimeHint);
    // A ticket that equals the stored one is not written again, so the account model keeps the
    // expiry from its first arrival, even if the hint has changed. Without an account model the
    // ticket is not remembered either.
    if (accountModel_ && ticket != storedSessionTicket_) {
        storedSessionTicket_ = ticket;
        accountModel_->storeSMApiSessionTicket(ticket, expiry);
    }
}

void MessageSendReceiveHttpApi::onClientSettingsResult(const QMap<QString, QString>& clientSettings,
                                                       uchar contourInfo,
                                                       qulonglong /*clientSettingsHash*/,
                                                       bool /*changed*/) {
    QString key;
    // The contour selects the settings key, 0 for the regular endpoint and 1 for the test one.
    // Another value leaves the key empty, and the test below then returns without changing the
    // endpoint.
    if (contourInfo == 0) {
        key = QStringLiteral("smapi.endpoint");
    } else if (contourInfo == 1) {
        key = QStringLiteral("smapi.endpoint.test");
    } else {
        NUVARO_DCHECK(false,
                      "Unhandled countour type in MessageSendReceiveHttpApi::onClientSettingsResult");
    }
    const auto it = clientSettings.constFind(key);
    // The empty key is tested on its own, so that a settings entry with an empty name could not be
    // taken for an endpoint.
    if (key.isEmpty() || it == clientSettings.constEnd()) {
        NUVARO_DCHECK(false, "No smapi endpoint provided from server...");
        return;
    }
    const ApiEndpointInfo info(it.value());
    // Checked before the URL is stored or passed on, so a refused endpoint leaves the previous one
    // in force both here and in the client.
    if (!endpointAllowed(info)) {
        NUVARO_DCHECK(false, "Plain http smapi endpoint refused for a host that is not loopback");
        return;
    }
    smapiEndpointUrl_ = info.url;
    if (messageServiceClient_) {
        postMemCall(messageServiceClient_.get(),
                    &MessageServiceClientInterface::setApiEndpointInfo, info);
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
