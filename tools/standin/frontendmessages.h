#pragma once

// Payloads of the session and login commands: readers of what clients send, writers of what the
// server answers.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

#include "frontendserver.h"

namespace nuvaro {
namespace standin {

// Either login form (command 0x084A or 0x0865); empty when the payload is malformed.
std::optional<LoginRequest> readLogin(quint16 command, const QByteArray& payload);

// The leading u64 of a payload, when it has eight bytes.
std::optional<quint64> leadingOpaque(const QByteArray& payload);

struct LoginSuccess {
    QByteArray untrustedRootCertificate;  // sent with the root flag set when not empty
    qint8 deviceCount = 0;
    qint64 serverTimeMs = 0;
    QByteArray textMark;
};

// The login result: opaque, result, service token and, on success, the session's values.
QByteArray writeLoginResult(quint64 opaque, quint64 code, const QByteArray& serviceToken,
                            const LoginSuccess* success);
QByteArray writeNonce(const QByteArray& nonce);
QByteArray writeContourInfo(quint8 contourInfo, const QMap<QString, QString>& settings,
                            quint64 settingsHash);
QByteArray writeConnectionPreempted(const QByteArray& otherDeviceName);
QByteArray writeContentCertResult(quint64 opaque, quint64 code, const QByteArray& certificate);

}  // namespace standin
}  // namespace nuvaro
