#include "accountsecurityresults.h"

#include <QDebug>

namespace CoreApi {

QDebug operator<<(QDebug debug, RenewKeyPairsResult result) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    switch (result) {
        case RenewKeyPairsResult::Ok:
            return debug << "Ok";
        case RenewKeyPairsResult::WrongAccountState:
            return debug << "WrongAccountState";
        case RenewKeyPairsResult::WrongOnlineState:
            return debug << "WrongOnlineState";
        case RenewKeyPairsResult::TooOftenError:
            return debug << "TooOftenError";
        case RenewKeyPairsResult::UnknownError:
            return debug << "UnknownError";
        case RenewKeyPairsResult::NetworkError:
            return debug << "NetworkError";
    }
    return debug << "::CoreApi::RenewKeyPairsResult(<Invalid>)";
}

QDebug operator<<(QDebug debug, Set2FAKeyResult result) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    switch (result) {
        case Set2FAKeyResult::Ok:
            return debug << "Ok";
        case Set2FAKeyResult::InvalidParams:
            return debug << "InvalidParams";
        case Set2FAKeyResult::NewKeyVerificationCodeNotMatch:
            return debug << "NewKeyVerificationCodeNotMatch";
        case Set2FAKeyResult::OldKeyVerificationCodeNotMatch:
            return debug << "OldKeyVerificationCodeNotMatch";
        case Set2FAKeyResult::InternalServerError:
            return debug << "InternalServerError";
    }
    return debug << "::CoreApi::Set2FAKeyResult(<Invalid>)";
}

}  // namespace CoreApi
