#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "int64.h"

class QAbstractItemModel;
class QTimer;
class ChatMessageListSearchModel;

// The search for messages in one chat from the search panel: waits a moment after typing starts,
// asks the message repository for the matching ids and fills the result list and its header.
// GUI thread only.
class MessagesSearchPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QAbstractItemModel* searchResultModel READ searchResultModel CONSTANT)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerTextChanged)
public:
    static constexpr int SearchDelayMs = 1250;
    static constexpr int SearchLimit = 100;

    explicit MessagesSearchPresenter(QObject* parent = nullptr);
    ~MessagesSearchPresenter() override;

    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    QString searchText() const { return searchText_; }
    QAbstractItemModel* searchResultModel() const;
    QString headerText() const { return headerText_; }

    Q_INVOKABLE void forceSearch();

signals:
    void searchStarted();
    void searchClosed();
    void searchTextChanged();
    void headerTextChanged();
    void chatIdChanged();

public slots:
    void startSearch(Int64 chatId);
    void closeSearch();
    void setSearchText(QString text);
    void onMessagesSearchResult(qlonglong chatId, qlonglong fromMsgId, qlonglong limit,
                                QList<qint64> messagesIds);

private:
    void performSearch();
    void updateHeader(int count);
    void clear();

    qint64 chatId_ = 0;
    QString searchText_;
    QString headerText_;
    ChatMessageListSearchModel* resultModel_;
    QTimer* timer_;
};
