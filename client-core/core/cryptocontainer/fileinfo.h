#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One file or directory of the container's file system, as a plain value.
struct FileInfo {
    qint64 id = 0;
    qint64 iNode = 0;
    qint32 refCount = 0;
    QString name;
    QString type;
    QDateTime created;
    qint64 size = 0;
    bool isFolder = false;
    qint64 initiatorId = 0;
    qint64 messageId = 0;
    bool hasThumbnail = false;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::FileInfo)
Q_DECLARE_METATYPE(QList<CoreApi::FileInfo>)
