#pragma once

// Command ids and result codes the front-end stand-in speaks. Written here on their own, apart
// from the client's, so a wrong value on one side is not copied to the other.

#include <QtGlobal>

namespace nuvaro {
namespace standin {

constexpr qint16 kApiVersion = 18;

// The fixed opaque of both login forms, echoed in the login result.
constexpr quint64 kLoginOpaque = 0xA5A5A5A5A5A5A5A5ull;

namespace cmd {
constexpr quint16 kNonce = 0x0814;
constexpr quint16 kKeepAlive = 0x0815;
constexpr quint16 kKeepAliveAnswer = 0x0816;
constexpr quint16 kConnectionPreempted = 0x0827;
constexpr quint16 kCertificateLogin = 0x084A;
constexpr quint16 kUpdateChatLastReadPtr = 0x0856;
constexpr quint16 kGetChatUnreadMessageCount = 0x0857;
constexpr quint16 kMessageNotification = 0x085B;
constexpr quint16 kChatReadPtrNotification = 0x085C;
constexpr quint16 kContourInfo = 0x085E;
constexpr quint16 kMessageNotificationV2 = 0x0860;
constexpr quint16 kPasswordLogin = 0x0865;
constexpr quint16 kGetModifiedChatsInfoV6 = 0x0868;
constexpr quint16 kGetChatsWithUnreadServiceMessages = 0x086A;
constexpr quint16 kSetChatsLastReadServiceMessageForDevice = 0x086B;
constexpr quint16 kSendMessagingErrorInfo = 0x0A14;
constexpr quint16 kSendNonSecretChatMessage = 0x0A15;
constexpr quint16 kDeviceDeletedConfirmation = 0x0A27;
constexpr quint16 kGetOwnEncryptionCertsV4 = 0x0B4B;
constexpr quint16 kGetContentCert = 0x0B5A;
constexpr quint16 kDeleteMessages = 0x0C09;
constexpr quint16 kLoginResult = 0x8801;
constexpr quint16 kGetContentCertResult = 0x8B5A;

// Sign-up by phone number or e-mail address, certificates, password, devices, two-factor.
constexpr quint16 kNewUserV2 = 0x08C2;
constexpr quint16 kNewUserResult = 0x8806;
constexpr quint16 kNewUserVerify = 0x08B9;
constexpr quint16 kRepeatCode = 0x08B7;
constexpr quint16 kRepeatCodeResult = 0x8819;
constexpr quint16 kContinueSessionV2 = 0x08C4;
constexpr quint16 kContinueSessionResult = 0x88B8;
constexpr quint16 kCertReq = 0x0820;
constexpr quint16 kCertMake = 0x0821;
constexpr quint16 kChangeLoginPassword = 0x0B31;
constexpr quint16 kGetDeviceList = 0x0825;
constexpr quint16 kRemoveDevice = 0x0826;
constexpr quint16 kUpdateCurrentDeviceName = 0x0824;
constexpr quint16 kSetTwoFactorKey = 0x0864;
constexpr quint16 kIsTwoFactorEnabled = 0x0866;
constexpr quint16 kMoveChatDeviceHorizons = 0x0869;
constexpr quint16 kRenewServiceToken = 0x0B55;

constexpr quint16 kAnswerBit = 0x8000;

// Requests that clients send in chunks (each frame: i64 opaque, i8 part, the piece as bytes).
constexpr quint16 kPartialRequests[] = {0x0A14, 0x0B0B, 0x0B1A, 0x0B32, 0x0B48, 0x0C04};
}  // namespace cmd

namespace multipart {
// Bytes of a payload in one chunk frame.
constexpr int kChunkBytes = 65000;
// Up to 127 chunks: parts 0 to 125, then 127.
constexpr int kMaxPayload = 127 * kChunkBytes - 1;
// The part of the last chunk, and of a payload that fits one chunk.
constexpr qint8 kLastPart = 127;
constexpr qint8 kOnlyPart = -1;
}  // namespace multipart

namespace result {
constexpr quint64 kOk = 0;
constexpr quint64 kClientVersionNotSupported = 0x400000030000002Full;
constexpr quint64 kCertificateNotFound = 0x4000000500000015ull;
constexpr quint64 kNoSuchUser = 0x400000050000001Bull;
constexpr quint64 kBadPassword = 0x4000000500000020ull;
constexpr quint64 kDeviceDeleted = 0x4000000500000042ull;
// A card, saved card or avatar nobody stored: the service's "not found".
constexpr quint64 kNotFound = 0x400000020000001Cull;
// The stand-in's own codes: a login whose signature does not verify over this session's nonce,
// and a request that needs a certificate session on a session without one.
constexpr quint64 kBadSignature = 0x4000000500000016ull;
constexpr quint64 kNotLoggedIn = 0x4000000500000003ull;
// A request whose payload the stand-in cannot read.
constexpr quint64 kMalformedRequest = 0x4000000500000004ull;

// Logins of accounts with a two-factor secret: no code, a wrong code.
constexpr quint64 kTwoFactorCodeNeeded = 0x400000050000003Cull;
constexpr quint64 kTwoFactorCodeWrong = 0x400000050000003Dull;
// Account requests.
constexpr quint64 kWrongOldPassword = 0x4000000200000020ull;
constexpr quint64 kUnknownDevice = 0x4000000200000027ull;
constexpr quint64 kNewKeyCodeMismatch = 0x400000020000003Bull;
constexpr quint64 kOldKeyCodeMismatch = 0x400000020000003Dull;
// Sign-up by phone number or e-mail address.
constexpr quint64 kWrongConfirmationCode = 0x4000000600000025ull;
constexpr quint64 kRegisterSessionExpired = 0x400000060000002Bull;
constexpr quint64 kConfirmationCodeExpired = 0x400000060000002Cull;
// The stand-in's own codes: a sign-up that names no open register session, a sign-up the
// stand-in does not take (login taken or malformed), and certificate requests it does not
// sign (bad signature, subject, key kind or unknown request id).
constexpr quint64 kNoRegisterSession = 0x4000000600000001ull;
constexpr quint64 kLoginNotAvailable = 0x400000020000001Eull;
constexpr quint64 kBadCertificateRequest = 0x4000000500000005ull;
}  // namespace result

}  // namespace standin
}  // namespace nuvaro
