#pragma once

#include <QMetaType>
#include <QtGlobal>

#include "core/components/corecomponent.h"

namespace CoreApi {

// Where the import of the account's data from the servers stands.
enum class ImportAccountDataState : qint16 {
    // Offline, or the last attempt failed for network reasons.
    ConnectingToServer = 0,
    ImportingContacts = 1,
    // Contacts complete, group chats requested, messages being counted.
    ImportingMessages = 2,
    // Finished, aborted or given up; also the state after initialisation.
    ImportFinished = 3,
    // Contacts recovery or a message transfer failed; retry restarts.
    ImportError = 4,
    // An import is pending; only here does start begin it.
    NotStarted = 5,
};

// The import-of-account-data facade offered to the application. Counts are percentages.
class ImportAccountDataManagerGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ImportAccountDataManagerGeneratedInterface(bool dropQueuedCalls);
    ~ImportAccountDataManagerGeneratedInterface() override = default;

public slots:
    // Read on the caller's thread.
    virtual CoreApi::ImportAccountDataState getCurrentState() = 0;
    virtual qint64 getTotalContactsCount() = 0;
    virtual qint64 getTotalMessagesCount() = 0;
    virtual qint64 getCurrentContactsCount() = 0;
    virtual qint64 getCurrentMessagesCount() = 0;
    virtual void retry() = 0;
    virtual void abort() = 0;
    virtual void start() = 0;

signals:
    void callbackCurrentContactsCountChanged(qlonglong count);
    void callbackCurrentMessagesCountChanged(qlonglong count);
    void callbackStateChanged(CoreApi::ImportAccountDataState currentState);
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ImportAccountDataState)
