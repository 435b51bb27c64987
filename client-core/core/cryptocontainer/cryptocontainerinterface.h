#pragma once

#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

#include "core/cryptocontainer/filesysteminterface.h"

namespace CoreApi {

enum class OpenContainerResult : int {
    Ok = 0,
    OpeningInProgress = 1,
    AlreadyOpened = 2,
    WrongPass = 3,
    UnknownError = 4,
};

enum class ContainerCreationResult : int {
    Success = 0,
    IncorrectPassword = 1,
    NotEnoughtSpace = 2,
    AlreadyExist = 3,
    UnknownError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::OpenContainerResult)
Q_DECLARE_METATYPE(CoreApi::ContainerCreationResult)

// The encrypted local container: one pre-allocated file holding an SQLite database through the
// encrypting file system, with the container's own file system inside.
class CryptoContainerInterface : public CoreApi::FileSystemInterface {
    Q_OBJECT
public:
    explicit CryptoContainerInterface(bool dropQueuedCalls)
        : CoreApi::FileSystemInterface(dropQueuedCalls) {}
    ~CryptoContainerInterface() override = default;

    virtual QSqlDatabase getSqlDatabase() = 0;
    virtual void createContainer(const QString& fileName, const QString& password,
                                 qulonglong initialSize) = 0;
    virtual void openContainer(const QString& fileName, const QString& password) = 0;
    virtual void reuseOpenedContainer() = 0;
    virtual void closeDB() = 0;
    virtual bool isContainerExists() = 0;
    virtual bool isContainerPasswordValid(const QString& fileName, const QString& password) = 0;
    virtual bool changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                         const QString& newPassword) = 0;
    // The last open took the password but then found the container damaged (a page, the journal
    // or the schema unreadable); it stays so until an open succeeds or a container is created.
    virtual bool isContainerDamaged() { return false; }
    // Data the open did not check proved unreadable: the container counts as damaged too.
    virtual void markDamaged() {}
    // Removes a file as removeFile does, but one open for reading only goes when its last
    // reader closes it (or at the next open, should the program end first); none opens it
    // meanwhile.
    virtual bool removeFileOnceClosed(const QString& filePath) { return removeFile(filePath); }

signals:
    void callbackCreateContainerResult(CoreApi::ContainerCreationResult result);
    void callbackOpenContainerResult(CoreApi::OpenContainerResult result);
    void callbackContainerCreationProgressChanged(int val);
    void callbackContainerRemoved();
};
