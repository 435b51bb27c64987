#pragma once

#include <QUrl>
#include <memory>

#include "internalurldispatchergeneratedinterface.h"

class AccountsModelInterface;
class ContactsModelInterface;
class CoreThread;

namespace CoreApi {

class DeviceModelInterface;

// The core's side of the internal URLs, and the hand-over of an external authorisation to the
// account model. Keeps no state between calls; lives on CoreExecutionThread beside the models.
class UrlDispatcher : public InternalUrlDispatcherGeneratedInterface {
    Q_OBJECT
public:
    enum class AuthDispatchResult : int {
        OK = 0,
        // The account is registered already; the tokens went the repeated-authorisation way.
        Ignored = 1,
        // "access", "refresh", "sid" or "username" is missing or empty.
        InvalidInputParams = 2,
        // A repeated authorisation is running.
        AlreadyInProcess = 3,
        // The account model refused the authorisation.
        DecryptionError = 4,
        // The user's contact could not be stored or hidden.
        LocalDBError = 5,
    };

    UrlDispatcher(const std::shared_ptr<CoreThread>& thread,
                  const std::shared_ptr<AccountsModelInterface>& accountsModel,
                  const std::shared_ptr<ContactsModelInterface>& contactsModel,
                  const std::shared_ptr<CoreApi::DeviceModelInterface>& deviceModel);
    ~UrlDispatcher() override;

    // Synchronous; the tokens and the session id are handed on and never logged.
    AuthDispatchResult dispatchUserAuthorization(const QUrl& url);

public slots:
    QString getExternalAuthUrl() override;
    void dispatchUrl(QString url, CoreApi::DispatchUrlDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<AccountsModelInterface> accountsModel_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<CoreApi::DeviceModelInterface> deviceModel_;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::UrlDispatcher::AuthDispatchResult)
