/*
 * Takes the result of an external authorisation out of a URL and hands it to the account model. A
 * registered account takes the repeated-authorisation way; otherwise the user's contact is stored
 * and hidden first, because the account model needs its id. The general URL slots handle nothing
 * themselves and answer with an empty URL or an empty JSON object. The models are shared with the
 * rest of the core, and initialisation waits for the accounts model.
 */
#include "urldispatcher.h"

#include <QLoggingCategory>
#include <QUrlQuery>

#include "core/api/accountmodelinternalinterface.h"
#include "core/models/accountsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/devicemodelinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

namespace {

const QLoggingCategory& urlDispatcherLog() {
    static const QLoggingCategory category("c.utils.cn");
    return category;
}

}  // namespace

namespace CoreApi {

InternalUrlDispatcherGeneratedInterface::InternalUrlDispatcherGeneratedInterface(
    bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    // Each type is registered with and without the leading colons, since Qt looks a queued
    // argument up by the exact text of its type name.
    qRegisterMetaType<DispatchUrlResult>("CoreApi::DispatchUrlResult");
    qRegisterMetaType<DispatchUrlResult>("::CoreApi::DispatchUrlResult");
    qRegisterMetaType<DispatchUrlDelegate>("CoreApi::DispatchUrlDelegate");
    qRegisterMetaType<DispatchUrlDelegate>("::CoreApi::DispatchUrlDelegate");
}

UrlDispatcher::UrlDispatcher(const std::shared_ptr<CoreThread>& thread,
                             const std::shared_ptr<AccountsModelInterface>& accountsModel,
                             const std::shared_ptr<ContactsModelInterface>& contactsModel,
                             const std::shared_ptr<DeviceModelInterface>& deviceModel)
    : InternalUrlDispatcherGeneratedInterface(true),
      accountsModel_(accountsModel),
      contactsModel_(contactsModel),
      deviceModel_(deviceModel) {
    if (thread) {
        moveToThread(thread.get());
    }
}

UrlDispatcher::~UrlDispatcher() = default;

bool UrlDispatcher::doInitialize() {
    if (!CoreComponent::dependencyReady(accountsModel_.get())) {
        return false;
    }
    return CoreComponent::doInitialize();
}

QString UrlDispatcher::getExternalAuthUrl() {
    return QString();
}

void UrlDispatcher::dispatchUrl(QString, DispatchUrlDelegate delegate) {
    // An empty object tells the application that the core did not handle the URL.
    delegate.callOnce(DispatchUrlResult::Ok, QByteArrayLiteral("{}"));
}

UrlDispatcher::AuthDispatchResult UrlDispatcher::dispatchUserAuthorization(const QUrl& url) {
    // A parameter that is missing from the query reads as an empty string, so missing and empty
    // values are treated alike below.
    const QUrlQuery query(url);
    const QString access = query.queryItemValue(QStringLiteral("access"));
    const QString refresh = query.queryItemValue(QStringLiteral("refresh"));
    const QString sid = query.queryItemValue(QStringLiteral("sid"));
    const QString username = query.queryItemValue(QStringLiteral("username"));

    const std::shared_ptr<AccountModelInternalInterface> account =
        accountsModel_ ? accountsModel_->accountModelInternalInterface() : nullptr;
    if (!account) {
        qCWarning(urlDispatcherLog()) << "dispatchUserAuthorization: no account model";
        return AuthDispatchResult::LocalDBError;
    }
    // Comes before the check for empty parameters: on a registered account a URL without
    // "username" ends as Ignored, not as InvalidInputParams.
    if (account->isRegistered()) {
        // Tokens of another user must not reach the signed-in account.
        const QString own = account->currentCredOrigin();
        // The comparison ignores case, so "Anna" in the URL matches an account named "anna". An
        // empty name is ruled out first, or it would match an account whose own name is empty.
        if (!username.isEmpty() && username.compare(own, Qt::CaseInsensitive) == 0) {
            accountsModel_->successfullRepeatFAMAuth(username, access, refresh);
        } else {
            qCWarning(urlDispatcherLog())
                << "dispatchUserAuthorization: the user name is not the account's own";
        }
        return AuthDispatchResult::Ignored;
    }
    if (accountsModel_->getAccountState() ==
        AccountStateResult::AccountRepeatAuthorizationInProcess) {
        return AuthDispatchResult::AlreadyInProcess;
    }
    // Checked before anything is written, so an incomplete URL leaves no contact behind.
    if (access.isEmpty() || refresh.isEmpty() || sid.isEmpty() || username.isEmpty()) {
        return AuthDispatchResult::InvalidInputParams;
    }

    // Zero stands for "no contact" and is tested again after the call.
    qint64 contactId = 0;
    const auto added = contactsModel_->addNewRegisteredContact(
        Credential{CredentialType::Username, username}, contactId);
    if (added == ContactsModelInterface::Added || added == ContactsModelInterface::Exists) {
        // A result other than 0 counts as failure.
        if (contactsModel_->updateContactHidden(contactId, true, true) != 0) {
            // Only a contact this call added is taken back; one that was there stays.
            if (added == ContactsModelInterface::Added) {
                contactsModel_->removeContact(contactId);
            }
            qCWarning(urlDispatcherLog())
                << "dispatchUserAuthorization: the contact could not be hidden";
            return AuthDispatchResult::LocalDBError;
        }
    }
    // Any other outcome goes on only with a usable id.
    if (added == ContactsModelInterface::StorageFailure || contactId == 0) {
        qCWarning(urlDispatcherLog()) << "dispatchUserAuthorization: the contact was not stored";
        return AuthDispatchResult::LocalDBError;
    }

    // Without a device model a default-constructed identity is passed on.
    const DeviceIdent device =
        deviceModel_ ? deviceModel_->createCurrentDeviceIdent() : DeviceIdent();
    return accountsModel_->authorizeFAMUser(username, access, refresh, sid, contactId, device)
               ? AuthDispatchResult::OK
               : AuthDispatchResult::DecryptionError;
}

}  // namespace CoreApi
