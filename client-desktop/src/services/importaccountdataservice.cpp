#include "services/importaccountdataservice.h"

#include "core/apigeneratedinterface.h"
#include "core/utils/postcall.h"

ImportAccountDataService::ImportAccountDataService(
    std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent)
    : QObject(parent), manager_(api ? api->getImportAccountDataManager() : nullptr) {
    setObjectName(QStringLiteral("ImportAccountDataService"));
    static const int stateType =
        qRegisterMetaType<CoreApi::ImportAccountDataState>("::CoreApi::ImportAccountDataState");
    Q_UNUSED(stateType);
    if (!manager_) {
        return;
    }
    // The manager lives on a core thread: these arrive queued, on this object's thread.
    connect(manager_.get(), &Manager::callbackStateChanged, this,
            &ImportAccountDataService::callbackStateChanged);
    connect(manager_.get(), &Manager::callbackCurrentContactsCountChanged, this,
            &ImportAccountDataService::callbackCurrentContactsCountChanged);
    connect(manager_.get(), &Manager::callbackCurrentMessagesCountChanged, this,
            &ImportAccountDataService::callbackCurrentMessagesCountChanged);
}

ImportAccountDataService::~ImportAccountDataService() = default;

CoreApi::ImportAccountDataState ImportAccountDataService::getCurrentState() const {
    return manager_ ? manager_->getCurrentState() : CoreApi::ImportAccountDataState::ImportError;
}

qint64 ImportAccountDataService::getTotalContactsCount() const {
    return manager_ ? manager_->getTotalContactsCount() : 0;
}

qint64 ImportAccountDataService::getTotalMessagesCount() const {
    return manager_ ? manager_->getTotalMessagesCount() : 0;
}

void ImportAccountDataService::onManagerThread(std::function<void(Manager*)> op) {
    if (!manager_) {
        return;
    }
    // postCall runs the function only while the manager lives.
    Manager* manager = manager_.get();
    postCall(
        manager, [manager, op = std::move(op)]() { op(manager); }, objectName().toStdString());
}

void ImportAccountDataService::requestCurrentContactsCount(Delegate<qint64> delegate) {
    onManagerThread(
        [delegate](Manager* manager) { delegate.callOnce(manager->getCurrentContactsCount()); });
}

void ImportAccountDataService::requestCurrentMessagesCount(Delegate<qint64> delegate) {
    onManagerThread(
        [delegate](Manager* manager) { delegate.callOnce(manager->getCurrentMessagesCount()); });
}

void ImportAccountDataService::requestStart() {
    onManagerThread([](Manager* manager) { manager->start(); });
}

void ImportAccountDataService::requestRetry() {
    onManagerThread([](Manager* manager) { manager->retry(); });
}

void ImportAccountDataService::requestAbort() {
    onManagerThread([](Manager* manager) { manager->abort(); });
}
