/*
 * Supplies the contact side of the filtered list: when the wait ends, it passes itself to the
 * contact repository. Without a registered one, the request is dropped.
 */
#include "providers/filteredcontactlistprovider.h"

#include "registry.h"
#include "repositories/contactrepository.h"

FilteredContactListProvider::FilteredContactListProvider(QObject* parent)
    : FilteredListProvider(parent) {
    setObjectName(QStringLiteral("FilteredContactListProvider"));
}

void FilteredContactListProvider::performDelayedDataRequest() {
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        contacts->load(this);
    }
}
