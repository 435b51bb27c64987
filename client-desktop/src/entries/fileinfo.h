#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "repositories/iloadable.h"

// One file or folder of the encrypted container as the file screens see it. The file repository
// makes it as a ghost that knows its id and the mapper fills it from the core's record; the
// setters only store. GUI thread only; shared as QSharedPointer<FileInfo>.
class FileInfo : public ILoadableObject {
public:
    explicit FileInfo(qint64 id);
    ~FileInfo() override;

    QString getName() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // Empty when the core holds no thumbnail for the file.
    QUrl getThumbnailUrl() const { return thumbnailUrl_; }
    void setThumbnailUrl(const QUrl& url) { thumbnailUrl_ = url; }
    // The MIME type the core stores.
    QString getType() const { return type_; }
    void setType(const QString& type) { type_ = type; }
    QDateTime getLastModified() const { return lastModified_; }
    void setLastModified(const QDateTime& lastModified) { lastModified_ = lastModified; }
    qint64 getSize() const { return size_; }
    void setSize(const qint64& size) { size_ = size; }
    bool getIsFolder() const { return isFolder_; }
    void setIsFolder(bool isFolder) { isFolder_ = isFolder; }
    // The contact the file came from.
    qint64 getInitiatorId() const { return initiatorId_; }
    void setInitiatorId(const qint64& initiatorId) { initiatorId_ = initiatorId; }
    // The message that carried the file; 0 until set.
    qint64 getMessageId() const { return messageId_; }
    void setMessageId(qint64 messageId) { messageId_ = messageId; }

private:
    QString name_;
    QUrl thumbnailUrl_;
    QString type_;
    QDateTime lastModified_;
    qint64 size_ = 0;
    bool isFolder_ = false;
    qint64 initiatorId_ = 0;
    qint64 messageId_ = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<FileInfo>)
