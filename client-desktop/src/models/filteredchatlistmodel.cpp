#include "models/filteredchatlistmodel.h"

#include "core/utils/logger.h"
#include "models/chatlistmodel.h"
#include "providers/filteredchatlistprovider.h"

FilteredChatListModel::FilteredChatListModel(QObject* parent)
    : QSortFilterProxyModel(parent), provider_(new FilteredChatListProvider(this)) {
    connect(provider_, &FilteredChatListProvider::loaded, this,
            &FilteredChatListModel::setVisibleChats);
    setObjectName(QStringLiteral("FilteredChatListModel"));
    setDynamicSortFilter(false);
}

FilteredChatListModel::~FilteredChatListModel() = default;

void FilteredChatListModel::setSourceModel(QAbstractItemModel* model) {
    if (!model) {
        chatList_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* list = qobject_cast<ChatListModel*>(model);
    if (!list) {
        NUVARO_DCHECK(false, "Source model must be ChatListModel");
        return;
    }
    chatList_ = list;
    QSortFilterProxyModel::setSourceModel(list);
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
