#pragma once

#include <QList>
#include <QString>

#include "core/api/messages/types/textentity.h"

// Renders a message text with its entities (links, e-mail addresses, phone numbers, formats,
// mentions) as the HTML the message delegates show. Stateless; any thread.
class MessageProcessor {
public:
    QString processMessage(const QString& text, const QList<TextEntity>& entities) const;

    // A mention becomes a link to its contact; the piece reaches it already escaped.
    static QString HtmlMentionProcessingFunction(const QString& text, const TextEntity& entity);
};
