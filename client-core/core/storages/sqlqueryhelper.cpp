#include "sqlqueryhelper.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcSqlQueryHelper, "c.other.st")
}

SqlQueryHelper::SqlQueryHelper(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}

SqlQueryHelper::~SqlQueryHelper() = default;

bool SqlQueryHelper::doExec(QSqlQuery& q, bool batch) {
    const bool ok = batch ? q.execBatch() : q.exec();
    noteResult(q);
    return ok;
}

bool SqlQueryHelper::exec(QSqlQuery& q, bool batch) {
    QThread* own = thread();
    if (QThread::currentThread() == own || !own || !own->isRunning()) {
        return doExec(q, batch);
    }
    // A call dropped by the component's event filter (not initialised) releases us with false.
    bool result = false;
    QMetaObject::invokeMethod(
        this, [this, &q, batch, &result] { result = doExec(q, batch); },
        Qt::BlockingQueuedConnection);
    return result;
}

void SqlQueryHelper::noteResult(const QSqlQuery& q) {
    lastError_ = q.lastError();
    if (lastError_.type() != QSqlError::NoError && lcSqlQueryHelper().isDebugEnabled()) {
        qCDebug(lcSqlQueryHelper) << objectName() << "ERROR:" << lastError_.text()
                                  << lastError_.nativeErrorCode().toInt() << " query:"
                                  << (q.executedQuery().isEmpty() ? q.lastQuery()
                                                                  : q.executedQuery());
    }
}
