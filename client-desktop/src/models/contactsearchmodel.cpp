#include "models/contactsearchmodel.h"

#include <QDebug>
#include <QSet>

#include "core/utils/logger.h"
#include "entries/contact.h"
#include "registry.h"
#include "repositories/contactrepository.h"

ContactSearchModel::ContactSearchModel(QObject* parent) : AbstractContactListModel(parent) {
    setObjectName(QStringLiteral("ContactSearchModel"));
    qDebug() << "ContactSearchModel::makeConnections()" << this;
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ContactSearchModel::onContactDataChanged);
    }
    setInitialized(true);
}

ContactSearchModel::~ContactSearchModel() = default;

void ContactSearchModel::setSearchResult(const QList<qint64>& ids) {
    QList<ContactMetaInformation> wanted;
    QSet<qint64> wantedIds;
    for (qint64 id : ids) {
        if (!wantedIds.contains(id)) {
            wantedIds.insert(id);
            wanted.append({id, QString()});
        }
    }
    if (records_.isEmpty()) {
        beginResetModel();
        records_ = wanted;
        endResetModel();
        return;
    }
    QSet<qint64> shown;
    for (const ContactMetaInformation& record : qAsConst(records_)) {
        shown.insert(record.contactId);
    }
    int run = 0;
    for (int row = records_.size() - 1; row >= 0; --row) {
        if (!wantedIds.contains(records_.at(row).contactId)) {
            ++run;
        } else if (run > 0) {
            removeBlock(row + 1, run);
            run = 0;
        }
    }
    if (run > 0) {
        removeBlock(0, run);
    }
    // Every row left is wanted and each place up to j is taken, so j never passes the end.
    for (int j = 0; j < wanted.size(); ++j) {
        if (shown.contains(wanted.at(j).contactId)) {
            continue;
        }
        beginInsertRows({}, j, j);
        records_.insert(j, wanted.at(j));
        endInsertRows();
    }
    NUVARO_DCHECK(records_.size() == wanted.size(), "Must have same size");
}

void ContactSearchModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    refreshChangedContact(contact);
}

void ContactSearchModel::removeBlock(int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    records_.erase(records_.begin() + first, records_.begin() + first + count);
    endRemoveRows();
}
