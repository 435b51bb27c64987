#include "models/filteredchatlistmodel.h"

#include <QLoggingCategory>

#include "core/utils/logger.h"
#include "models/chatlistmodel.h"
#include "providers/filteredchatlistprovider.h"

Q_LOGGING_CATEGORY(lcFilteredChatListModel, "com.nuvaro.models.FilteredChatListModel")

namespace {

// The base's own handlers of the source's changes, reached by name: they are its private slots.
bool callBase(QObject* proxy, const char* slot, const QModelIndex& parent, int first, int last) {
    const bool called =
        QMetaObject::invokeMethod(proxy, slot, Qt::DirectConnection, Q_ARG(QModelIndex, parent),
                                  Q_ARG(int, first), Q_ARG(int, last));
    if (!called) {
        qCCritical(lcFilteredChatListModel) << "no" << slot << "in the proxy base";
    }
    return called;
}

}  // namespace

FilteredChatListModel::FilteredChatListModel(QObject* parent)
    : QSortFilterProxyModel(parent), provider_(new FilteredChatListProvider(this)) {
    connect(provider_, &FilteredChatListProvider::loaded, this,
            &FilteredChatListModel::setVisibleChats);
    setObjectName(QStringLiteral("FilteredChatListModel"));
    setDynamicSortFilter(false);
}

FilteredChatListModel::~FilteredChatListModel() = default;

void FilteredChatListModel::setSourceModel(QAbstractItemModel* model) {
    auto* list = qobject_cast<ChatListModel*>(model);
    if (model && !list) {
        NUVARO_DCHECK(false, "Source model must be ChatListModel");
        return;
    }
    for (const QMetaObject::Connection& connection : qAsConst(moveConnections_)) {
        disconnect(connection);
    }
    moveConnections_.clear();
    chatList_ = list;
    QSortFilterProxyModel::setSourceModel(list);
    if (list) {
        takeMovesOf(list);
    }
}

// The base turns a moved source row into a layout change without a hint, on which a list view
// drops its rows and goes back to the top: each new message then threw the user's place in the
// results away. A chat moves alone and the rows here keep the source's order, so the move goes
// through the base as the removal of the row and its insertion at the new place.
void FilteredChatListModel::takeMovesOf(ChatListModel* list) {
    const bool before =
        disconnect(list, SIGNAL(rowsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)), this,
                   SLOT(_q_sourceRowsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)));
    const bool after =
        disconnect(list, SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)), this,
                   SLOT(_q_sourceRowsMoved(QModelIndex, int, int, QModelIndex, int)));
    if (!before || !after) {
        qCCritical(lcFilteredChatListModel) << "the proxy base does not follow moves by name";
        return;
    }
    moveConnections_ << connect(list, &QAbstractItemModel::rowsAboutToBeMoved, this,
                                [this](const QModelIndex& parent, int first, int last) {
                                    onSourceRowsAboutToBeMoved(parent, first, last);
                                })
                     << connect(list, &QAbstractItemModel::rowsMoved, this,
                                &FilteredChatListModel::onSourceRowsMoved);
}

void FilteredChatListModel::onSourceRowsAboutToBeMoved(const QModelIndex& parent, int first,
                                                       int last) {
    // The base maps its rows when first read; mapped only after the move, the insertion below
    // would count the moved rows twice.
    rowCount(mapFromSource(parent));
    callBase(this, "_q_sourceRowsAboutToBeRemoved", parent, first, last);
}

void FilteredChatListModel::onSourceRowsMoved(const QModelIndex& parent, int first, int last,
                                              const QModelIndex& destination, int row) {
    callBase(this, "_q_sourceRowsRemoved", parent, first, last);
    // The destination row counts the moved rows still in their old place.
    const int count = last - first + 1;
    const int placed = row > last ? row - count : row;
    callBase(this, "_q_sourceRowsAboutToBeInserted", destination, placed, placed + count - 1);
    callBase(this, "_q_sourceRowsInserted", destination, placed, placed + count - 1);
}

QString FilteredChatListModel::filterString() const {
    return provider_->filterString();
}

void FilteredChatListModel::setFilterString(QString filterString) {
    provider_->setFilterString(filterString);
    setVisibleChats({});
    emit filterStringChanged(filterString);
}

void FilteredChatListModel::setVisibleChats(QList<qint64> accepted) {
    if (!chatList_) {
        return;
    }
    visibleChats_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    invalidateFilter();
}

bool FilteredChatListModel::filterAcceptsRow(int sourceRow, const QModelIndex& parent) const {
    if (!chatList_) {
        return false;
    }
    if (sourceRow == 0 || !provider_->filterEnabled()) {
        return true;
    }
    if (!visibleChats_.isEmpty()) {
        return visibleChats_.contains(
            chatList_->chatIdByIndex(chatList_->index(sourceRow, 0, parent)));
    }
    // Before the answer only chats whose names are already at hand can match.
    const QModelIndex cached = chatList_->cachedIndex(sourceRow);
    if (!cached.isValid()) {
        return false;
    }
    return cached.data(ChatListModel::ChatNameRole)
        .toString()
        .contains(provider_->filterString(), Qt::CaseInsensitive);
}

qint64 FilteredChatListModel::chatIdAtRow(int row) const {
    const QVariant value = data(index(row, 0), ChatListModel::ChatIdRole);
    if (!value.isValid() || !value.canConvert<Int64>()) {
        return 0;
    }
    return value.value<Int64>();
}

int FilteredChatListModel::rowByChatId(qint64 id) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (chatIdAtRow(row) == id) {
            return row;
        }
    }
    return -1;
}

Int64 FilteredChatListModel::getFirstChat() const {
    return chatIdAtRow(1);
}

Int64 FilteredChatListModel::getNextChat(Int64 chatId) const {
    const int row = rowByChatId(chatId);
    if (row < 0 || row + 1 >= rowCount()) {
        return 0;
    }
    return chatIdAtRow(row + 1);
}

Int64 FilteredChatListModel::getPreviousChat(Int64 chatId) const {
    const int row = rowByChatId(chatId);
    if (row <= 0) {
        return 0;
    }
    return chatIdAtRow(row - 1);
}
