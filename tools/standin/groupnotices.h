#pragma once

// The service messages the service writes into a group when a member's request changed it: the
// byte forms the clients read, and who of the members each one goes to.

#include <QByteArray>
#include <QList>

namespace nuvaro {
namespace standin {

struct GroupChange;

struct GroupNotice {
    // In whose name it is written: the account whose request made the change.
    QByteArray sender;
    // The inline service message.
    QByteArray message;
    // The accounts told; never empty.
    QList<QByteArray> recipients;
    // When not empty, the initiator's other devices are told too: all but the one whose session
    // holds this service token, which made the change.
    QByteArray initiatorToken;
};

// The notices for a change, in the order they are to be written; none when nobody is to hear
// of it.
QList<GroupNotice> groupNotices(const GroupChange& change);

// An unencrypted inline service message (mask, MIME type, sender, payload, chat id).
QByteArray inlineServiceMessage(const QByteArray& mimeType, const QByteArray& sender,
                                const QByteArray& payload, qint64 chatId);

}  // namespace standin
}  // namespace nuvaro
