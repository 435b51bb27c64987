/*
 * Joins the parsed entities with spaces in the order listFromJson returns them: one of type X from
 * 0 to 5 gives "X:0-5", and an empty list gives an empty string.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/api/messages/types/textentity.h"

// Serialised text entities as "Type:begin-end" words, for comparisons in tests.
inline QString describeTextEntities(const QByteArray& json) {
    QStringList parts;
    for (const TextEntity& entity : TextEntity::listFromJson(json)) {
        parts << QStringLiteral("%1:%2-%3")
                     .arg(QString::fromLatin1(entity.rawType()))
                     .arg(entity.begin)
                     .arg(entity.end);
    }
    return parts.join(QLatin1Char(' '));
}
