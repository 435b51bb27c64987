#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One file attached to a received message, as the message service serves it.
struct DownloadFileInfo {
    QByteArray url;
    qint64 size = 0;
};

inline bool operator==(const DownloadFileInfo& a, const DownloadFileInfo& b) {
    return a.url == b.url && a.size == b.size;
}

Q_DECLARE_METATYPE(DownloadFileInfo)
