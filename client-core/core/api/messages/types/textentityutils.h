#pragma once

#include "core/api/messages/types/textentity.h"

#include <QList>
#include <QString>

namespace TextEntityUtils {

// The given entities plus the web and mail links, "tel:" links, phone numbers and e-mail
// addresses found in the text that the given entities leave uncovered, in TextEntity::sort
// order. Detected entities carry only their "type".
QList<TextEntity> detectEntities(const QString& text, const QList<TextEntity>& entities);

// Turns one piece of a text, already passed through the earlier functions of a chain, and the
// entity the piece belongs to into the next form of the piece.
using ProcessingFunction = QString (*)(const QString& piece, const TextEntity& entity);

// Cuts the text at the entities (expected sorted, without overlaps) and joins what the chain
// makes of every piece; text outside the entities goes with a default entity.
QString processText(const QString& text, const QList<TextEntity>& entities,
                    const QList<ProcessingFunction>& functions);

// An anchor to link around text. Quotes in link are escaped, so it cannot leave the attribute;
// everything else in both is taken as it is.
QString makeHtmlReference(const QString& text, const QString& link);
QString makeHtmlBold(const QString& text);
QString makeHtmlItalic(const QString& text);

// The HTML chain of the message view, in this order. Escaping comes first, so the others wrap
// text that is already escaped.
// HTML-escapes the piece and writes line feeds as "<br>".
QString HtmlEscapeFunction(const QString& piece, const TextEntity& entity);
// Links for InlineUrl and TextUrl. A link to a scheme that detection never produces (anything
// but http, https, smb, ftp, mailto, tel and the application's own) stays plain text.
QString HtmlUrlProcessingFunction(const QString& piece, const TextEntity& entity);
// "tel:" links for PhoneNumber, "mailto:" links for Email.
QString HtmlEmailPhoneProcessingFunction(const QString& piece, const TextEntity& entity);
// Bold and Italic.
QString HtmlCharacterFormatProcessingFunction(const QString& piece, const TextEntity& entity);

}  // namespace TextEntityUtils
