/*
 * Puts one translated placeholder under all three text keys, so text that the record may still
 * carry does not reach the delegate through this map.
 */
#include "entries/deletedmessageentry.h"

#include <QCoreApplication>

DeletedMessageEntry::DeletedMessageEntry(qint64 id) : TextMessageEntry(Deleted, id) {}

QString DeletedMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "This message was deleted");
}

QVariantMap DeletedMessageEntry::getContent() {
    const QString text = displayText({});
    return {{QStringLiteral("text"), text},
            {QStringLiteral("textPreview"), text},
            {QStringLiteral("textOriginal"), text}};
}
