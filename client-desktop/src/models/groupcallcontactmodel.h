#pragma once

#include "models/abstractcontactlistmodel.h"

// The participants of the current group call, added and removed as they connect and leave;
// those who leave go through removeContact.
class GroupCallContactModel : public AbstractContactListModel {
    Q_OBJECT
public:
    explicit GroupCallContactModel(QObject* parent = nullptr);
    ~GroupCallContactModel() override;

    // A participant listed already is not added again.
    void addContact(qint64 id);
    void removeAllContacts();

public slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);
};
