#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// A link as the server classified it.
struct IVUrlInfo {
    QString originalUrl;
    QString url;
    qint32 urlType = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::IVUrlInfo)
