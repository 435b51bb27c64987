#pragma once

#include <QMetaType>

class QDebug;

namespace CoreApi {

// The state of the account that the user interface follows.
enum class AccountStateResult : int {
    NoAccountPresent = 0,
    AccountRegistrationInProcess = 1,
    AccountRegistrationIncomplete = 2,
    Ready = 3,
    AccountRepeatAuthorizationInProcess = 4,
    NeedSetUserName = 5,
    NeedRepeatAuthorization = 6,
};

// The value's name, or "::CoreApi::AccountStateResult(<Invalid>)".
QDebug operator<<(QDebug debug, AccountStateResult state);

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AccountStateResult)
