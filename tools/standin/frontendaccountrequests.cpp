// Account requests of a session: sign-up by phone number or e-mail address with its register
// session, the device certificates, the password, the devices, two-factor, chat horizons and the
// service token.

#include <openssl/rand.h>

#include <QSslSocket>

#include "accountpayloads.h"
#include "frontendcodes.h"
#include "frontendmessages.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "messagingpayloads.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

namespace {

// The state a continued register session is in: waiting for its code.
constexpr qint32 kSessionWaitsForCode = 1;

}  // namespace

bool FrontendSession::handleAccountSessionRequest(quint16 command, const QByteArray& payload) {
    StandinControl& control = state_->control();
    const bool loggedIn = info_.state == SessionInfo::State::LoggedInByPassword ||
                          info_.state == SessionInfo::State::LoggedInByCertificate;
    const bool online = isOnline();
    // Unreadable requests end the connection, as for the other sign-up requests.
    const auto malformed = [this] {
        logLine(QtDebugMsg, QStringLiteral("malformed account request, closing"));
        abort();
        return true;
    };
    switch (command) {
        case cmd::kNewUserV2: {
            const auto request = readNewUserV2(payload);
            if (!request) return malformed();
            const StandinControl::RegisterSessionStart start = control.openRegisterSession(
                request->credential, request->loginType, request->passwordHash);
            if (start.result == result::kOk) registerSessionId_ = start.sessionId;
            sendFrame(cmd::kNewUserResult,
                      writeNewUserResult(request->opaque, start.result, QByteArray(""),
                                         start.codeTtlSecs, start.sessionId,
                                         start.sessionTtlSecs));
            return true;
        }
        case cmd::kContinueSessionV2: {
            const auto request = readContinueSessionV2(payload);
            if (!request) return malformed();
            const quint64 code = control.continueRegisterSession(request->sessionId);
            if (code == result::kOk) registerSessionId_ = request->sessionId;
            sendFrame(cmd::kContinueSessionResult,
                      writeContinueSessionResult(request->opaque, code,
                                                 code == result::kOk ? kSessionWaitsForCode : 0));
            return true;
        }
        case cmd::kNewUserVerify: {
            const auto request = readOpaqueAndBytes(payload);
            if (!request) return malformed();
            const StandinControl::CodeCheck check =
                control.verifyRegistrationCode(registerSessionId_, request->bytes);
            QByteArray existentCard = check.existentCard;
            if (check.result == result::kOk) {
                registerSessionId_.clear();
                // The card the account published from its other devices names it here too.
                if (const auto own = state_->contacts().ownCard(check.loginHash))
                    existentCard = own->vCard;
            }
            sendFrame(command | cmd::kAnswerBit,
                      writeNewUserVerifyResult(request->opaque, check.result, QByteArray(""),
                                               existentCard));
            return true;
        }
        case cmd::kRepeatCode: {
            const std::optional<quint64> opaque = leadingOpaque(payload);
            if (!opaque) return malformed();
            // The answer has no room for a result: a session that is gone just gets no code.
            const quint64 code = control.resendRegistrationCode(registerSessionId_);
            logLine(QtDebugMsg, QStringLiteral("repeat code, result ") + QString::number(code, 16));
            sendFrame(cmd::kRepeatCodeResult, writeOpaque(*opaque));
            return true;
        }
        case cmd::kCertReq: {
            const auto request = readCertificateRequests(payload);
            if (!request) return malformed();
            quint64 requestId = 0;
            const quint64 code =
                loggedIn ? control.storeCertificateRequests(info_.loginHash, info_.deviceHash,
                                                            request->loginRequest,
                                                            request->encryptionRequest, &requestId)
                         : result::kNotLoggedIn;
            sendFrame(command | cmd::kAnswerBit,
                      writeCertReqResult(request->opaque, code, requestId));
            return true;
        }
        case cmd::kCertMake: {
            const auto request = readOpaqueAndValue(payload);
            if (!request) return malformed();
            StandinControl::IssuedPair pair;
            pair.result = result::kNotLoggedIn;
            if (loggedIn)
                pair = control.issueRequestedCertificates(info_.loginHash, info_.deviceHash,
                                                          request->value);
            const bool issued = pair.result == result::kOk;
            sendFrame(command | cmd::kAnswerBit,
                      writeCertMakeResult(
                          request->opaque, pair.result, issued ? request->value : 0,
                          issued ? QList<QByteArray>{pair.encryptionCertificatePem}
                                 : QList<QByteArray>(),
                          issued ? QList<QByteArray>{pair.loginCertificatePem}
                                 : QList<QByteArray>()));
            return true;
        }
        case cmd::kChangeLoginPassword: {
            const auto request = readPasswordChange(payload);
            if (!request) return malformed();
            const quint64 code =
                loggedIn ? control.changePassword(info_.loginHash, request->oldPasswordHash,
                                                  request->newPasswordHash)
                         : result::kNotLoggedIn;
            sendFrame(command | cmd::kAnswerBit, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kGetDeviceList: {
            const std::optional<quint64> opaque = leadingOpaque(payload);
            if (!opaque) return malformed();
            quint64 code = online ? result::kOk : result::kNotLoggedIn;
            if (const std::optional<quint64> forced = state_->requestResult(command))
                code = *forced;
            QList<DeviceListEntry> entries;
            if (code == result::kOk) {
                for (const StandinControl::DeviceDetails& device :
                     control.activeDevices(info_.loginHash)) {
                    DeviceListEntry entry;
                    entry.serverValue = device.serverValue;
                    entry.deviceHash = device.deviceHash;
                    entry.name = device.name;
                    entry.registered = device.registered;
                    entry.ip = device.ip;
                    entry.os = device.os;
                    entries.append(entry);
                }
            }
            sendFrame(command | cmd::kAnswerBit,
                      writeDeviceList(*opaque, code, entries));
            return true;
        }
        case cmd::kRemoveDevice: {
            const auto request = readOpaqueAndValue(payload);
            if (!request) return malformed();
            const quint64 code = online ? control.removeDeviceByHash(info_.loginHash,
                                                                     request->value)
                                        : result::kNotLoggedIn;
            sendFrame(command | cmd::kAnswerBit, writeResult(request->opaque, code));
            if (code == result::kOk) emit deviceRemoved(info_.loginHash, request->value);
            return true;
        }
        case cmd::kUpdateCurrentDeviceName: {
            const auto request = readOpaqueAndBytes(payload);
            if (!request) return malformed();
            const quint64 code =
                online ? control.renameDevice(info_.loginHash, info_.deviceHash, request->bytes)
                       : result::kNotLoggedIn;
            if (code == result::kOk) {
                info_.deviceName = request->bytes;
                publish();
            }
            sendFrame(command | cmd::kAnswerBit, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kSetTwoFactorKey: {
            const auto request = readTwoFactorKey(payload);
            if (!request) return malformed();
            const quint64 code =
                online ? control.setTwoFactorKey(info_.loginHash, request->secret,
                                                 request->newKeyCode, request->oldKeyCode)
                       : result::kNotLoggedIn;
            sendFrame(command | cmd::kAnswerBit, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kIsTwoFactorEnabled: {
            const std::optional<quint64> opaque = leadingOpaque(payload);
            if (!opaque) return malformed();
            sendFrame(command | cmd::kAnswerBit,
                      writeTwoFactorEnabled(*opaque, online ? result::kOk : result::kNotLoggedIn,
                                            online && control.twoFactorEnabled(info_.loginHash)));
            return true;
        }
        case cmd::kMoveChatDeviceHorizons: {
            const auto request = readMoveHorizons(payload);
            if (!request) return malformed();
            quint64 code = result::kNotLoggedIn;
            if (online) {
                QList<StandinControl::ChatHorizonRecord> horizons;
                for (const ChatHorizon& horizon : request->horizons)
                    horizons.append({horizon.chatId, horizon.firstMessageId,
                                     horizon.firstServiceMessageId});
                code = control.storeChatHorizons(info_.loginHash, info_.deviceHash, horizons)
                           ? result::kOk
                           : result::kMalformedRequest;
            }
            sendFrame(command | cmd::kAnswerBit, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kRenewServiceToken: {
            const std::optional<quint64> opaque = leadingOpaque(payload);
            if (!opaque) return malformed();
            QByteArray token;
            if (online) token = state_->issueServiceToken(info_.loginHash, info_.deviceHash);
            if (!token.isEmpty()) {
                info_.serviceToken = token;
                publish();
            }
            const quint64 code = !online ? result::kNotLoggedIn
                                 : token.isEmpty() ? result::kMalformedRequest
                                                   : result::kOk;
            sendFrame(command | cmd::kAnswerBit, writeOpaqueResultBytes(*opaque, code, token));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace standin
}  // namespace nuvaro
