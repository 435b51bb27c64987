#pragma once

#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <memory>

#include "core/controllers/callsgeneratedinterface.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "int64.h"
#include "models/extendedlistmodel.h"

class Chat;

namespace CoreApi {
class CancellationToken;
}

// Hands a delivered call list from the core's thread to the GUI thread.
class CallListCallback : public QObject, public CoreApi::GetRecordListDataViewModelListener {
    Q_OBJECT
public:
    CallListCallback();
    void then(const std::shared_ptr<CoreApi::RecordListDataViewModel>& model) override;
signals:
    void ready(std::shared_ptr<CoreApi::RecordListDataViewModel> model);
};

// Hands the details of one call record to the GUI thread.
class CallRecordCallback : public QObject, public CoreApi::GetCallRecordListener {
    Q_OBJECT
public:
    CallRecordCallback();
    void then(const CoreApi::CallRecordEntity& call,
              const std::shared_ptr<CoreApi::CancellationToken>& ct) override;
signals:
    void ready(CoreApi::CallRecordEntity call, std::shared_ptr<CoreApi::CancellationToken> ct);
};

// Hands the changes of a call list to the GUI thread.
class CallRecordListener : public QObject, public CoreApi::RecordListDataListener {
    Q_OBJECT
public:
    CallRecordListener();
    void onRecordDataChanged(const CoreApi::ListRecordIndexPath& path) override;
    void onRecordInsertedAt(const CoreApi::ListRecordIndexPath& path) override;
    void onRecordsInsertedRange(const QList<CoreApi::ListRecordIndexPath>& range) override;
    void onRecordDeleted(const CoreApi::ListRecordIndexPath& path) override;
    void onNeedReloadAllData() override;
signals:
    void recordInserted(CoreApi::ListRecordIndexPath index);
    void recordRangeInserted(QList<CoreApi::ListRecordIndexPath> range);
    void recordDeleted(CoreApi::ListRecordIndexPath index);
    void reloadList();
};

// The call history, newest first, paged from the core. Rows appear as placeholders at once and
// fill when their record's details arrive.
class CallListModel : public ExtendedListModel {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
public:
    enum class Role {
        Invalid = Qt::UserRole + 1,
        CoreId,
        ChatId,
        CallerName,
        CallerAvatarUrl,
        State,
        DateTime,
        Duration,
        RoleCount,
    };
    Q_ENUM(Role)

    enum class State {
        IncomingSuccessful = Qt::UserRole + 101,
        IncomingCanceled,
        IncomingDeclined,
        OutgoingSuccessful,
        OutgoingCanceled,
        OutgoingDeclined,
    };
    Q_ENUM(State)

    struct CallRecord {
        qint64 recordId = 0;
        State state = State::IncomingSuccessful;
        // Milliseconds.
        int duration = 0;
        QDateTime dateTime;
        QSharedPointer<Chat> chat;
    };

    explicit CallListModel(QObject* parent = nullptr);
    ~CallListModel() override;

    QString filter() const { return filter_; }
    void setFilter(const QString& filter);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static State figureOutCallState(bool incoming, CoreApi::CallResult result);

public slots:
    // Older records of the unfiltered list; a filtered list is one page.
    void fetchMore();
    // The row goes when the core reports the deletion.
    void deleteRecord(Int64 coreId);
    void clearHistory();

signals:
    void filterChanged();

private slots:
    void onCallListCallback(std::shared_ptr<CoreApi::RecordListDataViewModel> model);
    void onCallRecordCallback(CoreApi::CallRecordEntity call,
                              std::shared_ptr<CoreApi::CancellationToken> ct);
    void onRecordRangeInserted(QList<CoreApi::ListRecordIndexPath> range);
    void onRecordInserted(CoreApi::ListRecordIndexPath index);
    void onRecordDeleted(CoreApi::ListRecordIndexPath index);
    void onReloadList();
    void onFilterChanged();
    void onChatDataLoaded(qlonglong chatId);

private:
    void fetch(const QString& filter,
               const std::shared_ptr<CoreApi::RecordListDataViewModel>& model);
    void makeConnections();
    void requestDetails(qint64 recordId);
    void removeAllRows();
    static Role intToRole(int role);
    static int roleToInt(Role role);
    QSharedPointer<CallRecord> callRecordByCoreId(qint64 id) const;
    QSharedPointer<CallRecord> callRecordIndex(const QModelIndex& index) const;
    int callRecordIndexByCoreId(qint64 id) const;

    QString filter_;
    QList<QSharedPointer<CallRecord>> rows_;
    std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel_;
    // Held by the view model, which may go later on another thread.
    std::weak_ptr<CallRecordListener> listener_;
    // Set while fetch runs, so that the filter it clears asks for no page of its own.
    bool fetching_ = false;
    // Numbers the list requests; a page is taken only for the latest.
    quint64 listRequest_ = 0;
};
