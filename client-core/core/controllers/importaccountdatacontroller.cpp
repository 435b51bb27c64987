#include "core/controllers/importaccountdatacontroller.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include "core/components/statedispatcherinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcImportAccountData, "c.accnt.cn")

namespace CoreApi {

namespace {

const QString kFinishedSection = QStringLiteral("ImportAccountData");
const QString kFinishedKey = QStringLiteral("ImportAccountDataFinished");

const char* resultName(int errcode) {
    switch (errcode) {
        case 2:
            return "NetworkError";
        case 3:
            return "EncryptionError";
        case 4:
            return "LogicError";
        case 5:
            return "FileIoError";
        case 6:
            return "Stopped";
        case 7:
            return "ReceiverDeviceError";
        case 8:
            return "HashError";
        default:
            return "NotFound";
    }
}

}  // namespace

ImportAccountDataManagerGeneratedInterface::ImportAccountDataManagerGeneratedInterface(
    bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<ImportAccountDataState>("CoreApi::ImportAccountDataState");
}

ImportAccountDataController::ImportAccountDataController(
    const std::shared_ptr<CoreThread>& thread,
    std::shared_ptr<StateDispatcherInterface> stateDispatcher,
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage,
    std::shared_ptr<ContactsModelInterface> contactsModel, std::shared_ptr<MessageApi> messageApi,
    std::shared_ptr<ChatsModelInterface> chatsModel)
    : ImportAccountDataManagerGeneratedInterface(true),
      stateDispatcher_(std::move(stateDispatcher)),
      contactsModel_(std::move(contactsModel)),
      messageApi_(std::move(messageApi)),
      settingsStorage_(std::move(settingsStorage)),
      chatsModel_(std::move(chatsModel)) {
    qRegisterMetaType<ContactRecoveryProgress>("ContactRecoveryProgress");
    qRegisterMetaType<ApiV2::DownloadedMessage>("CoreApi::ApiV2::DownloadedMessage");
    qRegisterMetaType<MessageApi::OperationType>(
        "CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType");
    qRegisterMetaType<MessageApi::Result>(
        "CoreApi::ApiV2::MessageSendReceiverApiInterface::Result");
    clock_.start();
    lastEmissionMs_ = monotonicMs();
    inactivityTimer_ = new QTimer(this);
    inactivityTimer_->setObjectName(QStringLiteral("importInactivityTimer"));
    inactivityTimer_->setSingleShot(true);
    inactivityTimer_->setInterval(kInactivityMs);
    connect(inactivityTimer_, &QTimer::timeout, this, &ImportAccountDataController::onInactivity);
    if (thread) {
        moveToThread(thread.get());
    }
}

ImportAccountDataController::~ImportAccountDataController() = default;

qint64 ImportAccountDataController::monotonicMs() const {
    return clock_.elapsed();
}

// ---- Lifecycle ------------------------------------------------------------------------------

bool ImportAccountDataController::doInitialize() {
    setCurrentState(ImportAccountDataState::ImportFinished);
    return ImportAccountDataManagerGeneratedInterface::doInitialize();
}

void ImportAccountDataController::doDeinitialize() {
    lastOnline_ = false;
    // A timer left running would end an import of a later session.
    inactivityTimer_->stop();
    ImportAccountDataManagerGeneratedInterface::doDeinitialize();
}

bool ImportAccountDataController::prepareImport() {
    if (QThread::currentThread() != thread()) {
        bool prepared = false;
        if (!invokeBlockedQueuedConnectionWithoutDeadlock(
                this, [this]() { return prepareImport(); }, &prepared, kStartLimitMs)) {
            return false;
        }
        return prepared;
    }
    if (!isInitialized()) {
        return false;
    }
    const ImportAccountDataState current = state();
    if (current != ImportAccountDataState::ImportFinished &&
        current != ImportAccountDataState::NotStarted) {
        return false;
    }
    setCurrentState(ImportAccountDataState::NotStarted);
    return true;
}

// ---- State and percentages ------------------------------------------------------------------

ImportAccountDataState ImportAccountDataController::state() const {
    return static_cast<ImportAccountDataState>(state_.load());
}

void ImportAccountDataController::setCurrentState(ImportAccountDataState state) {
    const qint16 value = static_cast<qint16>(state);
    if (state_.exchange(value) == value) {
        return;
    }
    markEmission();
    emit callbackStateChanged(state);
}

bool ImportAccountDataController::tooSoon() const {
    return monotonicMs() - lastEmissionMs_ <= kProgressIntervalMs;
}

void ImportAccountDataController::markEmission() {
    lastEmissionMs_ = monotonicMs();
}

qint64 ImportAccountDataController::contactsPercent() const {
    return expectedContacts_ == 0 ? 100 : fetchedContacts_ * 100 / expectedContacts_;
}

qint64 ImportAccountDataController::messagesPercent() const {
    return expectedMessages_ == 0 ? 100 : receivedMessages_ * 100 / expectedMessages_;
}

ImportAccountDataState ImportAccountDataController::getCurrentState() {
    return state();
}

qint64 ImportAccountDataController::getTotalContactsCount() {
    return 100;
}

qint64 ImportAccountDataController::getTotalMessagesCount() {
    return 100;
}

qint64 ImportAccountDataController::getCurrentContactsCount() {
    if (QThread::currentThread() != thread()) {
        qint64 value = 0;
        if (!invokeBlockedQueuedConnectionWithoutDeadlock(
                this, [this]() { return getCurrentContactsCount(); }, &value, kStartLimitMs)) {
            return 0;
        }
        return value;
    }
    return contactsPercent();
}

qint64 ImportAccountDataController::getCurrentMessagesCount() {
    if (QThread::currentThread() != thread()) {
        qint64 value = 0;
        if (!invokeBlockedQueuedConnectionWithoutDeadlock(
                this, [this]() { return getCurrentMessagesCount(); }, &value, kStartLimitMs)) {
            return 0;
        }
        return value;
    }
    return messagesPercent();
}

void ImportAccountDataController::setCurrentContactsCount(qlonglong count) {
    fetchedContacts_ = count;
    if (expectedContacts_ > 0 && count * 100 / expectedContacts_ > 100) {
        return;
    }
    if (tooSoon() && count != expectedContacts_) {
        return;
    }
    markEmission();
    emit callbackCurrentContactsCountChanged(contactsPercent());
}

void ImportAccountDataController::setCurrentMessagesCount(qlonglong count) {
    qCDebug(lcImportAccountData).noquote()
        << objectName() << "setCurrentMessagesCount" << expectedMessages_ << count;
    receivedMessages_ = count;
    const qint64 percent = expectedMessages_ > 0 ? count * 100 / expectedMessages_ : 0;
    if (expectedMessages_ > 0 && percent > 100) {
        lastMessagesPercent_ = percent;
        return;
    }
    if (percent <= lastMessagesPercent_) {
        lastMessagesPercent_ = percent;
        return;
    }
    lastMessagesPercent_ = percent;
    if (tooSoon() && count != expectedMessages_) {
        return;
    }
    markEmission();
    emit callbackCurrentMessagesCountChanged(messagesPercent());
}

// ---- Operations -----------------------------------------------------------------------------

void ImportAccountDataController::connectRecoveryProgress() {
    if (!contactsModel_) {
        return;
    }
    // Unique: a report delivered twice would ask for the group chats twice.
    const QMetaObject::Connection connection = connect(
        contactsModel_.get(), &ContactsModelInterface::callbackContactsRecoveryProgressChanged,
        this, &ImportAccountDataController::onContactsRecoveryProgressChanged,
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    if (connection) {
        connections_ << connection;
    }
}

void ImportAccountDataController::beginContacts() {
    const std::shared_ptr<CoreStateGeneratedInterface> word =
        stateDispatcher_ ? stateDispatcher_->getCurrentState() : nullptr;
    if (word && word->isOnlineState()) {
        setCurrentState(ImportAccountDataState::ImportingContacts);
        if (contactsModel_) {
            contactsModel_->requestGetContactList();
        }
    } else {
        setCurrentState(ImportAccountDataState::ConnectingToServer);
    }
}

void ImportAccountDataController::start() {
    if (QThread::currentThread() != thread()) {
        invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [this]() { start(); }, static_cast<void*>(nullptr), kStartLimitMs);
        return;
    }
    fetchedContacts_ = 0;
    receivedMessages_ = 0;
    lastMessagesPercent_ = 0;
    if (state() != ImportAccountDataState::NotStarted) {
        return;
    }
    connectRecoveryProgress();
    // Unique: an import started again after an earlier one must not count everything twice.
    const auto unique = [](Qt::ConnectionType type) {
        return static_cast<Qt::ConnectionType>(type | Qt::UniqueConnection);
    };
    QMetaObject::Connection connection;
    if (stateDispatcher_) {
        qRegisterMetaType<std::shared_ptr<CoreStateGeneratedInterface>>(
            "std::shared_ptr<CoreApi::CoreStateGeneratedInterface>");
        connection =
            connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                    &ImportAccountDataController::onCoreStateChanged, unique(Qt::QueuedConnection));
        if (connection) {
            connections_ << connection;
        }
    }
    if (messageApi_) {
        connection = connect(messageApi_.get(), &MessageApi::callbackMessageReceivedNotify, this,
                             &ImportAccountDataController::onMessageReceivedNotify,
                             unique(Qt::AutoConnection));
        if (connection) {
            connections_ << connection;
        }
        connection = connect(messageApi_.get(), &MessageApi::callbackErrorOccurred, this,
                             &ImportAccountDataController::onCallbackErrorOccurred,
                             unique(Qt::AutoConnection));
        if (connection) {
            connections_ << connection;
        }
        connection =
            connect(messageApi_.get(), &MessageApi::callbackIncomingMessagesListLoaded, this,
                    &ImportAccountDataController::onCallbackIncomingMessagesListLoaded,
                    unique(Qt::AutoConnection));
        if (connection) {
            connections_ << connection;
        }
    }
    // Every end of the import clears it again.
    if (stateDispatcher_) {
        stateDispatcher_->setImportingAccountData(true);
    }
    beginContacts();
}

