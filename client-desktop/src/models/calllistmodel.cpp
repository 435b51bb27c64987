/*
 * Lists calls page by page and keeps the rows in step with the core. fetch asks the call
 * repository for a page; onCallListCallback adds a row holding just the record id for each call
 * and requests its details, which onCallRecordCallback fills in later by that id. Insertions,
 * deletions and reloads arrive through a listener set on the delivered view model, whose signals
 * end in the model's slots. viewModel_ is the list that can be continued and is empty while a
 * fresh one is awaited; listRequest_ tells the newest answer from older ones.
 */
#include "models/calllistmodel.h"

#include <QLoggingCategory>
#include <QUrl>

#include "core/utils/cancellationtoken.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/icallrepository.h"
#include "utils/apputils.h"

Q_LOGGING_CATEGORY(lcCallListModel, "app.callListModel", QtWarningMsg)

namespace {

// The number of calls asked for at once; fetch passes it to the repository by way of fetchPortion.
constexpr int kFetchPortion = 50;

void warnNoCalls(const char* operation) {
    qCWarning(lcCallListModel).noquote() << operation << "Call repository is not available!";
}

}  // namespace

// The callback and listener classes turn the core's calls into signals. A queued connection
// carries its arguments by metatype, so each constructor registers the types of its signals before
// the first one can be emitted.
CallListCallback::CallListCallback() {
    qRegisterMetaType<std::shared_ptr<CoreApi::RecordListDataViewModel>>(
        "std::shared_ptr<CoreApi::RecordListDataViewModel>");
}

void CallListCallback::then(const std::shared_ptr<CoreApi::RecordListDataViewModel>& model) {
    emit ready(model);
}

CallRecordCallback::CallRecordCallback() {
    qRegisterMetaType<CoreApi::CallRecordEntity>("CoreApi::CallRecordEntity");
    qRegisterMetaType<std::shared_ptr<CoreApi::CancellationToken>>(
        "std::shared_ptr<CoreApi::CancellationToken>");
}

// The token travels with the call, so that onCallRecordCallback can test it when the signal
// arrives and not just when it was sent.
void CallRecordCallback::then(const CoreApi::CallRecordEntity& call,
                              const std::shared_ptr<CoreApi::CancellationToken>& ct) {
    emit ready(call, ct);
}

CallRecordListener::CallRecordListener() {
    qRegisterMetaType<CoreApi::ListRecordIndexPath>("CoreApi::ListRecordIndexPath");
    qRegisterMetaType<QList<CoreApi::ListRecordIndexPath>>("QList<CoreApi::ListRecordIndexPath>");
}

void CallRecordListener::onRecordDataChanged(const CoreApi::ListRecordIndexPath&) {}

void CallRecordListener::onRecordInsertedAt(const CoreApi::ListRecordIndexPath& path) {
    emit recordInserted(path);
}

void CallRecordListener::onRecordsInsertedRange(const QList<CoreApi::ListRecordIndexPath>& range) {
    emit recordRangeInserted(range);
}

void CallRecordListener::onRecordDeleted(const CoreApi::ListRecordIndexPath& path) {
    emit recordDeleted(path);
}

void CallRecordListener::onNeedReloadAllData() {
    emit reloadList();
}

CallListModel::CallListModel(QObject* parent) : ExtendedListModel(parent) {
    makeConnections();
    // Has to come before fetch, which reads the portion for its request.
    setFetchPortion(kFetchPortion);
    fetch(QString(), nullptr);
}

CallListModel::~CallListModel() {
    // The view model goes on its own thread with the listener it holds: the listener's signals
    // to this are cut here, while it surely lives.
    if (const std::shared_ptr<CallRecordListener> listener = listener_.lock()) {
        // The lock keeps the listener alive during this call; if it is already gone, there is
        // nothing to cut.
        listener->disconnect(this);
    }
}

void CallListModel::makeConnections() {
    // The model listens to its own signal: setFilter runs onFilterChanged before it returns, and
    // the fetching_ flag in fetch depends on that.
    connect(this, &CallListModel::filterChanged, this, &CallListModel::onFilterChanged);
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        connect(chats, &ChatRepository::chatDataLoaded, this, &CallListModel::onChatDataLoaded);
        // A person's card can come after the calls are listed: the rows take its name and
        // picture as they change.
        connect(chats, &ChatRepository::chatNameChanged, this, &CallListModel::onChatDataLoaded);
        connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
                &CallListModel::onChatDataLoaded);
    }
}

