/*
 * Turns a message's text and entities into HTML by passing one ordered chain of functions to
 * TextEntityUtils::processText, with mention links added by the last of them.
 */
#include "entries/messageprocessor.h"

#include "core/api/messages/types/textentityutils.h"
#include "services/applinkservice.h"

QString MessageProcessor::processMessage(const QString& text,
                                         const QList<TextEntity>& entities) const {
    // Escaping first: every later function wraps text that is already HTML.
    static const QList<TextEntityUtils::ProcessingFunction> functions = {
        &TextEntityUtils::HtmlEscapeFunction,
        &TextEntityUtils::HtmlUrlProcessingFunction,
        &TextEntityUtils::HtmlEmailPhoneProcessingFunction,
        &TextEntityUtils::HtmlCharacterFormatProcessingFunction,
        &MessageProcessor::HtmlMentionProcessingFunction,
    };
    return TextEntityUtils::processText(text, entities, functions);
}

QString MessageProcessor::HtmlMentionProcessingFunction(const QString& text,
                                                        const TextEntity& entity) {
    // The chain is the same for all entity types, so a piece that is no mention must go back
    // unchanged, with the markup the earlier functions gave it.
    if (entity.type != TextEntity::Mention) {
        return text;
    }
    // AppLinkService::makeContactLink escapes its text, which is escaped already here.
    return TextEntityUtils::makeHtmlReference(
        text, AppLinkService::makeContactUrl(Int64(entity.mentionedContactId())));
}
