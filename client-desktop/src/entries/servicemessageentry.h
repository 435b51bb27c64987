#pragma once

#include "entries/messageentry.h"

// An event the core writes into a chat (members, names, calls, a new login) as one line: plain
// for lists and notifications, HTML with contact links for the chat itself.
class ServiceMessageEntry : public MessageEntry {
public:
    ServiceMessageEntry(CoreApi::ServiceMessageType type, qint64 id);

    // Names are read anew on every call: a contact not loaded yet shows empty until the
    // repository announces the entry again.
    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return displayText({}); }
    QVariantMap getContent() override;

    void setNewDeviceInfo(qint64 number, const QString& device, const QString& address,
                          const QString& extra);

    CoreApi::ServiceMessageType serviceType() const { return serviceType_; }
    qint64 secondContactId() const { return secondContactId_; }
    QString newDeviceName() const { return newDeviceName_; }
    QString newDeviceAddress() const { return newDeviceAddress_; }

private:
    QString nameOf(qint64 contactId, TextFormatOptions options) const;

    const CoreApi::ServiceMessageType serviceType_;
    QString serviceText_;
    mutable qint64 secondContactId_ = 0;
    qint64 newDeviceNumber_ = 0;
    QString newDeviceName_;
    QString newDeviceAddress_;
    QString newDeviceExtra_;
};
