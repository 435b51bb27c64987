#pragma once

#include <QAbstractListModel>

// Base of the list models that page their rows in from the core: the row count as a bindable
// property and the size of one page. It holds no rows and asks for none; a subclass emits
// countChanged() whenever its rows change and uses fetchPortion as the size of its requests.
class ExtendedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int fetchPortion READ fetchPortion WRITE setFetchPortion NOTIFY fetchPortionChanged)
public:
    explicit ExtendedListModel(QObject* parent = nullptr);

    // The subclass's rowCount of the root.
    int count() const;
    int fetchPortion() const { return fetchPortion_; }

public slots:
    // Any value is taken as it is, zero and negative ones too.
    void setFetchPortion(int portion);

signals:
    void countChanged();
    void fetchPortionChanged(int portion);

private:
    int fetchPortion_ = 5;
};
