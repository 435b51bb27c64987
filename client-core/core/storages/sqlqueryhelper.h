#pragma once

#include <QSqlError>

#include "core/components/corecomponent.h"

class QSqlQuery;

// Runs prepared queries on the component's own thread, whichever thread asks, and keeps the
// error of the last one.
class SqlQueryHelper : public CoreComponent {
    Q_OBJECT
public:
    explicit SqlQueryHelper(bool dropQueuedCalls);
    ~SqlQueryHelper() override;

    // Executes q on the calling thread; batch runs execBatch (values bound as lists of rows).
    Q_INVOKABLE virtual bool doExec(QSqlQuery& q, bool batch);
    // Executes q on the component's thread and waits for it there. Values are bound by the
    // caller beforehand.
    Q_INVOKABLE virtual bool exec(QSqlQuery& q, bool batch);

    QSqlError lastError() const { return lastError_; }

protected:
    // Keeps q's error as the last one and logs it when it is set.
    void noteResult(const QSqlQuery& q);

    QSqlError lastError_;
};
