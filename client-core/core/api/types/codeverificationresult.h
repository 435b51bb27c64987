#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of checking a confirmation code of a registration.
enum class CodeVerificationResult : int {
    Ok = 0,
    WrongCode = 1,
    TimeoutExpired = 2,
    TimeoutSessionExpired = 3,
    UnknownError = 4,
    NetworkError = 5,
    CodeOkTwoFAValidationCodeNeed = 6,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CodeVerificationResult)
