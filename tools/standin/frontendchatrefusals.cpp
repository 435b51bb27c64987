// Refusals of chat requests with a result code a test chose: the answer each command gives when
// the server turns it down, its further fields empty. The chat named by the request comes back
// where the answer carries one.

#include <QDataStream>
#include <QDateTime>

#include "frontendchats.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

class Out {
public:
    Out() : stream_(&bytes_, QIODevice::WriteOnly) { stream_.setVersion(QDataStream::Qt_5_4); }
    template <typename T>
    Out& operator<<(const T& v) {
        stream_ << v;
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

ChatReply reply(quint16 command, quint64 opaque, const QByteArray& payload, bool chunked) {
    ChatReply r;
    r.command = quint16(command | 0x8000);
    r.opaque = opaque;
    r.payload = payload;
    r.chunked = chunked;
    return r;
}

}  // namespace

std::optional<ChatReply> ChatService::refusal(quint16 command, quint64 opaque,
                                              const QByteArray& fields, quint64 code) const {
    WireReader in(fields);
    Out out;
    switch (command) {
        // The result code alone.
        case 0x0B10:  // update name
        case 0x0B0B:  // update avatar (in parts)
        case 0x0B1C:  // add member
        case 0x0B03:  // exclude member
        case 0x0B18:  // set administrator
        case 0x0B17:  // mute
        case 0x0B07:  // leave
        case 0x0B04:  // close
        case 0x0C0A:  // delete
        case 0x0861:  // delete for all
        case 0x0C0C:  // screenshot
        case 0x0B2A:  // join with key
            out << opaque << code;
            break;
        case 0x0B2E:  // single chat
            out << opaque << code << qint64(0) << qint64(0) << QByteArray();
            break;
        case 0x0B1A:  // new group chat (in parts)
        case 0x0B32:  // create or join by URL (in parts)
            out << opaque << code << qint64(0);
            break;
        case 0x0B05:  // member list
            out << opaque << qint64(0) << code;
            break;
        case 0x0B15:  // accept invitation: the group first
            out << opaque << in.i64() << code;
            break;
        case 0x0B16:  // group chat list
            out << opaque << code << QList<quint64>();
            break;
        case 0x0B1B:  // group info
            out << opaque << code << in.i64() << QByteArray() << QByteArray() << qint32(0)
                << QDateTime() << qint64(0);
            break;
        case 0x0B33:  // what changed
            out << opaque << code << quint8(0);
            break;
        case 0x0B2D:  // linked chat info
            out << opaque << code << qint64(0) << QString() << QByteArray() << qint32(0)
                << QDateTime() << qint64(0) << QByteArray() << QByteArray();
            break;
        case 0x0B52:  // link preview: no preview follows
            out << opaque << code;
            break;
        case 0x0B57:  // chat behind a URL
            out << opaque << code << qint64(0) << QByteArray() << QByteArray() << QByteArray()
                << qint64(0) << QDateTime();
            break;
        case 0x0B53:  // which URL
            out << opaque << code << qint32(0) << QByteArray();
            break;
        case 0x0B2C:  // short URL
            out << opaque << code << in.i64() << QByteArray();
            break;
        case 0x0B0D: {  // big avatar, answered in parts
            Out parts;
            parts << qint64(code) << in.i64() << QByteArray();
            return reply(command, opaque, parts.bytes(), true);
        }
        case 0x0B2F: {  // comments, answered in parts
            Out parts;
            parts << qint64(code) << qint64(0) << qint32(0)
                  << QList<QPair<QByteArray, QByteArray>>();
            return reply(command, opaque, parts.bytes(), true);
        }
        default:
            return std::nullopt;
    }
    return reply(command, opaque, out.bytes(), false);
}

}  // namespace standin
}  // namespace nuvaro
