#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/controllers/contactsgeneratedinterface.h"

class ContactSearchModel;

// The contacts dialog's global search: asks the server for the account with the typed
// credential at most once per throttle interval and shows only the answer to the latest query.
// GUI thread only.
class ContactSearchPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString credentials READ credentials WRITE setCredentials)
    Q_PROPERTY(QAbstractItemModel* searchResultModel READ searchResultModel CONSTANT)
    Q_PROPERTY(QString searchResult READ searchResult NOTIFY searchResultChanged)
public:
    static constexpr int kThrottleMs = 1250;

    explicit ContactSearchPresenter(QObject* parent = nullptr);
    ~ContactSearchPresenter() override;

    QString credentials() const { return credentials_; }
    QAbstractItemModel* searchResultModel() const;
    QString searchResult() const { return searchResult_; }

    // Only makes sure the throttle runs; never searches at once.
    Q_INVOKABLE void forceSearch();

signals:
    void searchResultChanged();

public slots:
    void setCredentials(QString credentials);
    void onContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);
    void setSearchResult(CoreApi::SearchContactResult result);

private:
    void sendSearch();

    QString credentials_;
    QStringList pending_;
    QString searchResult_;
    ContactSearchModel* model_;
    // A child, so that the throttle can be found by its clock.
    QTimer timer_;
};
