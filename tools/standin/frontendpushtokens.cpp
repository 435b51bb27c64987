// Push-token requests the front-end stand-in answers: the Apple VoIP token and the device
// token of a given kind. Tests read what was sent from the command log.

#include <QDataStream>

#include "frontendcodes.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

namespace {

constexpr quint16 kSaveAppleVoipToken = 0x090F;
constexpr quint16 kSaveDeviceTokenV2 = 0x0B5B;

QByteArray opaqueAndCode(qint64 opaque, quint64 code) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << opaque << code;
    return bytes;
}

}  // namespace

bool FrontendSession::answerPushTokenRequest(quint16 command, const QByteArray& payload) {
    if (command != kSaveAppleVoipToken && command != kSaveDeviceTokenV2) return false;
    WireReader in(payload);
    const qint64 opaque = in.i64();
    if (command == kSaveDeviceTokenV2) in.i8();
    in.bytes();
    in.i64();
    if (!in.ok() || in.remaining() != 0) {
        abort();
        return true;
    }
    quint64 code = isOnline() ? result::kOk : result::kNotLoggedIn;
    if (const std::optional<quint64> forced = state_->requestResult(command)) code = *forced;
    sendFrame(command | cmd::kAnswerBit, opaqueAndCode(opaque, code));
    return true;
}

}  // namespace standin
}  // namespace nuvaro
