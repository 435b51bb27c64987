#pragma once

#include "entries/messageentry.h"

// A plain text message; the link-preview, mini-bubble and deleted entries build on it.
class TextMessageEntry : public MessageEntry {
public:
    explicit TextMessageEntry(qint64 id);

    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override;
    QVariantMap getContent() override;
    // Only the user's own messages, and not what they forwarded.
    bool isEditable() const override;

protected:
    TextMessageEntry(Type type, qint64 id);
};
