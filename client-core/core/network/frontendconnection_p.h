/*
 * Gives the sources of the connection one set of wire constants: the frame header size, the stream
 * format of payloads and the 16-bit command ids. A request and its result usually differ just in
 * the top bit, as 0x0B5A and 0x8B5A do. The ids are shared with the server, so changing a value
 * here alone breaks the exchange.
 */
#pragma once

// Shared by the sources of FrontendConnection only.

#include <QDataStream>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFrontend)

namespace frontend {

constexpr int kHeaderSize = 4;
// Payloads are QDataStream version 16 (the Qt 5.4 format), big-endian.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_4;

// Command ids.
constexpr quint16 kNonce = 0x0814;
constexpr quint16 kKeepAlive = 0x0815;
// Departs from the top-bit pattern: this answer is the id of the keep-alive plus one.
constexpr quint16 kKeepAliveAnswer = 0x0816;
constexpr quint16 kConnectionPreempted = 0x0827;
constexpr quint16 kCertLogin = 0x084A;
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
constexpr quint16 kConfirmDeviceDeleted = 0x0A27;
constexpr quint16 kGetOwnEncryptionCertsV4 = 0x0B4B;
constexpr quint16 kGetContentCert = 0x0B5A;
constexpr quint16 kDeleteMessages = 0x0C09;
// Without the top bit this would be 0x0801, which no constant here has; the login requests are
// 0x084A and 0x0865.
constexpr quint16 kLoginResult = 0x8801;
constexpr quint16 kUpdateChatLastReadPtrResult = 0x8856;
constexpr quint16 kGetChatUnreadMessageCountResult = 0x8857;
constexpr quint16 kGetChatsWithUnreadServiceMessagesResult = 0x886A;
constexpr quint16 kSetChatsLastReadServiceMessageForDeviceResult = 0x886B;
constexpr quint16 kSendMessagingErrorInfoResult = 0x8A14;
constexpr quint16 kSendNonSecretChatMessageResult = 0x8A15;
constexpr quint16 kGetContentCertResult = 0x8B5A;
constexpr quint16 kDeleteMessagesResult = 0x8C09;

}  // namespace frontend
