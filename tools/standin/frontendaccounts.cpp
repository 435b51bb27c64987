// Sign-up requests the front-end stand-in answers: whether a login name is free, and a new
// account from a login name and a password hash.

#include <QDataStream>
#include <QLoggingCategory>

#include "frontendcodes.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

namespace {

constexpr quint16 kCheckLoginV2 = 0x08C3;
constexpr quint16 kNewUserLoginWithoutCaptcha = 0x08C5;
constexpr quint16 kCheckLoginResult = 0x88B3;
constexpr quint16 kNewUserLoginWithoutCaptchaResult = 0x88C5;

// Answers of the login-name check.
constexpr quint64 kLoginTaken = 1;
constexpr quint64 kLoginFree = 2;

// The opaque and the result, the answer most requests get.
QByteArray opaqueAndResult(qint64 opaque, quint64 code) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << opaque << code;
    return bytes;
}

// Build version, test mark and client kind that lead the sign-up requests.
void skipClientHeader(WireReader& in) {
    in.i32();
    in.i8();
    in.i8();
}

}  // namespace

bool FrontendSession::handleAccountRequest(quint16 command, const QByteArray& payload) {
    switch (command) {
        case kCheckLoginV2: {
            WireReader in(payload);
            skipClientHeader(in);
            const qint64 opaque = in.i64();
            const QByteArray loginHash = in.bytes();
            if (!in.ok()) {
                abort();
                return true;
            }
            const bool taken = state_->control().accountExists(loginHash);
            sendFrame(kCheckLoginResult, opaqueAndResult(opaque, taken ? kLoginTaken : kLoginFree));
            return true;
        }
        case kNewUserLoginWithoutCaptcha: {
            WireReader in(payload);
            skipClientHeader(in);
            const QByteArray login = in.bytes();
            const qint64 opaque = in.i64();
            const QByteArray passwordHash = in.bytes();
            if (!in.ok()) {
                abort();
                return true;
            }
            const ControlResult created = state_->control().createAccountWithPasswordHash(
                QString::fromUtf8(login), passwordHash);
            sendFrame(kNewUserLoginWithoutCaptchaResult,
                      opaqueAndResult(opaque, created == ControlResult::Ok ? result::kOk
                                                                           : result::kLoginNotAvailable));
            return true;
        }
        default:
            return handleAccountSessionRequest(command, payload);
    }
}

}  // namespace standin
}  // namespace nuvaro