// The same filter again sends no request. A new one empties the list through onFilterChanged,
// which then fetches the matches.
void CallListModel::setFilter(const QString& filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    emit filterChanged();
}

int CallListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
    const QSharedPointer<CallRecord> record = callRecordIndex(index);
    if (!record) {
        return {};
    }
    switch (intToRole(role)) {
        case Role::CoreId:
            return QVariant::fromValue(Int64(record->recordId));
        // The chat is unset until the call's details have come, so the id, name and picture each
        // have a fallback for a row that is listed but not yet filled.
        case Role::ChatId:
            return QVariant::fromValue(record->chat ? Int64(record->chat->getId())
                                                    : AppUtils::invalidId());
        case Role::CallerName:
            return record->chat ? record->chat->getName() : QString();
        case Role::CallerAvatarUrl:
            return record->chat ? record->chat->getAvatarUrl() : QUrl();
        case Role::State:
            return int(record->state);
        case Role::DateTime:
            return record->dateTime;
        case Role::Duration:
            return record->duration;
        case Role::Invalid:
        case Role::RoleCount:
            break;
    }
    return {};
}

QHash<int, QByteArray> CallListModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {roleToInt(Role::CoreId), "coreId"},
        {roleToInt(Role::ChatId), "chatId"},
        {roleToInt(Role::CallerName), "callerName"},
        {roleToInt(Role::CallerAvatarUrl), "callerAvatarUrl"},
        {roleToInt(Role::State), "state"},
        {roleToInt(Role::DateTime), "dateTime"},
        {roleToInt(Role::Duration), "duration"},
    };
    return names;
}

// The result is read against the direction: only Incoming is a success for an incoming call and
// only Outgoing for an outgoing one. Whatever is neither that nor Canceled counts as declined, so
// an incoming call with the result Outgoing gives IncomingDeclined.
CallListModel::State CallListModel::figureOutCallState(bool incoming, CoreApi::CallResult result) {
    if (incoming) {
        switch (result) {
            case CoreApi::CallResult::Incoming:
                return State::IncomingSuccessful;
            case CoreApi::CallResult::Canceled:
                return State::IncomingCanceled;
            default:
                return State::IncomingDeclined;
        }
    }
    switch (result) {
        case CoreApi::CallResult::Outgoing:
            return State::OutgoingSuccessful;
        case CoreApi::CallResult::Canceled:
            return State::OutgoingCanceled;
        default:
            return State::OutgoingDeclined;
    }
}

// Does nothing before the first page has arrived, as there is no view model to continue.
void CallListModel::fetchMore() {
    // The core pages only the unfiltered list: older unfiltered calls would join the matches.
    if (!viewModel_ || !filter_.isEmpty()) {
        return;
    }
    // viewModel_ goes in by reference and must stay set until the request is made. It does,
    // because the filter is empty here: setFilter inside fetch finds no change, and
    // onFilterChanged, which would reset viewModel_, does not run.
    fetch(QString(), viewModel_);
}

// Only asks for the deletion: the row goes when the listener reports it and onRecordDeleted runs.
void CallListModel::deleteRecord(Int64 coreId) {
    if (auto* calls = Registry::objectAs<ICallRepository>()) {
        calls->requestDeleteCallRecord(coreId);
    } else {
        warnNoCalls("deleteRecord");
    }
}

void CallListModel::clearHistory() {
    auto* calls = Registry::objectAs<ICallRepository>();
    if (!calls) {
        warnNoCalls("clearHistory");
        return;
    }
    // The core deletes the history through a list it can reload; without one nothing is asked.
    if (!viewModel_) {
        qCWarning(lcCallListModel) << "clearHistory" << "no call list";
        return;
    }
    // The rows are not touched here; they change when the core reports back through the listener.
    calls->requestDeleteCallHistory(viewModel_);
}

