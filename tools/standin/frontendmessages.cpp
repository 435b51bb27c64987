#include "frontendmessages.h"

#include <QDataStream>

#include "frontendcodes.h"
#include "payloadwriter.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

// Every carried command takes at least its id and a byte count.
constexpr int kMinCarriedBytes = 2 + 4;

}  // namespace

std::optional<LoginRequest> readLogin(quint16 command, const QByteArray& payload) {
    if (command != cmd::kCertificateLogin && command != cmd::kPasswordLogin) return std::nullopt;
    const bool certificate = command == cmd::kCertificateLogin;
    WireReader in(payload);
    LoginRequest login;
    login.form = certificate ? LoginRequest::Form::Certificate : LoginRequest::Form::Password;
    login.buildVersion = in.i32();
    login.testMark = in.i8();
    login.apiVersion = in.i16();
    login.clientOs = in.i8();
    login.osVersion = in.bytes();
    login.fixedByte1 = in.i8();
    login.fixedByte2 = in.i8();
    login.loginHash = in.bytes();
    login.deviceHash = in.u64();
    if (certificate) {
        login.deviceName = in.bytes();
        login.opaque = in.u64();
        login.certificateId = in.u64();
        login.signature = in.bytes();
        login.reserved = in.i32();
        login.internalAddress = in.hostAddress();
    } else {
        login.deviceUniqueHash = in.bytes();
        login.deviceName = in.bytes();
        login.opaque = in.u64();
        login.password = in.bytes();
    }
    login.flags = in.i32();
    login.clientSettingsHash = in.u64();
    login.locale1 = in.bytes();
    login.locale2 = in.bytes();
    if (certificate) {
        const qint32 count = in.i32();
        if (count < 0 || qint64(count) * kMinCarriedBytes > in.remaining()) in.fail();
        for (qint32 i = 0; in.ok() && i < count; ++i) {
            const quint16 id = in.u16();
            const QByteArray carried = in.bytes();
            if (in.ok()) login.carriedCommands.append(qMakePair(id, carried));
        }
    } else {
        login.twoFactorCode = in.bytes();
    }
    if (!in.ok()) return std::nullopt;
    return login;
}

std::optional<quint64> leadingOpaque(const QByteArray& payload) {
    WireReader in(payload);
    const quint64 opaque = in.u64();
    if (!in.ok()) return std::nullopt;
    return opaque;
}

QByteArray writeLoginResult(quint64 opaque, quint64 code, const QByteArray& serviceToken,
                            const LoginSuccess* success) {
    PayloadWriter out;
    out.stream() << opaque << code << serviceToken;
    if (code == result::kOk && success) {
        const bool withRoot = !success->untrustedRootCertificate.isEmpty();
        out.stream() << qint8(withRoot ? 1 : 0);
        if (withRoot) out.stream() << success->untrustedRootCertificate;
        out.stream() << success->deviceCount << success->serverTimeMs << success->textMark;
    }
    return out.bytes();
}

QByteArray writeNonce(const QByteArray& nonce) {
    PayloadWriter out;
    out.stream() << nonce;
    return out.bytes();
}

QByteArray writeContourInfo(quint8 contourInfo, const QMap<QString, QString>& settings,
                            quint64 settingsHash) {
    PayloadWriter out;
    out.stream() << contourInfo << settings << settingsHash;
    return out.bytes();
}

QByteArray writeConnectionPreempted(const QByteArray& otherDeviceName) {
    PayloadWriter out;
    out.stream() << otherDeviceName;
    return out.bytes();
}

QByteArray writeContentCertResult(quint64 opaque, quint64 code, const QByteArray& certificate) {
    PayloadWriter out;
    out.stream() << opaque << code << certificate;
    return out.bytes();
}

}  // namespace standin
}  // namespace nuvaro
