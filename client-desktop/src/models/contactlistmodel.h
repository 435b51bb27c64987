#pragma once

#include "models/abstractcontactlistmodel.h"

class ContactListMetaInfoProvider;

// The user's whole contact list sorted by name, fetched once when a view first asks for more,
// then kept in step with the contact repository's events.
class ContactListModel : public AbstractContactListModel {
    Q_OBJECT
public:
    explicit ContactListModel(QObject* parent = nullptr);
    ~ContactListModel() override;

    // True until the list was asked for, also while its answer is on the way.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

public slots:
    // A contact that left the list loses its row; any other change may move it.
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    ContactListMetaInfoProvider* provider_;
};
