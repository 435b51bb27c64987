/*
 * Filters a chat's contact list down to administrators by comparing the role in column 0 of each
 * source row with Admin.
 */
#include "models/chatadminlistfilterproxymodel.h"

#include "models/abstractcontactlistmodel.h"
#include "repositories/chat.h"

ChatAdminListFilterProxyModel::ChatAdminListFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent) {
    setObjectName(QStringLiteral("ChatAdminListFilterProxyModel"));
}

ChatAdminListFilterProxyModel::~ChatAdminListFilterProxyModel() = default;

bool ChatAdminListFilterProxyModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const QAbstractItemModel* source = sourceModel();
    // Without a source model no row is accepted; the test comes first because source is
    // dereferenced next.
    return source &&
           source->data(source->index(row, 0, parent), ContactListModelRoles::ChatContactRole)
                   .toInt() == int(Chat::ContactRole::Admin);
}
