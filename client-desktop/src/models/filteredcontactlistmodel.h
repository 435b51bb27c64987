#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QVariantList>

class ContactListModel;
class FilteredContactListProvider;

// A contact list narrowed to the contacts that match a typed text, without the ignored ids.
// Until the repository answers for the text, rows whose contact was shown already match by
// name or company; the answer's ids then replace that match. Keeps the source's order and does
// not re-filter a row whose data changes.
class FilteredContactListModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString)
    Q_PROPERTY(QVariantList ignoredContactIds READ ignoredContactIds WRITE setIgnoredContactIds)
public:
    explicit FilteredContactListModel(QObject* parent = nullptr);
    ~FilteredContactListModel() override;

    // Only a ContactListModel, or null.
    void setSourceModel(QAbstractItemModel* model) override;
    ContactListModel* contactListModel() const { return contactList_; }

    QString filterString() const;
    QVariantList ignoredContactIds() const;
    void setIgnoredContactIds(const QVariantList& ids);

public slots:
    void setFilterString(QString string);
    // The repository's ids for the current text.
    void setVisibleContacts(QList<qint64> accepted);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    QPointer<ContactListModel> contactList_;
    QSet<qint64> visibleContacts_;
    QList<qint64> ignoredContacts_;
    FilteredContactListProvider* provider_;
};