void ImportAccountDataController::retry() {
    if (QThread::currentThread() != thread()) {
        invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [this]() { retry(); }, static_cast<void*>(nullptr), kStartLimitMs);
        return;
    }
    connectRecoveryProgress();
    beginContacts();
}

void ImportAccountDataController::abort() {
    if (QThread::currentThread() != thread()) {
        invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [this]() { abort(); }, static_cast<void*>(nullptr), kStartLimitMs);
        return;
    }
    setCurrentState(ImportAccountDataState::ImportFinished);
    writeFinishedFlag();
    clearImportingBit();
}

// ---- Ending ---------------------------------------------------------------------------------

void ImportAccountDataController::writeFinishedFlag() {
    if (settingsStorage_) {
        settingsStorage_->setValue(kFinishedSection, kFinishedKey, QVariant(true), false);
    }
}

void ImportAccountDataController::clearImportingBit() {
    if (stateDispatcher_) {
        stateDispatcher_->setImportingAccountData(false);
    }
}

void ImportAccountDataController::finishAfterMessages() {
    setCurrentMessagesCount(expectedMessages_);
    setCurrentState(ImportAccountDataState::ImportFinished);
    writeFinishedFlag();
    clearImportingBit();
}

void ImportAccountDataController::giveUp() {
    writeFinishedFlag();
    clearImportingBit();
    setCurrentMessagesCount(expectedMessages_);
    setCurrentState(ImportAccountDataState::ImportFinished);
}

