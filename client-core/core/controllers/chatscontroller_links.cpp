#include <QUrl>

#include "chatscontroller.h"
#include "core/utils/core_config.h"

namespace CoreApi {

int ChatsController::getInternalUrlType(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.scheme() != Config::internalScheme()) {
        return 0;
    }
    const QString host = parsed.host(QUrl::FullyDecoded);
    if (host == QLatin1String("opench")) {
        return 1;
    }
    if (host == QLatin1String("message")) {
        return 2;
    }
    return 0;
}

}  // namespace CoreApi
