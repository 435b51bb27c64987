#include "mimetypes.h"

#include <QString>

namespace CoreApi {

bool haveContent(const QString& mimeType) {
    if (mimeType.isEmpty()) {
        return false;
    }
    for (const char* type : {MIMETYPE_TEXT, MIMETYPE_TEXT_WITH_PREVIEW, MIMETYPE_MINIBUBBLE,
                             MIMETYPE_STICKER, MIMETYPE_CONTACT, MIMETYPE_REMOVED}) {
        if (mimeType == QLatin1String(type)) {
            return false;
        }
    }
    return !mimeType.startsWith(QLatin1String(MIMETYPE_SERVICE));
}

}  // namespace CoreApi