void ImportAccountDataController::onInactivity() {
    if (!isInitialized()) {
        return;
    }
    // Without it an import that receives no message would never end.
    if (state() == ImportAccountDataState::ImportingMessages) {
        qCDebug(lcImportAccountData).noquote() << objectName() << "onInactivity";
        finishAfterMessages();
    }
}

// ---- Reports --------------------------------------------------------------------------------

void ImportAccountDataController::onContactsRecoveryProgressChanged(
    ContactRecoveryProgress progress) {
    switch (progress.state) {
        case ContactRecoveryProgress::Fetching:
            setCurrentState(ImportAccountDataState::ImportingContacts);
            expectedContacts_ = progress.total;
            setCurrentContactsCount(progress.current);
            break;
        case ContactRecoveryProgress::Finished:
            if (contactsModel_) {
                disconnect(contactsModel_.get(),
                           &ContactsModelInterface::callbackContactsRecoveryProgressChanged, this,
                           &ImportAccountDataController::onContactsRecoveryProgressChanged);
            }
            setCurrentContactsCount(progress.current);
            if (chatsModel_) {
                chatsModel_->requestGetGroupChatsList();
            }
            setCurrentState(ImportAccountDataState::ImportingMessages);
            inactivityTimer_->start(kInactivityMs);
            break;
        case ContactRecoveryProgress::ConnectingToServer:
            setCurrentState(ImportAccountDataState::ConnectingToServer);
            qCDebug(lcImportAccountData) << "onContactsRecoveryProgressChanged"
                                         << "ContactRecoveryProgress::State::ConnectingToServer";
            break;
        case ContactRecoveryProgress::UnknownError:
            setCurrentState(ImportAccountDataState::ImportError);
            qCDebug(lcImportAccountData) << "onContactsRecoveryProgressChanged"
                                         << "ContactRecoveryProgress::State::UnknownError";
            break;
        default:
            break;
    }
}

