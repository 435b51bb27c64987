#pragma once

#include "entries/messageentry.h"

// A shared contact; the delegate reads the contact by its id.
class ContactMessageEntry : public MessageEntry {
public:
    explicit ContactMessageEntry(qint64 id);

    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return displayText({}); }
    QVariantMap getContent() override;
};