// A null model starts a new list, a given one is continued. An empty filter also clears the
// model's own; any other must already be in filter_, as it is when onFilterChanged calls, because
// it is not stored here.
void CallListModel::fetch(const QString& filter,
                          const std::shared_ptr<CoreApi::RecordListDataViewModel>& model) {
    if (filter.isEmpty()) {
        // setFilter runs onFilterChanged at once, which would call fetch again. With the flag set
        // it only drops the rows and the old view model, so a reload during a search sends one
        // request and not two.
        fetching_ = true;
        setFilter(filter);
        fetching_ = false;
    }
    if (!model) {
        // Until the new page is delivered, fetchMore and clearHistory find no list and ask for
        // nothing.
        viewModel_.reset();
    }
    auto* calls = Registry::objectAs<ICallRepository>();
    if (!calls) {
        warnNoCalls("fetch");
        return;
    }
    // Only the newest request's page is taken: pages of a filter replaced meanwhile would add
    // their rows to the new ones.
    const quint64 request = ++listRequest_;
    const auto callback = std::make_shared<CallListCallback>();
    // With this as the context the connection ends with the model, so a later answer runs nothing.
    connect(callback.get(), &CallListCallback::ready, this,
            [this, request](std::shared_ptr<CoreApi::RecordListDataViewModel> delivered) {
                // With requests 4 and 5 under way, the page of 4 is dropped even if it arrives
                // after that of 5.
                if (request == listRequest_) {
                    onCallListCallback(delivered);
                }
            });
    calls->requestCallList(filter, fetchPortion(), model, callback);
}

// The call repository must be registered, as the lookup is used without a test; the slots that
// call this check for it first. Answers carry no request number: onCallRecordCallback matches them
// to rows by record id.
void CallListModel::requestDetails(qint64 recordId) {
    const auto callback = std::make_shared<CallRecordCallback>();
    connect(callback.get(), &CallRecordCallback::ready, this,
            &CallListModel::onCallRecordCallback);
    Registry::objectAs<ICallRepository>()->requestCallData(recordId, callback);
}

void CallListModel::onCallListCallback(std::shared_ptr<CoreApi::RecordListDataViewModel> model) {
    if (!Registry::objectAs<ICallRepository>()) {
        warnNoCalls("onCallListCallback");
        return;
    }
    viewModel_ = model;
    // A null answer keeps the rows but leaves no list to continue or clear until a later fetch
    // delivers one.
    if (!model) {
        return;
    }
    // Also for an empty first page: a call made while the list is shown must reach it.
    const auto listener = std::make_shared<CallRecordListener>();
    connect(listener.get(), &CallRecordListener::recordRangeInserted, this,
            &CallListModel::onRecordRangeInserted);
    connect(listener.get(), &CallRecordListener::recordInserted, this,
            &CallListModel::onRecordInserted);
    connect(listener.get(), &CallRecordListener::recordDeleted, this,
            &CallListModel::onRecordDeleted);
    connect(listener.get(), &CallRecordListener::reloadList, this, &CallListModel::onReloadList);
    // Set only after the signals are connected, so that no change reported to the listener is
    // lost.
    model->setListener(listener);
    // Held weakly, so that the model does not prolong the listener's life; the destructor uses it
    // to cut the signals.
    listener_ = listener;

    const QList<qint64> ids = model->toRecordIdsArray();
    if (!ids.isEmpty()) {
        // The page goes behind the rows already there: with 50 rows and 20 ids the new ones are 50
        // to 69.
        beginInsertRows(QModelIndex(), rows_.size(), rows_.size() + ids.size() - 1);
        for (const qint64 id : ids) {
            // onCallRecordCallback drops details whose id has no row, so the answer must not be
            // delivered before the append below.
            requestDetails(id);
            auto record = QSharedPointer<CallRecord>::create();
            record->recordId = id;
            rows_.append(record);
        }
        endInsertRows();
    }
    emit countChanged();
}

void CallListModel::onCallRecordCallback(CoreApi::CallRecordEntity call,
                                         std::shared_ptr<CoreApi::CancellationToken> ct) {
    if (ct && ct->isCancelled()) {
        return;
    }
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallListModel).noquote()
            << "onCallRecordCallback" << "Chat repository is not available!";
        return;
    }
    // Searched by id on arrival, since rows inserted or deleted in the meantime shift the row
    // numbers.
    const int row = callRecordIndexByCoreId(call.id);
    // The row went with a filter change, a reload or a deletion while the details were on the way.
    if (row < 0) {
        return;
    }
    const QSharedPointer<CallRecord>& record = rows_.at(row);
    record->duration = call.duration;
    record->dateTime = call.dateTime;
    record->chat = chats->getChatById(call.chatId);
    record->state = figureOutCallState(call.isIncoming, call.callResult);
    if (record->chat) {
        // A ghost chat has no name or avatar yet; chatDataLoaded refreshes the row.
        chats->load(record->chat);
    }
    const QModelIndex at = index(row);
    // An empty role list tells the views that every role may have changed.
    emit dataChanged(at, at, {});
}

