/*
 * Shows a shared contact as a fixed translated label and gives the delegate just the contact's id,
 * wrapped in Int64.
 */
#include "entries/contactmessageentry.h"

#include <QCoreApplication>

#include "int64.h"

ContactMessageEntry::ContactMessageEntry(qint64 id) : MessageEntry(Contact, id) {}

QString ContactMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Contact");
}

QVariantMap ContactMessageEntry::getContent() {
    return {{QStringLiteral("sharedContactId"), QVariant::fromValue(Int64(sharedContactId()))}};
}
