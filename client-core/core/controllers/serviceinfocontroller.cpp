/*
 * Passes service calls from the application to the model, relays the model's events outward and
 * turns core state changes into an online status. Initialisation wires the signals once the
 * dependencies are ready; from then on each state notification goes through onStateChanged, which
 * publishes the status atomically and signals only real changes. An accepted move to background
 * tells the model, answers the delegate and starts a one-shot watchdog, which an accepted return
 * to foreground stops. If the watchdog expires first, the busy bits still set are collected into a
 * log message and those with a setter are cleared.
 */
#include "core/controllers/serviceinfocontroller.h"

#include <QLoggingCategory>

#include "core/api/accountmodelinternalinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

Q_LOGGING_CATEGORY(lcServiceInfoController, "c.srinf.cn")

namespace {

using Query = bool (CoreApi::CoreStateGeneratedInterface::*)() const;
using Setter = bool (CoreApi::StateDispatcherInterface::*)(bool);

// One row of the table that the watchdog's timeout walks: how to read a bit, how to report it and
// how to reset it. Covering a further bit takes a new row and no change to the loop.
struct BusyBit {
    // Pointer to a const member function, applied to the state object fetched at the timeout.
    Query query;
    // Appended to the report as it stands; the loop adds no separator, so the comma has to be part
    // of the text.
    const char* text;
    // Null: reported, never cleared.
    Setter clear;
};

// Only the first text ends in a blank: the report keeps this form.
const BusyBit kBusyBits[] = {
    {&CoreApi::CoreStateGeneratedInterface::isStartingNewCallState, "isStartingNewCallState, ",
     &CoreApi::StateDispatcherInterface::setStartingNewCallState},
    {&CoreApi::CoreStateGeneratedInterface::isStartingNewGroupCallState,
     "isStartingNewGroupCallState,",
     &CoreApi::StateDispatcherInterface::setStartingNewGroupCallState},
    {&CoreApi::CoreStateGeneratedInterface::isCallInProcessState, "isCallInProcessState,",
     &CoreApi::StateDispatcherInterface::setCallInProcessState},
    {&CoreApi::CoreStateGeneratedInterface::isSendingMessagesState, "isSendingMessagesState,",
     &CoreApi::StateDispatcherInterface::setSendingMessagesState},
    {&CoreApi::CoreStateGeneratedInterface::isSendingFilesState, "isSendingFilesState,",
     &CoreApi::StateDispatcherInterface::setSendingFilesState},
    {&CoreApi::CoreStateGeneratedInterface::isReceivingMessagesState, "isReceivingMessagesState,",
     &CoreApi::StateDispatcherInterface::setReceivingMessagesState},
    {&CoreApi::CoreStateGeneratedInterface::isReceivingFilesState, "isReceivingFilesState,",
     &CoreApi::StateDispatcherInterface::setReceivingFilesState},
    {&CoreApi::CoreStateGeneratedInterface::isPlayingAudioMsgState, "isPlayingAudioMsgState,",
     &CoreApi::StateDispatcherInterface::setPlayingAudioMsgState},
    {&CoreApi::CoreStateGeneratedInterface::isCoreIsStartingState, "isCoreIsStartingState,",
     nullptr},
    {&CoreApi::CoreStateGeneratedInterface::isCoreIsStoppingState, "isCoreIsStoppingState,",
     nullptr},
    {&CoreApi::CoreStateGeneratedInterface::isCoreStoppedState, "isCoreStoppedState,", nullptr},
    {&CoreApi::CoreStateGeneratedInterface::isFetchingContactDataState,
     "isFetchingContactDataState,", &CoreApi::StateDispatcherInterface::setFetchingContactDataState},
    {&CoreApi::CoreStateGeneratedInterface::isFetchingGroupsDataState,
     "isFetchingGroupsDataState,", &CoreApi::StateDispatcherInterface::setFetchingGroupsDataState},
    {&CoreApi::CoreStateGeneratedInterface::isWritingContainerFile, "isWritingContainerFileState,",
     &CoreApi::StateDispatcherInterface::setWritingContainerFileState},
    {&CoreApi::CoreStateGeneratedInterface::isToneIsPlayingState, "isToneIsPlayingState,",
     &CoreApi::StateDispatcherInterface::setToneIsPlayingState},
    {&CoreApi::CoreStateGeneratedInterface::isImportingAccountData, "isImportingAccountDataState,",
     &CoreApi::StateDispatcherInterface::setImportingAccountData},
};

}  // namespace

