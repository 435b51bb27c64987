#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of a sign-in, by certificate or by password.
enum class SignInResult : int {
    Ok = 0,
    WrongLogin = 1,
    WrongPassword = 2,
    CertNotFound = 3,
    UnknownError = 4,
    NetworkError = 5,
    TwoFAValidationCodeNeed = 6,
    TwoFAValidationCodeWrong = 7,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SignInResult)
