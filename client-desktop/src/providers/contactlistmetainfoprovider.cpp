/*
 * Turns the contact repository's raw records into named entries and sends them out in one signal.
 * The request passes this object to the repository, which answers through handleResult().
 */
#include "providers/contactlistmetainfoprovider.h"

#include "registry.h"
#include "repositories/contactrepository.h"
#include "utils/coreutils.h"

ContactListMetaInfoProvider::ContactListMetaInfoProvider(QObject* parent) : QObject(parent) {
    // Registered by name so that the list can also travel through queued connections.
    qRegisterMetaType<QList<ContactMetaInformation>>("QList<ContactMetaInformation>");
    setObjectName(QStringLiteral("ContactMetaInfoProvider"));
}

void ContactListMetaInfoProvider::requestData() {
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        contacts->load(this);
    }
}

void ContactListMetaInfoProvider::handleResult(const QList<ContactMetaInfoDTO>& records) {
    if (!isLoading()) {
        return;
    }
    QList<ContactMetaInformation> list;
    list.reserve(records.size());
    for (const ContactMetaInfoDTO& record : records) {
        // A name with a non-zero result becomes empty text, but its contact still gets an entry.
        QString name = record.displayName.result == 0 ? record.displayName.value : QString();
        CoreUtils::adjustDisplayName(name);
        list.append({record.contactId, name});
    }
    // Marked first, so slots of loaded() already see the load as finished.
    markLoaded();
    emit loaded(list);
}
