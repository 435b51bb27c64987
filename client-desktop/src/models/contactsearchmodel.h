#pragma once

#include "models/abstractcontactlistmodel.h"

// The contacts a search found, in the order of the first result. A new result changes only the
// rows that differ, in contiguous blocks, so that views keep their delegates while a search
// narrows or widens.
class ContactSearchModel : public AbstractContactListModel {
    Q_OBJECT
public:
    explicit ContactSearchModel(QObject* parent = nullptr);
    ~ContactSearchModel() override;

    // Rows already shown keep their relative order; a repeated id counts once, at its first place.
    void setSearchResult(const QList<qint64>& ids);

public slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    void removeBlock(int first, int count);
};