void ImportAccountDataController::onCoreStateChanged(
    std::shared_ptr<CoreStateGeneratedInterface> word) {
    if (!word) {
        return;
    }
    const bool online = word->isOnlineState();
    if (online == lastOnline_) {
        return;
    }
    lastOnline_ = online;
    const ImportAccountDataState current = state();
    if (online) {
        if (current == ImportAccountDataState::ConnectingToServer) {
            fetchedContacts_ = 0;
            receivedMessages_ = 0;
            if (contactsModel_) {
                contactsModel_->requestGetContactList();
            }
        }
        return;
    }
    switch (current) {
        case ImportAccountDataState::ImportingMessages:
            // The report was cut when the contacts completed.
            connectRecoveryProgress();
            setCurrentState(ImportAccountDataState::ConnectingToServer);
            break;
        case ImportAccountDataState::ImportingContacts:
        case ImportAccountDataState::ImportError:
            setCurrentState(ImportAccountDataState::ConnectingToServer);
            break;
        default:
            break;
    }
}

void ImportAccountDataController::onMessageReceivedNotify(qulonglong msgId,
                                                          ApiV2::DownloadedMessage msg,
                                                          bool haveMore) {
    Q_UNUSED(msgId);
    Q_UNUSED(msg);
    qCDebug(lcImportAccountData) << "onMessageReceivedNotify" << (haveMore ? "true" : "false");
    if (!isInitialized()) {
        return;
    }
    inactivityTimer_->start(kInactivityMs);
    setCurrentMessagesCount(receivedMessages_ + 1);
    if (receivedMessages_ < expectedMessages_ ||
        state() != ImportAccountDataState::ImportingMessages) {
        return;
    }
    finishAfterMessages();
}

void ImportAccountDataController::onCallbackErrorOccurred(MessageApi::OperationType opcode,
                                                          qulonglong msgId,
                                                          MessageApi::Result errcode,
                                                          QByteArray senderHash) {
    const int code = static_cast<int>(errcode);
    if (code == 2) {
        inactivityTimer_->stop();
        setCurrentState(ImportAccountDataState::ConnectingToServer);
    } else if (code == 1 || (code >= 3 && code <= 8)) {
        inactivityTimer_->stop();
        if (failureCount_ > 2) {
            giveUp();
        } else {
            setCurrentState(ImportAccountDataState::ImportError);
            ++failureCount_;
        }
    } else {
        return;
    }
    qCDebug(lcImportAccountData).noquote()
        << objectName() << "onCallbackErrorOccurred" << int(opcode) << msgId << resultName(code)
        << QString::fromLatin1(nuvaro::log::loginHashForLog(senderHash));
}

void ImportAccountDataController::onCallbackIncomingMessagesListLoaded(qlonglong msg_count) {
    if (msg_count != 0) {
        inactivityTimer_->start(kInactivityMs);
        return;
    }
    finishAfterMessages();
}

}  // namespace CoreApi
