/*
 * Narrows a source list of chat contacts by its row test alone, leaving role data and indexes to
 * QSortFilterProxyModel.
 */
#pragma once

#include <QSortFilterProxyModel>

// The administrators among a chat's members.
class ChatAdminListFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ChatAdminListFilterProxyModel(QObject* parent = nullptr);
    ~ChatAdminListFilterProxyModel() override;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
};
