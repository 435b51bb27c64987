#pragma once

// The stored forms of the group-chat requests kept in the cached-requests storage until the
// server has answered them. Readers take rows back from disk: a damaged row reads as ids of 0
// (and false where a result is given), never as more than its bytes hold.

#include <QByteArray>

struct ChatScreenShotInfo;

namespace groupchatrows {

// Accept-invitation and group-info rows: the server group id as decimal text.
QByteArray groupIdRow(qint64 serverGroupId);
qint64 readGroupIdRow(const QByteArray& row);

// Mute rows: server group id, then one byte 1 (mute) or 0 (unmute).
QByteArray muteRow(qint64 serverGroupId, bool mute);
bool readMuteRow(const QByteArray& row, qint64& serverGroupId, bool& mute);

// Delete and delete-for-all rows: server group id, then the local chat id.
QByteArray deleteRow(qint64 serverGroupId, qint64 localChatId);
bool readDeleteRow(const QByteArray& row, qint64& serverGroupId, qint64& localChatId);

// Screenshot rows: local chat id, server group id, login hash.
QByteArray screenshotRow(const ChatScreenShotInfo& info);
bool readScreenshotRow(const QByteArray& row, ChatScreenShotInfo& info);

}  // namespace groupchatrows
