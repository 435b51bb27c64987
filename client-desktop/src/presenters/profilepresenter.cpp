/*
 * Mirrors the state of the user's own account for the interface and passes its commands on to the
 * services. The constructor takes the current online status and contact id first and then
 * subscribes, so later changes come in through the setters, which store and signal a value only
 * when it differs. Contact details are not copied: the getters read them from contact_, and
 * emitContactChanges tells bindings to read again. The outcome of a password change comes back
 * through a delegate, two-factor changes through signals of the account service.
 */
#include "presenters/profilepresenter.h"

#include <QLoggingCategory>

#include "client.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/accountservice.h"
#include "services/coreservice.h"
#include "services/icontactservice.h"

// The threshold keeps debug and info messages off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(lcProfilePresenter, "app.profilePresenter", QtWarningMsg)

namespace {

const char* const kNoRepository = "Unable to access contacts repository";

// Null while there is no client, so each caller checks the result before using it.
AccountService* accountService() {
    return Client::self_ ? Client::self_->accountService() : nullptr;
}

CoreService* coreService() {
    return Client::self_ ? Client::self_->coreService().get() : nullptr;
}

}  // namespace

ProfilePresenter::ProfilePresenter(QObject* parent) : QObject(parent) {
    // The signals carry them.
    qRegisterMetaType<ConnectionStatus>("ProfilePresenter::ConnectionStatus");
    qRegisterMetaType<PasswordUpdateResult>("ProfilePresenter::PasswordUpdateResult");
    if (CoreService* core = coreService()) {
        // Read directly, since the signal connected below reports only later changes; nothing can
        // be connected to this object yet, so no signal is needed.
        connectionStatus_ = ConnectionStatus(core->getAccountOnlineStatus());
        connect(core, &CoreService::callbackOnlineStatusChanged, this,
                &ProfilePresenter::setConnectionStatus);
    }
    if (IContactService* contacts = Client::self_ ? Client::self_->contactService() : nullptr) {
        // Goes through the slot so that the contact is looked up and loaded just as for a later
        // change of the id.
        setContactId(contacts->selfContactId());
        connect(contacts, &IContactService::selfContactIdChanged, this,
                &ProfilePresenter::setContactId);
    }
    auto* repository = Registry::objectAs<ContactRepository>();
    if (!repository) {
        qCCritical(lcProfilePresenter)
            << "ProfilePresenter::ProfilePresenter(QObject*)" << kNoRepository;
        return;
    }
    // Announces changes of any contact; the slot picks out the own one.
    connect(repository, &ContactRepository::contactDataChanged, this,
            &ProfilePresenter::onContactEntryChanged);
    if (AccountService* account = accountService()) {
        // Signal to signal: nothing is stored, bindings just ask credentialType() again.
        connect(account, &AccountService::accountStateChanged, this,
                &ProfilePresenter::credentialTypeChanged);
        connect(account, &AccountService::newTwoFAKey, this, &ProfilePresenter::setTwoFAKey);
        connect(account, &AccountService::enableTwoFAError, this,
                &ProfilePresenter::enableTwoFAError);
        connect(account, &AccountService::twoFAEnabled, this, &ProfilePresenter::setTwoFAEnabled);
    }
}

ProfilePresenter::~ProfilePresenter() = default;

QString ProfilePresenter::displayName() const {
    return contact_ ? contact_->getDisplayName() : QString();
}

QUrl ProfilePresenter::avatarUrl() const {
    return contact_ ? contact_->getAvatarUrl() : QUrl();
}

QString ProfilePresenter::phoneNumber() const {
    return contact_ ? contact_->phoneNumber() : QString();
}

QString ProfilePresenter::credential() const {
    // The cases use contact_ without a check, because credentialType() answers Unknown when it is
    // null.
    switch (credentialType()) {
        case Phone:
            return contact_->phoneNumber();
        case Username:
            return contact_->username();
        case Email:
            return contact_->email();
        case Unknown:
            break;
    }
    return {};
}

