#pragma once

// Payloads of the sign-up, certificate, device, password and two-factor requests: readers of
// what clients send (empty when malformed) and writers of what the server answers.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace nuvaro {
namespace standin {

// Build version, test mark and client kind that lead the newer sign-up requests.
struct ClientHeader {
    qint32 buildVersion = 0;
    qint8 testMark = 0;
    qint8 clientOs = 0;
};

// 0x08C2: a sign-up by phone number or e-mail address.
struct NewUserRequest {
    ClientHeader header;
    QByteArray credential;
    quint64 opaque = 0;
    qint32 loginType = 0;
    QByteArray passwordHash;
};
std::optional<NewUserRequest> readNewUserV2(const QByteArray& payload);

// 0x08B9: the confirmation code as typed; 0x0824: the new device name. An opaque and bytes.
struct OpaqueAndBytes {
    quint64 opaque = 0;
    QByteArray bytes;
};
std::optional<OpaqueAndBytes> readOpaqueAndBytes(const QByteArray& payload);

// 0x08C4: a register session taken up on another connection.
struct ContinueSessionRequest {
    ClientHeader header;
    quint64 opaque = 0;
    QByteArray sessionId;
};
std::optional<ContinueSessionRequest> readContinueSessionV2(const QByteArray& payload);

// 0x0820: the encryption key's request, then the login key's.
struct CertificateRequests {
    quint64 opaque = 0;
    QByteArray encryptionRequest;
    QByteArray loginRequest;
};
std::optional<CertificateRequests> readCertificateRequests(const QByteArray& payload);

// 0x0821 (request id) and 0x0826 (device hash): an opaque and a u64.
struct OpaqueAndValue {
    quint64 opaque = 0;
    quint64 value = 0;
};
std::optional<OpaqueAndValue> readOpaqueAndValue(const QByteArray& payload);

// 0x0B31: SHA-256 of the old and of the new password.
struct PasswordChangeRequest {
    quint64 opaque = 0;
    QByteArray oldPasswordHash;
    QByteArray newPasswordHash;
};
std::optional<PasswordChangeRequest> readPasswordChange(const QByteArray& payload);

// 0x0864: the new secret (base32 text) and the codes of the new and of the current secret.
struct TwoFactorKeyRequest {
    quint64 opaque = 0;
    QByteArray secret;
    QByteArray newKeyCode;
    QByteArray oldKeyCode;
};
std::optional<TwoFactorKeyRequest> readTwoFactorKey(const QByteArray& payload);

// 0x0869: the history horizons of chats for the device.
struct ChatHorizon {
    qint64 chatId = 0;
    qint64 firstMessageId = 0;
    QString firstServiceMessageId;
};
struct MoveHorizonsRequest {
    quint64 opaque = 0;
    QList<ChatHorizon> horizons;
};
std::optional<MoveHorizonsRequest> readMoveHorizons(const QByteArray& payload);

// One device of the account as the device list carries it.
struct DeviceListEntry {
    qint64 serverValue = 0;
    quint64 deviceHash = 0;
    QByteArray name;
    QDateTime registered;
    QByteArray ip;
    qint8 os = 0;
};

QByteArray writeNewUserResult(quint64 opaque, quint64 code, const QByteArray& captcha,
                              qint32 codeTtl, const QByteArray& sessionId, qint32 sessionTtl);
QByteArray writeNewUserVerifyResult(quint64 opaque, quint64 code, const QByteArray& newCaptcha,
                                    const QByteArray& existentCard);
QByteArray writeContinueSessionResult(quint64 opaque, quint64 code, qint32 sessionState);
QByteArray writeOpaque(quint64 opaque);
QByteArray writeCertReqResult(quint64 opaque, quint64 code, quint64 requestId);
QByteArray writeCertMakeResult(quint64 opaque, quint64 code, quint64 requestId,
                               const QList<QByteArray>& encryptionCertificates,
                               const QList<QByteArray>& loginCertificates);
QByteArray writeDeviceList(quint64 opaque, quint64 code, const QList<DeviceListEntry>& devices);
QByteArray writeTwoFactorEnabled(quint64 opaque, quint64 code, bool enabled);
QByteArray writeOpaqueResultBytes(quint64 opaque, quint64 code, const QByteArray& bytes);

}  // namespace standin
}  // namespace nuvaro
