#include "messagepaging.h"

#include <QDebug>

namespace CoreApi {

QDebug operator<<(QDebug debug, GetChatMessagesResult result) {
    static const char* const names[] = {"Ok",
                                        "InvalidId",
                                        "NetworkError",
                                        "ChatNotFoundOnServer",
                                        "CancelRequest",
                                        "ErrorResultFromCache",
                                        "UnknownError"};
    const int value = static_cast<int>(result);
    QDebugStateSaver saver(debug);
    debug.nospace().noquote();
    if (value < 0 || value >= int(sizeof(names) / sizeof(names[0]))) {
        return debug << "::CoreApi::GetChatMessagesResult(<Invalid>)";
    }
    return debug << names[value];
}

}  // namespace CoreApi
