#pragma once

#include <QChar>
#include <QMultiMap>

#include "core/datamodels/recordlistdataviewmodelabscract.h"

// The contacts list: one section per first character of the display name, compared ignoring
// case. Lives on UIInterchangeThread; its slots are called there.
class ContactsRecordViewModel : public RecordListDataViewModelAbscract {
    Q_OBJECT
public:
    // Several ids per character; the latest entered of a key comes first.
    explicit ContactsRecordViewModel(const QMultiMap<QChar, qint64>& contactsByFirstChar);
    ~ContactsRecordViewModel() override;

    // The section a display name goes to: its first UTF-16 unit, not case-folded.
    static QString sectionIdOf(const QString& displayName);

public slots:
    void onContactAdded(qlonglong contactId, QString displayName);
    // Keeps the contact in its section even when the first character changed.
    void onContactChanged(qlonglong contactId, QString displayName);
    void onContactRemoved(qlonglong contactId);
};
