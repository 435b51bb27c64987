#pragma once

#include "core/api/messages/types/textentity.h"

#include <QList>
#include <QString>

namespace TextEntityUtils {

// The given entities plus the web and mail links, "tel:" links, phone numbers and e-mail
// addresses found in the text that the given entities leave uncovered, in TextEntity::sort
// order. Detected entities carry only their "type".
QList<TextEntity> detectEntities(const QString& text, const QList<TextEntity>& entities);

}  // namespace TextEntityUtils
