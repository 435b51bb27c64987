#include "core/datamodels/contactsrecordviewmodel.h"

#include "core/utils/logger.h"

ContactsRecordViewModel::ContactsRecordViewModel(
    const QMultiMap<QChar, qint64>& contactsByFirstChar)
    : RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType::ContactsList) {
    for (const QChar& key : contactsByFirstChar.uniqueKeys()) {
        addSection(QString(key), contactsByFirstChar.values(key));
    }
}

ContactsRecordViewModel::~ContactsRecordViewModel() = default;

QString ContactsRecordViewModel::sectionIdOf(const QString& displayName) {
    return displayName.isEmpty() ? QString(QChar(0)) : QString(displayName.at(0));
}

void ContactsRecordViewModel::onContactAdded(qlonglong contactId, QString displayName) {
    NUVARO_DCHECK(!displayName.isEmpty(), "");
    onRecordAdded(contactId, sectionIdOf(displayName));
}

void ContactsRecordViewModel::onContactChanged(qlonglong contactId, QString displayName) {
    NUVARO_DCHECK(!displayName.isEmpty(), "");
    if (getRecordArrayIndexById(contactId)) {
        onRecordChanged(contactId);
    } else {
        onRecordAdded(contactId, sectionIdOf(displayName));
    }
}

void ContactsRecordViewModel::onContactRemoved(qlonglong contactId) {
    onRecordRemoved(contactId);
}