// Serves the loaded, name and picture signals of the chat repository alike. The loop goes on after
// a match because several calls can belong to one chat.
void CallListModel::onChatDataLoaded(qlonglong chatId) {
    for (int row = 0; row < rows_.size(); ++row) {
        const QSharedPointer<Chat>& chat = rows_.at(row)->chat;
        if (chat && chat->getId() == chatId) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {});
        }
    }
}

void CallListModel::onRecordRangeInserted(QList<CoreApi::ListRecordIndexPath> range) {
    if (!Registry::objectAs<ICallRepository>()) {
        warnNoCalls("onRecordRangeInserted");
        return;
    }
    if (range.isEmpty()) {
        return;
    }
    // Only the record ids of the paths are used: the rows are added at the end, in the order of
    // the range.
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size() + range.size() - 1);
    for (const CoreApi::ListRecordIndexPath& path : range) {
        requestDetails(path.recordId);
        auto record = QSharedPointer<CallRecord>::create();
        record->recordId = path.recordId;
        rows_.append(record);
    }
    endInsertRows();
    emit countChanged();
}

void CallListModel::onRecordInserted(CoreApi::ListRecordIndexPath index) {
    if (!Registry::objectAs<ICallRepository>()) {
        warnNoCalls("onRecordInserted");
        return;
    }
    const int row = index.rowIndex >= 0 && index.rowIndex < rows_.size() - 1
                        ? int(index.rowIndex)
                        : 0;
    beginInsertRows(QModelIndex(), row, row);
    // As with a page, the row starts with its id alone and is filled when the details arrive,
    // wherever it stands by then.
    requestDetails(index.recordId);
    auto record = QSharedPointer<CallRecord>::create();
    record->recordId = index.recordId;
    rows_.insert(row, record);
    endInsertRows();
    emit countChanged();
}

void CallListModel::onRecordDeleted(CoreApi::ListRecordIndexPath index) {
    // The row number of the path decides, not its record id, so rows_ has to keep the order of the
    // core's list. A number outside the rows is ignored.
    if (index.rowIndex < 0 || index.rowIndex >= rows_.size()) {
        return;
    }
    const int row = int(index.rowIndex);
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void CallListModel::onReloadList() {
    // The rows go first because onCallListCallback only appends: any left here would be followed
    // by the same calls again.
    removeAllRows();
    fetch(QString(), nullptr);
}

void CallListModel::onFilterChanged() {
    removeAllRows();
    // Goes together with the rows, so that fetchMore cannot continue the list of the former
    // filter.
    viewModel_.reset();
    // fetch clears the filter itself and asks for the page right after.
    if (fetching_) {
        return;
    }
    fetch(filter_, nullptr);
}

void CallListModel::removeAllRows() {
    // beginRemoveRows needs a last row that is not before the first, which an empty list cannot
    // give.
    if (rows_.isEmpty()) {
        return;
    }
    beginRemoveRows(QModelIndex(), 0, rows_.size() - 1);
    rows_.clear();
    endRemoveRows();
}

// Numbers outside the range from Invalid to Duration become Invalid, for which data returns an
// empty value.
CallListModel::Role CallListModel::intToRole(int role) {
    return role >= roleToInt(Role::Invalid) && role <= roleToInt(Role::Duration) ? Role(role)
                                                                                 : Role::Invalid;
}

int CallListModel::roleToInt(Role role) {
    return int(role);
}

QSharedPointer<CallListModel::CallRecord> CallListModel::callRecordByCoreId(qint64 id) const {
    const int row = callRecordIndexByCoreId(id);
    return row < 0 ? nullptr : rows_.at(row);
}

// Returns the record and not an index. It is null for an index outside the rows, which spares data
// a range check of its own.
QSharedPointer<CallListModel::CallRecord> CallListModel::callRecordIndex(
    const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) {
        return nullptr;
    }
    return rows_.at(index.row());
}

// A linear search, as the rows stand in list order and not by id; -1 tells the caller that the
// call has no row.
int CallListModel::callRecordIndexByCoreId(qint64 id) const {
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row)->recordId == id) {
            return row;
        }
    }
    return -1;
}
