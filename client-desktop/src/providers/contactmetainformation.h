#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One contact as the contact list orders it, its name adjusted for display.
struct ContactMetaInformation {
    qint64 contactId = 0;
    QString name;

    // "name | id", for log lines.
    explicit operator QString() const {
        return name + QStringLiteral(" | ") + QString::number(contactId);
    }

    // By name regardless of case, then by id, so that names differing only in case keep a
    // fixed order.
    bool operator<(const ContactMetaInformation& other) const {
        const int byName = QString::compare(name, other.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : contactId < other.contactId;
    }
    bool operator==(const ContactMetaInformation& other) const {
        return contactId == other.contactId && name == other.name;
    }
    bool operator!=(const ContactMetaInformation& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ContactMetaInformation)
Q_DECLARE_METATYPE(QList<ContactMetaInformation>)
