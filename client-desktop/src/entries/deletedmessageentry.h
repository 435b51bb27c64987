#pragma once

#include "entries/textmessageentry.h"

// The placeholder left where a message was deleted.
class DeletedMessageEntry : public TextMessageEntry {
    Q_GADGET
public:
    explicit DeletedMessageEntry(qint64 id);

    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return displayText({}); }
    QVariantMap getContent() override;
    bool isEditable() const override { return false; }
};
