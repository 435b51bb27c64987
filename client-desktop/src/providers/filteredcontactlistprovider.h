#pragma once

#include "providers/filteredlistprovider.h"

// The ids of the contacts that match the search text, from the contact repository.
class FilteredContactListProvider : public FilteredListProvider {
    Q_OBJECT
public:
    explicit FilteredContactListProvider(QObject* parent = nullptr);

public slots:
    void performDelayedDataRequest() override;
};
