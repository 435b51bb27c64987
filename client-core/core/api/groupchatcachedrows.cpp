/*
 * Packs group-chat requests into the bytes of their stored rows and unpacks them again. Apart from
 * the plain-text group id, every row is a QDataStream set up by prepared(), and each reader takes
 * the fields in the order its writer put them, so a change on either side makes rows already on
 * disk misread.
 */
#include "core/api/groupchatcachedrows.h"

#include <QDataStream>

#include "core/api/groupchatserverapiinterface.h"

namespace groupchatrows {
namespace {

constexpr int kStreamVersion = QDataStream::Qt_5_4;  // 16

QDataStream& prepared(QDataStream& stream) {
    stream.setVersion(kStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

}  // namespace

QByteArray groupIdRow(qint64 serverGroupId) {
    return QByteArray::number(serverGroupId);
}

qint64 readGroupIdRow(const QByteArray& row) {
    bool ok = false;
    // Text such as 12x fails as a whole and gives 0, as an empty row does.
    const qint64 id = row.toLongLong(&ok, 10);
    return ok ? id : 0;
}

QByteArray muteRow(qint64 serverGroupId, bool mute) {
    QByteArray row;
    QDataStream out(&row, QIODevice::WriteOnly);
    prepared(out) << serverGroupId << mute;
    return row;
}

bool readMuteRow(const QByteArray& row, qint64& serverGroupId, bool& mute) {
    QDataStream in(row);
    qint64 id = 0;
    // QDataStream writes a bool as one byte, so a quint8 takes exactly that byte, and any non-zero
    // value counts as mute.
    quint8 flag = 0;
    prepared(in) >> id >> flag;
    // A row of 8 bytes holds the id but no flag: the stream ends early and both results are reset.
    const bool ok = in.status() == QDataStream::Ok;
    serverGroupId = ok ? id : 0;
    mute = ok && flag != 0;
    return ok;
}

QByteArray deleteRow(qint64 serverGroupId, qint64 localChatId) {
    QByteArray row;
    QDataStream out(&row, QIODevice::WriteOnly);
    prepared(out) << serverGroupId << localChatId;
    return row;
}

bool readDeleteRow(const QByteArray& row, qint64& serverGroupId, qint64& localChatId) {
    QDataStream in(row);
    qint64 groupId = 0;
    qint64 chatId = 0;
    prepared(in) >> groupId >> chatId;
    const bool ok = in.status() == QDataStream::Ok;
    serverGroupId = ok ? groupId : 0;
    localChatId = ok ? chatId : 0;
    return ok;
}

QByteArray screenshotRow(const ChatScreenShotInfo& info) {
    QByteArray row;
    QDataStream out(&row, QIODevice::WriteOnly);
    prepared(out) << info.localChatId << info.serverGroupId << info.loginHash;
    return row;
}

bool readScreenshotRow(const QByteArray& row, ChatScreenShotInfo& info) {
    QDataStream in(row);
    ChatScreenShotInfo read;
    prepared(in) >> read.localChatId >> read.serverGroupId >> read.loginHash;
    const bool ok = in.status() == QDataStream::Ok;
    info = ok ? read : ChatScreenShotInfo();
    return ok;
}

}  // namespace groupchatrows
