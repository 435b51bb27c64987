#include "accountstateresult.h"

#include <QDebug>

namespace CoreApi {

QDebug operator<<(QDebug debug, AccountStateResult state) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    switch (state) {
        case AccountStateResult::NoAccountPresent:
            return debug << "NoAccountPresent";
        case AccountStateResult::AccountRegistrationInProcess:
            return debug << "AccountRegistrationInProcess";
        case AccountStateResult::AccountRegistrationIncomplete:
            return debug << "AccountRegistrationIncomplete";
        case AccountStateResult::Ready:
            return debug << "Ready";
        case AccountStateResult::AccountRepeatAuthorizationInProcess:
            return debug << "AccountRepeatAuthorizationInProcess";
        case AccountStateResult::NeedSetUserName:
            return debug << "NeedSetUserName";
        case AccountStateResult::NeedRepeatAuthorization:
            return debug << "NeedRepeatAuthorization";
    }
    return debug << "::CoreApi::AccountStateResult(<Invalid>)";
}

}  // namespace CoreApi
