#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantMap>

class ContactAndChatListModel;

// The forwarding targets narrowed by a typed name: only rows that take encrypted messages stay.
// Keeps the source's order.
class ContactAndChatListProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QVariantMap filters READ filters WRITE setFilters NOTIFY filtersChanged)
public:
    explicit ContactAndChatListProxyModel(QObject* parent = nullptr);
    ~ContactAndChatListProxyModel() override;

    QVariantMap filters() const { return filters_; }
    void setFilters(const QVariantMap& filters);

    // Only a ContactAndChatListModel is taken.
    void setSourceModel(QAbstractItemModel* model) override;

signals:
    void filtersChanged();

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    QVariantMap filters_;
    QString nameFilter_;
    // Kept but filters nothing yet.
    int messageType_ = 0;
    QPointer<ContactAndChatListModel> source_;
};