// The first filled field wins, in the order phone, username, email. A contact with a username and
// an email but no phone gives Username, and credential() then returns the username.
ProfilePresenter::CredentialType ProfilePresenter::credentialType() const {
    if (!contact_) return Unknown;
    if (!contact_->phoneNumber().isEmpty()) return Phone;
    if (!contact_->username().isEmpty()) return Username;
    if (!contact_->email().isEmpty()) return Email;
    return Unknown;
}

// Announces everything read from contact_ at once, as its callers do not know which field differs.
// A new getter that reads contact_ needs its signal here.
void ProfilePresenter::emitContactChanges() {
    emit displayNameChanged();
    emit avatarUrlChanged();
    emit phoneNumberChanged();
    emit credentialChanged();
    emit credentialTypeChanged();
}

void ProfilePresenter::setContactId(qlonglong contactId) {
    // The id starts at 0, so a first call with 0 changes nothing and sends no signal.
    if (contactId == contactId_) return;
    contactId_ = contactId;
    if (auto* repository = Registry::objectAs<ContactRepository>()) {
        contact_ = repository->getContactById(contactId);
        // Only a ghost is fetched.
        if (contact_) repository->load(contact_);
    } else {
        qCCritical(lcProfilePresenter)
            << "void ProfilePresenter::setContactId(qint64)" << kNoRepository;
        contact_.reset();
    }
    // Sent after contact_ has been replaced, so bindings do not read the former contact.
    emit contactIdChanged();
    emitContactChanges();
}

void ProfilePresenter::onContactEntryChanged(QSharedPointer<Contact> contact) {
    if (!contact || contact->getId() != contactId_) return;
    // The repository's cache may have let ours go and announce a newer entity of the contact.
    if (contactId_ != 0) contact_ = contact;
    emitContactChanges();
}

void ProfilePresenter::setConnectionStatus(::CoreApi::OnlineStatus status) {
    // Converted by number, so the values of ConnectionStatus have to stay in step with the core's
    // status values.
    const auto value = ConnectionStatus(status);
    if (value == connectionStatus_) return;
    connectionStatus_ = value;
    emit connectionStatusChanged(value);
}

void ProfilePresenter::setTwoFAKey(QString key) {
    // The key starts empty, so receiving an empty one first sends no signal.
    if (key == twoFAKey_) return;
    twoFAKey_ = std::move(key);
    emit twoFAKeyChanged();
}

void ProfilePresenter::setTwoFAEnabled(bool enabled) {
    if (enabled == twoFAEnabled_) return;
    twoFAEnabled_ = enabled;
    emit twoFAEnabledChanged();
}

void ProfilePresenter::acceptAccountDestruction() {
    if (CoreService* core = coreService()) core->acceptAccountDestruction();
}

void ProfilePresenter::requestNewTwoFAKey() {
    // The key is not returned here; it arrives through newTwoFAKey and setTwoFAKey.
    if (AccountService* account = accountService()) account->requestNewTwoFAKey();
}

void ProfilePresenter::updateTwoFAEnabled() {
    if (AccountService* account = accountService()) account->updateTwoFAEnabled();
}

void ProfilePresenter::enableTwoFA(QString key, QString code) {
    if (AccountService* account = accountService()) account->enableTwoFA(key, code);
}

void ProfilePresenter::disableTwoFA(QString code) {
    if (AccountService* account = accountService()) account->disableTwoFA(code);
}

void ProfilePresenter::changeAccountPassword(QString currentPassword, QString newPassword) {
    AccountService* account = accountService();
    if (!account) return;
    // A delegate ties the answer to this one request, unlike the two-factor results, which come
    // through connections made in the constructor.
    account->changeAccountPassword(currentPassword, newPassword,
                                   CoreApi::ChangeLoginPasswordResultDelegate(
                                       this, &ProfilePresenter::onChangeAccountPasswordResult));
}

void ProfilePresenter::onChangeAccountPasswordResult(CoreApi::ChangeLoginPasswordResult result) {
    // Converted by number: a result of 1 reaches the interface as WrongOldPassword.
    emit accountPasswordChangeResult(PasswordUpdateResult(int(result)));
}
