#include "accountpayloads.h"

#include <QDataStream>

#include "payloadwriter.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

// Two i64 and a string's length: the least a horizon takes.
constexpr qint64 kMinHorizonBytes = 8 + 8 + 4;

ClientHeader readHeader(WireReader& in) {
    ClientHeader header;
    header.buildVersion = in.i32();
    header.testMark = in.i8();
    header.clientOs = in.i8();
    return header;
}

}  // namespace

std::optional<NewUserRequest> readNewUserV2(const QByteArray& payload) {
    WireReader in(payload);
    NewUserRequest request;
    request.header = readHeader(in);
    request.credential = in.bytes();
    request.opaque = in.u64();
    request.loginType = in.i32();
    request.passwordHash = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<OpaqueAndBytes> readOpaqueAndBytes(const QByteArray& payload) {
    WireReader in(payload);
    OpaqueAndBytes request;
    request.opaque = in.u64();
    request.bytes = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<ContinueSessionRequest> readContinueSessionV2(const QByteArray& payload) {
    WireReader in(payload);
    ContinueSessionRequest request;
    request.header = readHeader(in);
    request.opaque = in.u64();
    request.sessionId = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<CertificateRequests> readCertificateRequests(const QByteArray& payload) {
    WireReader in(payload);
    CertificateRequests request;
    request.opaque = in.u64();
    request.encryptionRequest = in.bytes();
    request.loginRequest = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<OpaqueAndValue> readOpaqueAndValue(const QByteArray& payload) {
    WireReader in(payload);
    OpaqueAndValue request;
    request.opaque = in.u64();
    request.value = in.u64();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<PasswordChangeRequest> readPasswordChange(const QByteArray& payload) {
    WireReader in(payload);
    PasswordChangeRequest request;
    request.opaque = in.u64();
    request.oldPasswordHash = in.bytes();
    request.newPasswordHash = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<TwoFactorKeyRequest> readTwoFactorKey(const QByteArray& payload) {
    WireReader in(payload);
    TwoFactorKeyRequest request;
    request.opaque = in.u64();
    request.secret = in.bytes();
    request.newKeyCode = in.bytes();
    request.oldKeyCode = in.bytes();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<MoveHorizonsRequest> readMoveHorizons(const QByteArray& payload) {
    WireReader in(payload);
    MoveHorizonsRequest request;
    request.opaque = in.u64();
    const qint32 count = in.i32();
    if (count < 0 || qint64(count) * kMinHorizonBytes > in.remaining()) in.fail();
    for (qint32 i = 0; in.ok() && i < count; ++i) {
        ChatHorizon horizon;
        horizon.chatId = in.i64();
        horizon.firstMessageId = in.i64();
        horizon.firstServiceMessageId = in.string();
        request.horizons.append(horizon);
    }
    if (!in.ok()) return std::nullopt;
    return request;
}

QByteArray writeNewUserResult(quint64 opaque, quint64 code, const QByteArray& captcha,
                              qint32 codeTtl, const QByteArray& sessionId, qint32 sessionTtl) {
    PayloadWriter out;
    // The answer leads with a byte array of its own, left empty here.
    out.stream() << QByteArray("") << opaque << code << captcha << codeTtl << sessionId
                 << sessionTtl;
    return out.bytes();
}

QByteArray writeNewUserVerifyResult(quint64 opaque, quint64 code, const QByteArray& newCaptcha,
                                    const QByteArray& existentCard) {
    PayloadWriter out;
    out.stream() << opaque << code << newCaptcha << existentCard;
    return out.bytes();
}

QByteArray writeContinueSessionResult(quint64 opaque, quint64 code, qint32 sessionState) {
    PayloadWriter out;
    out.stream() << opaque << code << sessionState;
    return out.bytes();
}

QByteArray writeOpaque(quint64 opaque) {
    PayloadWriter out;
    out.stream() << opaque;
    return out.bytes();
}

QByteArray writeCertReqResult(quint64 opaque, quint64 code, quint64 requestId) {
    PayloadWriter out;
    out.stream() << opaque << code << requestId;
    return out.bytes();
}

QByteArray writeCertMakeResult(quint64 opaque, quint64 code, quint64 requestId,
                               const QList<QByteArray>& encryptionCertificates,
                               const QList<QByteArray>& loginCertificates) {
    PayloadWriter out;
    out.stream() << opaque << code << requestId << quint32(encryptionCertificates.size());
    for (const QByteArray& certificate : encryptionCertificates) out.stream() << certificate;
    out.stream() << quint32(loginCertificates.size());
    for (const QByteArray& certificate : loginCertificates) out.stream() << certificate;
    return out.bytes();
}

QByteArray writeDeviceList(quint64 opaque, quint64 code, const QList<DeviceListEntry>& devices) {
    PayloadWriter out;
    out.stream() << opaque << code << quint32(devices.size());
    for (const DeviceListEntry& device : devices)
        out.stream() << device.serverValue << qint64(device.deviceHash) << device.name
                     << device.registered << device.ip << device.os;
    return out.bytes();
}

QByteArray writeTwoFactorEnabled(quint64 opaque, quint64 code, bool enabled) {
    PayloadWriter out;
    out.stream() << opaque << code << quint8(enabled ? 1 : 0);
    return out.bytes();
}

QByteArray writeOpaqueResultBytes(quint64 opaque, quint64 code, const QByteArray& bytes) {
    PayloadWriter out;
    out.stream() << opaque << code << bytes;
    return out.bytes();
}

}  // namespace standin
}  // namespace nuvaro
