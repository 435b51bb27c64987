#include "presenters/importaccountdatapresenter.h"

#include <QLoggingCategory>

#include "core/utils/delegate.h"
#include "registry.h"
#include "services/importaccountdataservice.h"

namespace {

Q_LOGGING_CATEGORY(lcImportAccountData, "app.importAccountData")

using CoreState = CoreApi::ImportAccountDataState;

}  // namespace

ImportAccountDataPresenter::ImportAccountDataPresenter(QObject* parent)
    : QObject(parent), service_(Registry::objectAs<ImportAccountDataService>()) {
    if (!service_) {
        qCCritical(lcImportAccountData)
            << "ImportAccountDataPresenter cannot get ImportAccountDataService from registry!";
        return;
    }
    connect(service_, &ImportAccountDataService::callbackStateChanged, this,
            &ImportAccountDataPresenter::onImportDataStateChanged);
    connect(service_, &ImportAccountDataService::callbackCurrentContactsCountChanged, this,
            &ImportAccountDataPresenter::onCurrentContactsCountChanged);
    connect(service_, &ImportAccountDataService::callbackCurrentMessagesCountChanged, this,
            &ImportAccountDataPresenter::onCurrentMessagesCountChanged);
}

ImportAccountDataPresenter::~ImportAccountDataPresenter() {
    // The service is there for the import screen only.
    Registry::unregisterObject(typeid(ImportAccountDataService));
}

Int64 ImportAccountDataPresenter::totalContactsCount() const {
    return service_ ? service_->getTotalContactsCount() : 0;
}

Int64 ImportAccountDataPresenter::totalMessagesCount() const {
    return service_ ? service_->getTotalMessagesCount() : 0;
}

Int64 ImportAccountDataPresenter::currentContactsCount() {
    if (service_) {
        service_->requestCurrentContactsCount(
            Delegate<qint64>(this, &ImportAccountDataPresenter::onCurrentContactsCountChanged));
    }
    return currentContactsCount_;
}

Int64 ImportAccountDataPresenter::currentMessagesCount() {
    if (service_) {
        service_->requestCurrentMessagesCount(
            Delegate<qint64>(this, &ImportAccountDataPresenter::onCurrentMessagesCountChanged));
    }
    return currentMessagesCount_;
}

bool ImportAccountDataPresenter::canImport() const {
    if (!service_) {
        qCWarning(lcImportAccountData) << "cannot import, no importService!";
        return false;
    }
    return service_->getCurrentState() == CoreState::NotStarted;
}

void ImportAccountDataPresenter::start() {
    if (service_ && canImport()) {
        service_->requestStart();
        return;
    }
    // Nothing to bring over: the screen moves on.
    setState(ImportFinished);
}

void ImportAccountDataPresenter::abort() {
    if (service_) {
        service_->requestAbort();
    }
}

void ImportAccountDataPresenter::retry() {
    if (service_) {
        service_->requestRetry();
    }
}

void ImportAccountDataPresenter::setCurrentProgress(int p) {
    if (currentProgress_ == p) {
        return;
    }
    currentProgress_ = p;
    emit currentProgressChanged(p);
}

void ImportAccountDataPresenter::setState(ImportAccountDataPresenterState st) {
    if (state_ == st) {
        return;
    }
    state_ = st;
    emit stateChanged();
}

void ImportAccountDataPresenter::onImportDataStateChanged(CoreApi::ImportAccountDataState state) {
    switch (state) {
    case CoreState::ConnectingToServer:
        setState(ConnectingToServer);
        break;
    case CoreState::ImportingContacts:
        setState(ImportingContacts);
        setCurrentProgress(0);
        break;
    case CoreState::ImportingMessages:
        setState(ImportingMessages);
        setCurrentProgress(0);
        break;
    case CoreState::ImportFinished:
        setState(ImportFinished);
        break;
    case CoreState::ImportError:
        setState(ErrorState);
        break;
    case CoreState::NotStarted:
        setState(Unknown);
        break;
    }
}

void ImportAccountDataPresenter::onCurrentContactsCountChanged(qlonglong count) {
    if (currentContactsCount_ == count) {
        return;
    }
    currentContactsCount_ = count;
    emit currentContactsCountChanged(count);
    setCurrentProgress(int(count));
    setStateFromCounter(ImportingContacts);
}

void ImportAccountDataPresenter::onCurrentMessagesCountChanged(qlonglong count) {
    if (currentMessagesCount_ == count) {
        return;
    }
    currentMessagesCount_ = count;
    emit currentMessagesCountChanged(count);
    setCurrentProgress(int(count));
    setStateFromCounter(ImportingMessages);
}

void ImportAccountDataPresenter::setStateFromCounter(ImportAccountDataPresenterState st) {
    // A late count answer must not take an ended import back to a running step.
    if (state_ == ImportFinished || state_ == ErrorState) {
        return;
    }
    setState(st);
}
