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
constexpr quint16 kKeepAliveAnswer = 0x0816;
constexpr quint16 kConnectionPreempted = 0x0827;
constexpr quint16 kCertLogin = 0x084A;
constexpr quint16 kContourInfo = 0x085E;
constexpr quint16 kPasswordLogin = 0x0865;
constexpr quint16 kGetModifiedChatsInfoV6 = 0x0868;
constexpr quint16 kGetChatsWithUnreadServiceMessages = 0x086A;
constexpr quint16 kConfirmDeviceDeleted = 0x0A27;
constexpr quint16 kGetOwnEncryptionCertsV4 = 0x0B4B;
constexpr quint16 kGetContentCert = 0x0B5A;
constexpr quint16 kLoginResult = 0x8801;
constexpr quint16 kGetContentCertResult = 0x8B5A;

}  // namespace frontend
