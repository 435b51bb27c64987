#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/controllers/importaccountdatamanagergeneratedinterface.h"
#include "core/utils/delegate.h"

namespace CoreApi {
class ApiGeneratedInterface;
}

// The application's handle on the core's import of account data: relays its state and progress
// to the GUI thread and forwards start, retry, abort and the count queries to the manager's
// thread. Counts are percentages.
class ImportAccountDataService : public QObject {
    Q_OBJECT
public:
    ImportAccountDataService(std::shared_ptr<CoreApi::ApiGeneratedInterface> api,
                             QObject* parent = nullptr);
    ~ImportAccountDataService() override;

    // Read directly; 4 (failed) without a manager.
    CoreApi::ImportAccountDataState getCurrentState() const;
    // 0 without a manager.
    qint64 getTotalContactsCount() const;
    qint64 getTotalMessagesCount() const;

signals:
    void callbackCurrentContactsCountChanged(qlonglong count);
    void callbackCurrentMessagesCountChanged(qlonglong count);
    void callbackStateChanged(::CoreApi::ImportAccountDataState currentState);

public slots:
    void requestCurrentContactsCount(Delegate<qint64> delegate);
    void requestCurrentMessagesCount(Delegate<qint64> delegate);
    void requestStart();
    void requestRetry();
    void requestAbort();

private:
    using Manager = CoreApi::ImportAccountDataManagerGeneratedInterface;
    // Runs op on the manager's thread; nothing without a manager.
    void onManagerThread(std::function<void(Manager*)> op);

    const std::shared_ptr<Manager> manager_;
};