// Takes shared ownership of its collaborators but does not call them yet; their readiness is
// checked in doInitialize.
ServiceInfoController::ServiceInfoController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CryptoContainerInterface>& container,
    const std::shared_ptr<ServiceInfoModelInterface>& model,
    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accounts,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& dispatcher)
    : ServiceInfoGeneratedInterface(true),
      container_(container),
      model_(model),
      accounts_(accounts),
      dispatcher_(dispatcher) {
    // After the move, queued slots run on the core thread. QObject permits this only from the
    // object's current thread and without a parent, so it belongs here in the constructor. With a
    // null thread the object stays on the thread that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

ServiceInfoController::~ServiceInfoController() = default;

bool ServiceInfoController::doInitialize() {
    // Tested before the first connect, so a refused attempt leaves no connections behind and a
    // later one cannot double them.
    if (!dependencyReady(container_.get()) || !dependencyReady(model_.get()) ||
        !dependencyReady(dispatcher_.get())) {
        return false;
    }
    // A queued connection copies its arguments into an event, which requires the shared pointer to
    // be a registered metatype; without this the state notifications would not be delivered.
    qRegisterMetaType<std::shared_ptr<CoreApi::CoreStateGeneratedInterface>>();
    // Queued even when both objects share a thread: the handler runs from the event loop, after
    // the dispatcher's emitting call has moved on.
    connections_ << connect(dispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
                            this, &ServiceInfoController::onStateChanged, Qt::QueuedConnection);
    // The model's events are connected signal to signal, so they reach the application with
    // unchanged arguments and no handler here in between.
    const ServiceInfoModelInterface* model = model_.get();
    connections_ << connect(model, &ServiceInfoModelInterface::callbackFirewallWarning, this,
                            &ServiceInfoGeneratedInterface::callbackFirewallWarning);
    connections_ << connect(model, &ServiceInfoModelInterface::callbackConnectionPreempted, this,
                            &ServiceInfoGeneratedInterface::callbackConnectionPreempted);
    connections_ << connect(model, &ServiceInfoModelInterface::callbackClientVersionNotSupported,
                            this, &ServiceInfoGeneratedInterface::callbackClientVersionNotSupported);
    connections_ << connect(model, &ServiceInfoModelInterface::callbackDeviceDeletedByUser, this,
                            &ServiceInfoGeneratedInterface::callbackDeviceDeletedByUser);
    connections_ << connect(model, &ServiceInfoModelInterface::callbackNeedRepeatAuthorization,
                            this, &ServiceInfoGeneratedInterface::callbackNeedRepeatAuthorization);
    return ServiceInfoGeneratedInterface::doInitialize();
}

void ServiceInfoController::doDeinitialize() {
    // Readers on other threads see Offline from here on; no status signal accompanies this reset.
    onlineStatus_.store(int(CoreApi::OnlineStatus::Offline));
    // Reset together with the published status, so that the first online state after a new
    // initialisation counts as a change and is signalled.
    lastOnline_ = false;
    if (watchdog_) {
        watchdog_->stop();
    }
    ServiceInfoGeneratedInterface::doDeinitialize();
}

void ServiceInfoController::setPushToken(const QString& token, CoreApi::PushTokenType type) {
    if (model_) {
        // The token travels to the model as UTF-8 bytes. Without a model the call is dropped
        // silently.
        model_->requestSaveTokenV2(token.toUtf8(), type);
    }
}

CoreApi::OnlineStatus ServiceInfoController::getAccountOnlineStatus() {
    return CoreApi::OnlineStatus(onlineStatus_.load());
}

bool ServiceInfoController::setPinCode(const QString& pin) {
    // False covers both a missing model and a refusal by the model; the PIN calls below share this
    // pattern, so callers cannot tell the two apart.
    return model_ && model_->setPinCode(pin);
}

bool ServiceInfoController::checkPinCode(const QString& pin) {
    return model_ && model_->checkPinCode(pin);
}

bool ServiceInfoController::isPinInstalled() {
    return model_ && model_->isPinInstalled();
}

bool ServiceInfoController::setBiometricKey(const QString& key) {
    return model_ && model_->setBiometricKey(key);
}

bool ServiceInfoController::isBiometricKeyInstalled() {
    return model_ && model_->isBiometricKeyInstalled();
}

bool ServiceInfoController::getTestMark() {
    return model_ && model_->getTestMark();
}

QString ServiceInfoController::getServerTextMark() {
    // Without a model the answer is a null QString, which also tests as empty.
    return model_ ? model_->getServerTextMark() : QString();
}

void ServiceInfoController::setIosXCodeVersion(bool) {}

void ServiceInfoController::setRootSslCertificates(const QList<QByteArray>&) {}

// Gate for both foreground and background moves: the controller must be initialised, the container
// open and the model present. The pointer tests come before the calls through them.
bool ServiceInfoController::canMove() const {
    return isInitialized() && container_ && container_->isOpen() && model_;
}

void ServiceInfoController::didEnterBackground(
    CoreApi::DidEnterBackgroundResultDelegate delegate) {
    // A refused move still answers the delegate, so the caller is not left waiting, and it starts
    // no watchdog.
    if (!canMove()) {
        delegate.callOnce(false);
        return;
    }
    // The model learns of the move before the caller gets its answer, and the time allowance
    // starts only after both.
    model_->didEnterBackground();
    delegate.callOnce(true);
    startWatchdog();
}

void ServiceInfoController::didEnterForeground(
    CoreApi::DidEnterForegroundResultDelegate delegate) {
    if (!canMove()) {
        delegate.callOnce(false);
        return;
    }
    model_->didEnterForeground();
    delegate.callOnce(true);
    // Null when no move to background has been accepted yet, for example on a first foreground
    // call after launch.
    if (watchdog_) {
        watchdog_->stop();
    }
}

void ServiceInfoController::addAnalyticsEvent(CoreApi::AnalyticsEventType type,
                                              const QString& properties) {
    if (model_) {
        model_->addAnalyticsEvent(type, properties, QString());
    }
}

void ServiceInfoController::onStateChanged(
    std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    if (!state) {
        return;
    }
    const bool online = state->isOnlineState();
    // The dispatcher reports changes of other state bits too, so repeats are filtered here. The
    // sequence offline, online, online, offline emits twice: Online, then Offline. An initial
    // offline state emits nothing, since lastOnline_ starts false.
    if (online == lastOnline_) {
        return;
    }
    lastOnline_ = online;
    const CoreApi::OnlineStatus status =
        online ? CoreApi::OnlineStatus::Online : CoreApi::OnlineStatus::Offline;
    // Stored before the signal, so a slot that calls getAccountOnlineStatus reads the new value.
    onlineStatus_.store(int(status));
    emit callbackOnlineStatusChanged(status);
}

void ServiceInfoController::startWatchdog() {
    // Created on first use because a QTimer belongs to the thread that creates it and has to be
    // started and stopped there; one made in the constructor would not follow moveToThread, being
    // no child of this object. The timer is then reused, so timeout is connected once.
    if (!watchdog_) {
        watchdog_ = std::make_shared<QTimer>();
        watchdog_->setSingleShot(true);
        watchdog_->setInterval(kBackgroundWorkLimitMs);
        connect(watchdog_.get(), &QTimer::timeout, this,
                &ServiceInfoController::onBackgroundWorkTimeout);
    }
    // Starting a running timer restarts it. Moves to background at 0 ms and 60000 ms give a single
    // timeout at 180000 ms, not at 120000 ms.
    watchdog_->start();
}

void ServiceInfoController::onBackgroundWorkTimeout() {
    QString message = QStringLiteral("Background work timeout: ");
    // May be null; the report is then written without any state texts.
    const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state =
        dispatcher_ ? dispatcher_->getCurrentState() : nullptr;
    if (state) {
        for (const BusyBit& bit : kBusyBits) {
            // Idle bits are left out of the report and not touched. With only message and file
            // sending busy, the text becomes "Background work timeout:
            // isSendingMessagesState,isSendingFilesState, Operation: " followed by the
            // description.
            if (!((*state).*bit.query)()) {
                continue;
            }
            message += QLatin1String(bit.text);
            // Starting, stopping and stopped are phases of the core itself, so they carry a null
            // setter and are only named. The dispatcher needs no test here, because a non-null
            // state can only have come from it.
            if (bit.clear) {
                ((*dispatcher_).*bit.clear)(false);
            }
        }
    }
    message += QStringLiteral(" Operation: ");
    if (dispatcher_) {
        message += dispatcher_->getOperationDescription();
    }
    // Without noquote, QDebug would wrap the strings in quotation marks and escape special
    // characters.
    qCCritical(lcServiceInfoController).noquote() << objectName() << message;
    // The temporary byte array lives until the end of this statement, so the pointer is valid
    // during the call but must not be kept. Characters outside Latin-1 are lost in this copy.
    nuvaro::log::firebaseLog(message.toLatin1().constData());
}
