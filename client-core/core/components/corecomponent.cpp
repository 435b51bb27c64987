/*
 * Runs the life cycle of a component: it moves the work of starting and stopping to the
 * component's own thread, stops children before their owner and refuses queued slot calls while
 * the component is down. Callers use initialize and deinitialize; these call the virtual
 * doInitialize and doDeinitialize, whose base versions flip the atomic flag that other threads
 * read.
 */
#include "corecomponent.h"

#include "core/utils/logger.h"
#include "core/utils/postcall.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcCoreComponent, "c.utils.cp")

CoreComponent::CoreComponent(bool dropQueuedCalls)
    : QObject(nullptr), dropQueuedCalls_(dropQueuedCalls) {}

CoreComponent::~CoreComponent() = default;

bool CoreComponent::initialize() {
    if (initialized_.load()) {
        NUVARO_DCHECK(false, "re-initialization here");
        return true;
    }
    // The request below may itself travel as a queued slot invocation, which the filter would
    // otherwise drop.
    if (dropQueuedCalls_) {
        removeEventFilter(this);
    }

    bool result = false;
    // A blocking queued call to the current thread would wait for itself, so on the own thread the
    // work is called directly.
    if (QThread::currentThread() == thread()) {
        result = doInitialize();
    } else {
        invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [this]() { return doInitialize(); }, &result, kStartLimitMs);
    }
    if (result) {
        return true;
    }
    if (dropQueuedCalls_) {
        // The start failed, so the filter goes back and queued slot calls are dropped until the
        // next attempt.
        installEventFilter(this);
    }
    return false;
}

void CoreComponent::deinitialize() {
    if (!initialized_.load()) {
        return;
    }
    // A copy, because deinitializeStagedComponents erases from the map during the loop. With A and
    // B in stage 1 and C in stage 2, the order of stopping is C, B, A.
    const auto stages = stagedComponents_;
    for (auto it = stages.crbegin(); it != stages.crend(); ++it) {
        deinitializeStagedComponents(it->first);
    }
    stagedComponents_.clear();

    if (QThread::currentThread() == thread()) {
        doDeinitialize();
    } else {
        invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [this]() { doDeinitialize(); }, static_cast<void*>(nullptr), kStartLimitMs);
    }
}

// Starts the child at once; the stage number decides when it stops. A null child or one that fails
// to start is not kept, so it is not stopped later either.
bool CoreComponent::initializeStagedComponent(int stage,
                                              const std::shared_ptr<CoreComponent>& component) {
    if (!component || !component->initialize()) {
        return false;
    }
    stagedComponents_[stage].push_back(component);
    return true;
}

void CoreComponent::deinitializeStagedComponents(int stage) {
    const auto it = stagedComponents_.find(stage);
    if (it == stagedComponents_.end()) {
        return;
    }
    const auto children = it->second;
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        (*child)->deinitialize();
    }
    stagedComponents_.erase(stage);
}

bool CoreComponent::doInitialize() {
    NUVARO_DCHECK(QThread::currentThread() == thread(),
                  "CoreComponent::initialize should be called from own thread");
    // Overrides call this last, so other threads see the component as initialised after the
    // subclass has finished its own setup.
    initialized_.store(true);
    return true;
}

void CoreComponent::doDeinitialize() {
    for (const auto& connection : qAsConst(connections_)) {
        QObject::disconnect(connection);
    }
    if (dropQueuedCalls_) {
        // Slot calls already waiting in the queue reach the filter after this method has returned
        // and the flag is false, so they are dropped.
        installEventFilter(this);
    }
    connections_.clear();
    initialized_.store(false);
}

bool CoreComponent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::MetaCall) {
        // Returning true swallows the event, which means the queued slot never runs. Other kinds
        // of event, such as timers, pass.
        return !initialized_.load();
    }
    return false;
}

bool CoreComponent::dependencyReady(const CoreComponent* component) {
    if (!component) {
        NUVARO_DCHECK(false, "an instance of a dependent core component has not been created");
        return false;
    }
    if (!component->isInitialized()) {
        NUVARO_DCHECK(false, "an instance of a dependent core component has not been initialized");
        return false;
    }
    return true;
}
