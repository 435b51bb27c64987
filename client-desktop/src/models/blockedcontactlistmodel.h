#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QVector>

#include "int64.h"

class Contact;

// The contacts the user has blocked, as the contact service listed them once, each of which can
// be unblocked in turn. One request at a time: busy while the list or an unblock is under way.
// GUI thread only.
class BlockedContactListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    enum class Role : int {
        ContactId = 0,
        AvatarUrl,
        DisplayName,
        Unknown,
    };
    Q_ENUM(Role)

    explicit BlockedContactListModel(QObject* parent = nullptr);
    ~BlockedContactListModel() override;

    bool busy() const { return busy_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QHash<int, QByteArray> roleNames() const override;

    void load();

public slots:
    void unblock(Int64 contactId);

signals:
    void busyChanged();
    void contactUnblockedResult(bool succeeded);

private slots:
    void onDataLoaded(const QList<qint64>& contactList);
    void onContactDataChanged(QSharedPointer<Contact> contact);
    void onContactUnblockFinished(qint64 contactId, bool succeeded);

private:
    void setBusy(bool busy);
    int getContactIndex(qint64 id) const;

    bool loaded_ = false;
    bool busy_ = false;
    QVector<QSharedPointer<Contact>> contacts_;
};
