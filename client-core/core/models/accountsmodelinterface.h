#pragma once

#include <memory>

#include "core/api/types/accountstateresult.h"
#include "core/api/types/checkloginresult.h"
#include "core/api/types/confirmationparams.h"
#include "core/api/types/signinresult.h"
#include "core/apigeneratedinterface.h"
#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

namespace CoreApi {
class AccountModelInternalInterface;
}

// The account of this installation as the accounts controller sees it: operations run on
// CoreExecutionThread, results come back as the callback signals.
class AccountsModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit AccountsModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~AccountsModelInterface() override = default;

public slots:
    virtual CoreApi::AccountStateResult getAccountState() = 0;
    virtual utility::optional<ConfirmationParams> getConfirmationParams() = 0;
    // Answered by callbackDisconnectFromServerResult.
    virtual void disconnectFromServer() = 0;
    // Empty once the model is gone.
    virtual std::shared_ptr<CoreApi::AccountModelInternalInterface>
    accountModelInternalInterface() = 0;
    virtual void setAccountNamePublished() = 0;

signals:
    void callbackSignInResult(CoreApi::SignInResult result);
    void callbackCheckLoginResult(CoreApi::CheckLoginResult result);
    void callbackDisconnectFromServerResult(CoreApi::OpResult result);
    void callbackCurrentAccountStateChanged(CoreApi::AccountStateResult state);
};
