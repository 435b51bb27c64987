#pragma once

#include <QHash>

#include "models/abstractcontactlistmodel.h"
#include "repositories/chat.h"

// The members of one chat with their role, a mark on the user's own entry and a comment. Row r
// shows member r: every row change of the base moves the member records along in the same step.
class ChatContactListModel : public AbstractContactListModel {
    Q_OBJECT
public:
    enum ContactFlag : int {
        NoFlags = 0,
        IsSelfContact = 1,
    };
    Q_DECLARE_FLAGS(ContactFlags, ContactFlag)
    Q_FLAG(ContactFlags)

    explicit ChatContactListModel(QObject* parent = nullptr);
    ~ChatContactListModel() override;

    void reset() override;
    qint64 contactIdByIndex(const QModelIndex& index) const override;
    int rowByContactId(qint64 id) const override;
    int getMemberIndexById(qint64 id) const { return rowByContactId(id); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The first list after construction or a reset; sorted by the members' names as far as the
    // contact repository knows them.
    void setMembers(const QList<Chat::Member>& members);
    // The contact ids in row order.
    QList<qint64> getMembers() const;

    void addContact(QSharedPointer<Contact> contact, Chat::ContactRole role,
                    const QString& comment);
    void deleteContact(QSharedPointer<Contact> contact);
    // A new role drops the member's comment.
    void setContactRole(qint64 id, Chat::ContactRole role);
    void setContactComment(qint64 id, const QString& text);
    // Initialised still: members added later are accepted.
    void deleteAllContacts();

public slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);

protected:
    void rowsLoaded() override;
    void rowInserted(int row) override;
    void rowRemoved(int row) override;
    void rowMoved(int from, int to) override;

private:
    // What the next row change stores, set just before it.
    QList<Chat::Member> pendingMembers_;
    Chat::Member pendingMember_;
    QList<Chat::Member> members_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ChatContactListModel::ContactFlags)
