/*
 * Reads just the fields flagged in the presence byte; the others keep their earlier values.
 */
#include "checkandgetchatinfoifchangedresultparams.h"

#include <QDataStream>

void CheckAndGetChatInfoIfChangedResultParams::read(QDataStream& in, quint8 fieldPresence) {
    if (fieldPresence & kSmallAvatar) {
        in >> smallAvatar;
    }
    if (fieldPresence & kName) {
        in >> chatName;
    }
    if (fieldPresence & kMembers) {
        groupchatmembers::read(in, members);
    }
    // Takes no bytes from the stream: 0x0A reads a name and sets closed.
    closed = (fieldPresence & kClosed) != 0;
}
