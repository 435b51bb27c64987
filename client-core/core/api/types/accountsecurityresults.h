#pragma once

#include <QMetaType>

class QDebug;

namespace CoreApi {

// The outcome of renewing the device's key pairs.
enum class RenewKeyPairsResult : int {
    Ok = 0,
    WrongAccountState = 1,
    WrongOnlineState = 2,
    TooOftenError = 3,
    UnknownError = 4,
    NetworkError = 5,
};

// The outcome of switching two-factor authentication on or off.
enum class Set2FAKeyResult : int {
    Ok = 0,
    InvalidParams = 1,
    NewKeyVerificationCodeNotMatch = 2,
    OldKeyVerificationCodeNotMatch = 3,
    InternalServerError = 4,
};

enum class TwoFAEnabledResult : int {
    RequestFailed = 0,
    Disabled = 1,
    Enabled = 2,
};

enum class TwoFAValidationCodeCheckResult : int {
    CodeValid = 0,
    CodeWrong = 1,
};

enum class ChangeLoginPasswordResult : int {
    Ok = 0,
    WrongOldPassword = 1,
    PasswordsAreTheSame = 2,
    UnknownError = 3,
    NetworkError = 4,
};

// The outcome of importing exported key pairs and chat horizons.
enum class KeysImportResult : int {
    Ok = 0,
    PasswordMismatch = 1,
    VersionNotSupported = 2,
    AccountMismatch = 3,
    DataCorrupted = 4,
    InternalError = 5,
};

// The value's name, or "::CoreApi::<Type>(<Invalid>)".
QDebug operator<<(QDebug debug, RenewKeyPairsResult result);
QDebug operator<<(QDebug debug, Set2FAKeyResult result);

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RenewKeyPairsResult)
Q_DECLARE_METATYPE(CoreApi::Set2FAKeyResult)
Q_DECLARE_METATYPE(CoreApi::TwoFAEnabledResult)
Q_DECLARE_METATYPE(CoreApi::TwoFAValidationCodeCheckResult)
Q_DECLARE_METATYPE(CoreApi::ChangeLoginPasswordResult)
Q_DECLARE_METATYPE(CoreApi::KeysImportResult)
