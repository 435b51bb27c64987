#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDataStream;

// One entry of the server's contact list.
struct ContactListRecord {
    enum Flag : quint16 {
        Removed = 0x0001,
        Local = 0x0002,
        SyncedContact = 0x0004,
    };

    bool isRemoved() const { return (flags & Removed) != 0; }
    bool isLocal() const { return (flags & Local) != 0; }
    bool isSyncedContact() const { return (flags & SyncedContact) != 0; }
    // Each sets or clears its own bit; the other bits, known or not, stay as they are.
    void setRemoved(bool on) { setFlag(Removed, on); }
    void setLocal(bool on) { setFlag(Local, on); }
    void setSyncedContact(bool on) { setFlag(SyncedContact, on); }

    // The contact's hash, by which the contacts model finds the contact.
    QByteArray loginHash;
    qint64 updateTimestamp = 0;
    quint16 flags = 0;

private:
    void setFlag(Flag flag, bool on) {
        flags = on ? quint16(flags | flag) : quint16(flags & ~flag);
    }
};

// loginHash, updateTimestamp, flags as 16 signed bits.
QDataStream& operator<<(QDataStream& out, const ContactListRecord& record);
QDataStream& operator>>(QDataStream& in, ContactListRecord& record);

Q_DECLARE_METATYPE(ContactListRecord)
Q_DECLARE_METATYPE(QList<ContactListRecord>)
