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
};

Q_DECLARE_METATYPE(ContactMetaInformation)
Q_DECLARE_METATYPE(QList<ContactMetaInformation>)
