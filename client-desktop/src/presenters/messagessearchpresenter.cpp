#include "presenters/messagessearchpresenter.h"

#include <QLoggingCategory>
#include <QTimer>

#include "entries/imessagerepository.h"
#include "models/chatmessagelistsearchmodel.h"
#include "registry.h"

namespace {

Q_LOGGING_CATEGORY(lcMessagesSearch, "app.MessagesSearchPresenter")

const char* const kNoMessageRepository = "Message repository is not available!";

}  // namespace

MessagesSearchPresenter::MessagesSearchPresenter(QObject* parent)
    : QObject(parent), resultModel_(new ChatMessageListSearchModel(this)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("MessagesSearchPresenter"));
    timer_->setSingleShot(true);
    if (!Registry::objectAs<IMessageRepository>()) {
        qCCritical(lcMessagesSearch).noquote()
            << objectName() << "makeConnections" << kNoMessageRepository;
    }
    connect(timer_, &QTimer::timeout, this, &MessagesSearchPresenter::performSearch,
            Qt::QueuedConnection);
    connect(resultModel_, &ChatMessageListSearchModel::countChanged, this,
            &MessagesSearchPresenter::updateHeader);
}

MessagesSearchPresenter::~MessagesSearchPresenter() = default;

QAbstractItemModel* MessagesSearchPresenter::searchResultModel() const {
    return resultModel_;
}

void MessagesSearchPresenter::setChatId(Int64 chatId) {
    if (chatId_ == chatId) {
        return;
    }
    chatId_ = chatId;
    emit chatIdChanged();
    closeSearch();
}

void MessagesSearchPresenter::startSearch(Int64 chatId) {
    clear();
    setChatId(chatId);
    emit searchStarted();
}

void MessagesSearchPresenter::closeSearch() {
    emit searchClosed();
}

void MessagesSearchPresenter::setSearchText(QString text) {
    if (searchText_ == text) {
        return;
    }
    searchText_ = text;
    emit searchTextChanged();
    if (searchText_.isEmpty()) {
        timer_->stop();
        clear();
    } else if (!timer_->isActive()) {
        // Not restarted while typing goes on: the search runs with the text of that moment.
        timer_->start(SearchDelayMs);
    }
}

void MessagesSearchPresenter::forceSearch() {
    if (!timer_->isActive()) {
        return;
    }
    timer_->stop();
    performSearch();
}

void MessagesSearchPresenter::performSearch() {
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        qCCritical(lcMessagesSearch).noquote()
            << objectName() << "performDelayedDataRequest" << kNoMessageRepository;
        return;
    }
    const qint64 chatId = chatId_;
    const QString text = searchText_;
    messages->requestMessagesSearch(
        chatId, text, 0, SearchLimit,
        SearchMessagesDelegate(this, [this, chatId, text](qint64 chat, qint64 from, qint64 limit,
                                                          const QList<qint64>& ids) {
            // An answer for an older text or another chat would refill the list wrongly.
            if (chatId != chatId_ || text != searchText_) {
                return;
            }
            onMessagesSearchResult(chat, from, limit, ids);
        }));
}

void MessagesSearchPresenter::onMessagesSearchResult(qlonglong chatId, qlonglong fromMsgId,
                                                     qlonglong limit, QList<qint64> messagesIds) {
    Q_UNUSED(fromMsgId)
    Q_UNUSED(limit)
    resultModel_->setSearchResult(chatId, messagesIds);
}

void MessagesSearchPresenter::updateHeader(int count) {
    headerText_ = tr("Found %n messages", "header text", count);
    emit headerTextChanged();
}

void MessagesSearchPresenter::clear() {
    // Nothing is left to search for.
    timer_->stop();
    resultModel_->clear();
    searchText_.clear();
    headerText_ = tr("Messages search");
    emit headerTextChanged();
}
