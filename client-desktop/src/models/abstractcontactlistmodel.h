#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QSharedPointer>

#include "providers/contactmetainformation.h"

class Contact;

Q_DECLARE_LOGGING_CATEGORY(lcContactListModel)

// The role numbers of the contact list models, so that QML can name them by number too.
class ContactListModelRoles {
    Q_GADGET
public:
    enum Role : int {
        ContactIdRole = 556,
        NameRole = 557,
        CompanyNameRole = 558,
        AvatarUrlRole = 559,
        CredentialsRole = 560,
        ChatContactRole = 561,
        ContactFlagsRole = 562,
        CommentRole = 563,
    };
    Q_ENUM(Role)
};

// Rows of contacts kept in the order of their sort records. A row holds an id and a sort name
// only: what it shows is read from the contact repository on every use, so a contact the
// repository evicted and made again shows its fresh data. Rows shown once are remembered, so
// that a change of their contact is announced; rows never shown are not. GUI thread only.
class AbstractContactListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Where the row of a contact shown at least once is.
    struct CachedInfo {
        QPersistentModelIndex index;
    };

    explicit AbstractContactListModel(QObject* parent = nullptr);
    ~AbstractContactListModel() override;

    // Uninitialised and empty, without announcing it: a subclass wraps it in a model reset.
    virtual void reset();
    // 0 for an invalid index or a row past the end.
    virtual qint64 contactIdByIndex(const QModelIndex& index) const;
    // The first row of the contact, -1 when none.
    virtual int rowByContactId(qint64 id) const;

    bool isInitialized() const { return initialized_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex indexByContactId(qint64 id) const;
    // Valid only for a row whose contact was shown already, so that its data is at hand.
    QModelIndex cachedIndex(int row) const;
    // The row's contact from the repository, fetched when still a ghost; null without one.
    QSharedPointer<Contact> contactByIndex(const QModelIndex& index) const;

    bool insertContact(qint64 id, const ContactMetaInformation& info);
    // Places the row of a contact whose sort name may have changed.
    bool moveContact(qint64 id, const ContactMetaInformation& info);
    bool removeContact(qint64 id);

public slots:
    // The one full load; refused once initialised or while rows exist.
    bool onFullContactListLoaded(QList<ContactMetaInformation> list);
    // A contact that already has a row is not listed twice.
    void onAddContact(QSharedPointer<Contact> contact);
    void onDeleteContact(QSharedPointer<Contact> contact);

protected:
    // Called between the begin and the end of each row change, so that what a subclass keeps
    // per row is in place before views and proxies read the changed rows. A removed row of -1
    // stands for every row.
    virtual void rowsLoaded() {}
    virtual void rowInserted(int row) { Q_UNUSED(row) }
    virtual void rowRemoved(int row) { Q_UNUSED(row) }
    virtual void rowMoved(int from, int to) {
        Q_UNUSED(from)
        Q_UNUSED(to)
    }

    // Announces the row of a contact shown before, found by its id.
    void refreshContact(qint64 id);
    // The same for a changed contact, once initialised; warns before.
    void refreshChangedContact(const QSharedPointer<Contact>& contact);
    void setInitialized(bool initialized) { initialized_ = initialized; }
    // Drops every row in one removal; nothing is announced without rows.
    void removeAllRows();

    QList<ContactMetaInformation> records_;
    mutable QHash<qint64, CachedInfo> cache_;

private:
    int lowerBound(const ContactMetaInformation& info) const;

    bool initialized_ = false;
};
