#include "entries/textmessageentry.h"

TextMessageEntry::TextMessageEntry(qint64 id) : TextMessageEntry(Text, id) {}

TextMessageEntry::TextMessageEntry(Type type, qint64 id) : MessageEntry(type, id) {}

QString TextMessageEntry::displayText(TextFormatOptions options) const {
    QString result = options.testFlag(RichText) ? text() : textPreview();
    if (options.testFlag(SingleLine)) {
        result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return result;
}

QString TextMessageEntry::textForReply() {
    return textPreview();
}

QVariantMap TextMessageEntry::getContent() {
    return {{QStringLiteral("text"), text()},
            {QStringLiteral("textEntitiesData"), textEntitiesData()},
            {QStringLiteral("textPreview"), textPreview()},
            {QStringLiteral("textOriginal"), textOriginal()}};
}

bool TextMessageEntry::isEditable() const {
    return direction() == Outgoing && !forwarded();
}
