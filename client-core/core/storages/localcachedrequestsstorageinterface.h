#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"

// One stored request: its id and the owner's serialized request.
struct CachedRequest {
    qint64 id = 0;
    QByteArray request;
};

// Requests that their owners must not lose while offline or stopped, filed under a numeric tag
// that names the owner and its queue. The request bytes are opaque to the storage.
class LocalCachedRequestsStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    // The tags the owners use; the storage accepts any integer.
    enum CachedRequestTags : int {
        UploadQueue = 0,
        DownloadQueue = 2,
        AcceptGroupChatInvitation = 3,
        GetGroupChatInfo = 4,
        MuteGroupChat = 5,
        AddToContactList = 9,
        RemoveFromContactList = 10,
        SaveContactVcard = 11,
        DeleteMessages = 12,
        DeleteChat = 13,
        DeleteChatForAll = 14,
        ReportScreenshot = 16,
        MessagingErrorReport = 17,
        ChatReadPointer = 18,
        AddressBookImportPart = 19,
        ServiceMessagesReadPointers = 20,
    };
    Q_ENUM(CachedRequestTags)

    LocalCachedRequestsStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalCachedRequestsStorageInterface() override = default;

public slots:
    // Every request of the tag in the order it was added (ascending id).
    virtual QList<CachedRequest> getRequestsByTag(
        LocalCachedRequestsStorageInterface::CachedRequestTags tag) = 0;
    virtual bool clearData() = 0;
    // The new request's id, never handed out before; 0 when it could not be stored.
    virtual qint64 addNewRequest(LocalCachedRequestsStorageInterface::CachedRequestTags tag,
                                 QByteArray request) = 0;
    // Whether a row was deleted.
    virtual bool removeRequestById(qint64 reqId) = 0;
    virtual bool removeRequestsByTag(
        LocalCachedRequestsStorageInterface::CachedRequestTags tag) = 0;
    virtual bool isRequestExist(qint64 requestId) = 0;
};

Q_DECLARE_METATYPE(CachedRequest)
Q_DECLARE_METATYPE(QList<CachedRequest>)
