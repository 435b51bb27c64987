// Account, sign-up, certificate and two-factor requests of the front-end connection.

#include <QLoggingCategory>

#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

namespace {

constexpr quint16 kCheckLogin = 0x08B3;
constexpr quint16 kNewUser = 0x08B4;
constexpr quint16 kChangeCaptcha = 0x08B6;
constexpr quint16 kRepeatCode = 0x08B7;
constexpr quint16 kContinueSession = 0x08B8;
constexpr quint16 kNewUserVerify = 0x08B9;
constexpr quint16 kNewUserV2 = 0x08C2;
constexpr quint16 kCheckLoginV2 = 0x08C3;
constexpr quint16 kContinueSessionV2 = 0x08C4;
constexpr quint16 kNewUserWithoutCaptcha = 0x08C5;
constexpr quint16 kCertReq = 0x0820;
constexpr quint16 kCertMake = 0x0821;
constexpr quint16 kSet2FAKey = 0x0864;
constexpr quint16 kIs2FAEnabled = 0x0866;
constexpr quint16 kMoveChatDeviceHorizons = 0x0869;
constexpr quint16 kChangeLoginPassword = 0x0B31;
constexpr quint16 kSMAPIRenewToken = 0x0B55;

constexpr quint16 kNewUserResult = 0x8806;
constexpr quint16 kNewCaptchaResult = 0x8818;
constexpr quint16 kCodeResentResult = 0x8819;
constexpr quint16 kCertReqResult = 0x8820;
constexpr quint16 kCertMakeResult = 0x8821;
constexpr quint16 kSet2FAKeyResult = 0x8864;
constexpr quint16 kIs2FAEnabledResult = 0x8866;
constexpr quint16 kMoveChatDeviceHorizonsResult = 0x8869;
constexpr quint16 kCheckLoginResult = 0x88B3;
constexpr quint16 kContinueSessionResult = 0x88B8;
constexpr quint16 kNewUserVerifyResult = 0x88B9;
constexpr quint16 kNewUserWithoutCaptchaResult = 0x88C5;
constexpr quint16 kChangeLoginPasswordResult = 0x8B31;
constexpr quint16 kSMAPIRenewTokenResult = 0x8B55;
constexpr quint16 kGetDeviceList = 0x0825;
constexpr quint16 kRemoveDevice = 0x0826;
constexpr quint16 kUpdateCurrentDeviceName = 0x0824;
constexpr quint16 kGetDeviceListResult = 0x8825;
constexpr quint16 kRemoveDeviceResult = 0x8826;
constexpr quint16 kUpdateCurrentDeviceNameResult = 0x8824;
// The longest device name sent.
constexpr int kDeviceNameBytes = 128;
// Two i64, two empty arrays, a null date and the OS byte: the least a device record takes.
constexpr qint64 kDeviceRecordMinBytes = 8 + 8 + 4 + 4 + 4 + 1;

}  // namespace

void FrontendConnection::writeClientHeader(CommandStream& frame) const {
    frame << qint32(buildVersion_) << qint8(testMark_) << qint8(clientOS_);
}

bool FrontendConnection::encryptedOrBetter() {
    return getClientState() >= ClientEncrypted;
}

bool FrontendConnection::loggedIn() {
    const FrontendConnectionState state = getClientState();
    return state == ClientLoggedInByPassword || state == ClientOnline;
}

// ---- Login-name check and sign-up ------------------------------------------------------------

void FrontendConnection::sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCheckLogin" << opaqueData
                                  << nuvaro::log::loginHashForLog(loginHash);
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendCheckLogin"), commandTimeout,
                                   &FrontendConnectionInterface::callbackCheckLoginResult)) {
        return;
    }
    CommandStream frame(kCheckLogin, 48);
    frame << qint64(opaqueData) << loginHash;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackCheckLoginResult);
}

void FrontendConnection::sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCheckLoginV2" << opaqueData
                                  << nuvaro::log::loginHashForLog(loginHash);
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendCheckLoginV2"), commandTimeout,
                                   &FrontendConnectionInterface::callbackCheckLoginResult)) {
        return;
    }
    CommandStream frame(kCheckLoginV2, 54);
    writeClientHeader(frame);
    frame << qint64(opaqueData) << loginHash;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackCheckLoginResult);
}

void FrontendConnection::processCheckLoginResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackCheckLoginResult(quint64(opaque), result);
}

void FrontendConnection::sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendContinueSession" << opaqueData;
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendContinueSession"), commandTimeout,
                                   &FrontendConnectionInterface::callbackContinueSessionResult,
                                   0)) {
        return;
    }
    CommandStream frame(kContinueSession, 64);
    frame << qint64(opaqueData) << sessionId;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackContinueSessionResult, 0);
}

void FrontendConnection::sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendContinueSessionV2" << opaqueData;
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendContinueSessionV2"), commandTimeout,
                                   &FrontendConnectionInterface::callbackContinueSessionResult,
                                   0)) {
        return;
    }
    CommandStream frame(kContinueSessionV2, 70);
    writeClientHeader(frame);
    frame << qint64(opaqueData) << sessionId;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackContinueSessionResult, 0);
}

void FrontendConnection::processContinueSessionResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    qint32 sessionState = 0;
    in >> opaque >> result >> sessionState;
    stopCommandWatchDog(quint64(opaque));
    emit callbackContinueSessionResult(quint64(opaque), result, sessionState);
}

void FrontendConnection::sendNewUser(quint64 opaqueData, const QByteArray& param1,
                                     const QByteArray& param2,
                                     FrontendConnectionInterface::NewLoginType loginType) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewUser" << opaqueData << "loginType"
                                  << int(loginType);
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(), QStringLiteral("sendNewUser"),
                                   newUserCommandTimeout,
                                   &FrontendConnectionInterface::callbackNewUserResult,
                                   QByteArray(), 0, QByteArray(), 0)) {
        return;
    }
    CommandStream frame(kNewUser, 96);
    frame << param1 << qint64(opaqueData) << qint32(loginType) << param2;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackNewUserResult, QByteArray(), 0,
                            QByteArray(), 0);
}

void FrontendConnection::sendNewUserV2(quint64 opaqueData, const QByteArray& param1,
                                       const QByteArray& param2,
                                       FrontendConnectionInterface::NewLoginType loginType) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewUserV2" << opaqueData << "loginType"
                                  << int(loginType);
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendNewUserV2"), newUserCommandTimeout,
                                   &FrontendConnectionInterface::callbackNewUserResult,
                                   QByteArray(), 0, QByteArray(), 0)) {
        return;
    }
    CommandStream frame(kNewUserV2, 102);
    writeClientHeader(frame);
    frame << param1 << qint64(opaqueData) << qint32(loginType) << param2;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackNewUserResult, QByteArray(), 0,
                            QByteArray(), 0);
}

void FrontendConnection::processNewUserResult(QDataStream& in) {
    QByteArray leading;
    qint64 opaque = 0;
    quint64 result = 0;
    QByteArray captcha;
    qint32 ttl = 0;
    QByteArray sessionId;
    qint32 sessionTtl = 0;
    in >> leading >> opaque >> result >> captcha >> ttl >> sessionId >> sessionTtl;
    stopCommandWatchDog(quint64(opaque));
    emit callbackNewUserResult(quint64(opaque), result, captcha, ttl, sessionId, sessionTtl);
}

void FrontendConnection::sendNewUserLoginWithoutCaptcha(quint64 opaqueData,
                                                        const QByteArray& param1,
                                                        const QByteArray& param2) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewUserLoginWithoutCaptcha"
                                  << opaqueData;
    if (!startShortCommandWatchDog(
            &opaqueData, encryptedOrBetter(), QStringLiteral("sendNewUserLoginWithoutCaptcha"),
            newUserCommandTimeout,
            &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult)) {
        return;
    }
    CommandStream frame(kNewUserWithoutCaptcha, 98);
    writeClientHeader(frame);
    frame << param1 << qint64(opaqueData) << param2;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult);
}

void FrontendConnection::processNewUserWithoutCaptchaResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackNewUserWithoutCaptchaResult(quint64(opaque), result);
}

void FrontendConnection::sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewUserVerify" << opaqueData;
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendNewUserVerify"), commandTimeout,
                                   &FrontendConnectionInterface::callbackNewUserVerifyResult,
                                   QByteArray(), QByteArray())) {
        return;
    }
    CommandStream frame(kNewUserVerify, 32);
    frame << qint64(opaqueData) << verifyCode;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackNewUserVerifyResult,
                            QByteArray(), QByteArray());
}

void FrontendConnection::processNewUserVerifyResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    QByteArray newCaptcha;
    QByteArray vCard;
    in >> opaque >> result >> newCaptcha >> vCard;
    stopCommandWatchDog(quint64(opaque));
    // A confirmed code carries the existing card; a refused one a new captcha.
    if (result == 0) {
        emit callbackNewUserVerifyResult(quint64(opaque), result, QByteArray(), vCard);
    } else {
        emit callbackNewUserVerifyResult(quint64(opaque), result, newCaptcha, QByteArray());
    }
}

void FrontendConnection::sendRepeatCode(quint64 opaqueData) {
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendRepeatCode"), repeatCodeCommandTimeout,
                                   &FrontendConnectionInterface::callbackCodeResent)) {
        return;
    }
    qCDebug(lcFrontend).noquote() << objectName() << "sendRepeatCode" << opaqueData;
    CommandStream frame(kRepeatCode, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame, &FrontendConnectionInterface::callbackCodeResent);
}

void FrontendConnection::processResendConfirmationCode(QDataStream& in) {
    qint64 opaque = 0;
    in >> opaque;
    stopCommandWatchDog(quint64(opaque));
    emit callbackCodeResent(quint64(opaque), 0);
}

void FrontendConnection::sendChangeCaptcha(quint64 opaqueData) {
    if (!startShortCommandWatchDog(&opaqueData, encryptedOrBetter(),
                                   QStringLiteral("sendChangeCaptcha"), commandTimeout,
                                   &FrontendConnectionInterface::callbackNewCaptcha,
                                   QByteArray())) {
        return;
    }
    qCDebug(lcFrontend).noquote() << objectName() << "sendChangeCaptcha" << opaqueData;
    CommandStream frame(kChangeCaptcha, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame, &FrontendConnectionInterface::callbackNewCaptcha,
                            QByteArray());
}

void FrontendConnection::processNewCaptchaResult(QDataStream& in) {
    qint64 opaque = 0;
    QByteArray captcha;
    in >> opaque >> captcha;
    stopCommandWatchDog(quint64(opaque));
    emit callbackNewCaptcha(quint64(opaque), 0, captcha);
}

// ---- Device certificates and password -------------------------------------------------------

void FrontendConnection::sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq,
                                     const QByteArray& encCertReq) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCertReq" << opaqueData;
    if (!startShortCommandWatchDog(&opaqueData, loggedIn(), QStringLiteral("sendCertReq"),
                                   commandTimeout, &FrontendConnectionInterface::callbackCertReq,
                                   qulonglong(0))) {
        return;
    }
    CommandStream frame(kCertReq, quint16(qMin(16 + encCertReq.size() + loginCertReq.size(),
                                               0xFFFF)));
    frame << qint64(opaqueData) << encCertReq << loginCertReq;
    sendDefaultRequestFrame(opaqueData, frame, &FrontendConnectionInterface::callbackCertReq,
                            qulonglong(0));
}

void FrontendConnection::processCertReqResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    quint64 reqId = 0;
    in >> opaque >> result >> reqId;
    stopCommandWatchDog(quint64(opaque));
    emit callbackCertReq(quint64(opaque), result, reqId);
}

void FrontendConnection::sendCertMake(quint64 opaqueData, quint64 reqId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCertMake" << opaqueData << "reqId"
                                  << reqId;
    if (!startShortCommandWatchDog(&opaqueData, loggedIn(), QStringLiteral("sendCertMake"),
                                   commandTimeout,
                                   &FrontendConnectionInterface::callbackCertMakeResult,
                                   CertMakeResultParams())) {
        return;
    }
    CommandStream frame(kCertMake, 16);
    frame << qint64(opaqueData) << reqId;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackCertMakeResult,
                            CertMakeResultParams());
}

void FrontendConnection::processCertMakeResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    CertMakeResultParams params;
    in >> opaque >> result >> params.first;
    if (!nuvaro::stream::readList(in, params.encCerts) ||
        !nuvaro::stream::readList(in, params.loginCerts)) {
        // Half a record is no record: the caller sees no certificates.
        params.encCerts.clear();
        params.loginCerts.clear();
    }
    stopCommandWatchDog(quint64(opaque));
    emit callbackCertMakeResult(quint64(opaque), result, params);
}

void FrontendConnection::sendChangeLoginPassword(quint64 opaqueData,
                                                 const QByteArray& oldPassword,
                                                 const QByteArray& newPassword) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendChangeLoginPassword" << opaqueData;
    if (!startShortCommandWatchDog(
            &opaqueData, encryptedOrBetter(), QStringLiteral("sendChangeLoginPassword"),
            changeLoginPasswordCommandTimeout,
            &FrontendConnectionInterface::callbackChangeLoginPasswordResult)) {
        return;
    }
    CommandStream frame(kChangeLoginPassword, 80);
    frame << qint64(opaqueData) << oldPassword << newPassword;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackChangeLoginPasswordResult);
}

void FrontendConnection::processChangeLoginPasswordResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackChangeLoginPasswordResult(quint64(opaque), result);
}

// ---- Two-factor and service token -------------------------------------------------------------

void FrontendConnection::sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                                              const QByteArray& newKeyVerificationCode,
                                              const QByteArray& oldKeyVerificationCode) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSetAccount2FAKey" << opaqueData
                                  << "secret length" << secretKey.size();
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendSetAccount2FAKey(quint64, const "
                           "QByteArray&, const QByteArray&, const QByteArray&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackSet2FAKeyResultReceived)) {
        return;
    }
    CommandStream frame(kSet2FAKey, 64);
    frame << qint64(opaqueData) << secretKey << newKeyVerificationCode << oldKeyVerificationCode;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackSet2FAKeyResultReceived);
}

void FrontendConnection::processSet2FAKeyResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackSet2FAKeyResultReceived(quint64(opaque), result);
}

void FrontendConnection::sendIsTwoFAEnabled(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendIsTwoFAEnabled" << opaqueData;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendIsTwoFAEnabled(quint64)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, false)) {
        return;
    }
    CommandStream frame(kIs2FAEnabled, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived,
                            false);
}

void FrontendConnection::processIs2FAEnabledResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    bool enabled = false;
    in >> opaque >> result >> enabled;
    stopCommandWatchDog(quint64(opaque));
    emit callbackIs2FAEnabledResultReceived(quint64(opaque), result, enabled);
}

void FrontendConnection::sendSMAPIRenewToken(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSMAPIRenewToken" << opaqueData;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendSMAPIRenewToken(quint64)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackSMAPIRenewTokenResult,
            QByteArray())) {
        return;
    }
    CommandStream frame(kSMAPIRenewToken, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackSMAPIRenewTokenResult,
                            QByteArray());
}

void FrontendConnection::processSMAPIRenewTokenResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    QByteArray token;
    in >> opaque >> result >> token;
    stopCommandWatchDog(quint64(opaque));
    emit callbackSMAPIRenewTokenResult(quint64(opaque), result, token);
}

void FrontendConnection::sendMoveChatDeviceHorizons(
    quint64 opaqueData, const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendMoveChatDeviceHorizons" << opaqueData
                                  << "horizons" << chatFirstMessagesInfos.size();
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendMoveChatDeviceHorizons(quint64, "
                           "const QList<ChatFirstMessagesInfo>&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult)) {
        return;
    }
    CommandStream frame(kMoveChatDeviceHorizons,
                        quint16(qMin(12 + 24 * chatFirstMessagesInfos.size(), 0xFFFF)));
    frame << qint64(opaqueData) << qint32(chatFirstMessagesInfos.size());
    for (const ChatFirstMessagesInfo& info : chatFirstMessagesInfos) {
        frame << info;
    }
    // Too many horizons for one frame end the request with kResultTooLarge.
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult);
}

void FrontendConnection::processMoveChatDeviceHorizonsResilt(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackMoveChatDeviceHorizonsResult(quint64(opaque), result);
}

// ---- Devices --------------------------------------------------------------------------------

QList<DeviceInfo> FrontendConnection::getDeviceList() {
    return deviceList_;
}

void FrontendConnection::sendGetDeviceList(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetDeviceList" << opaqueData;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetDeviceList(quint64)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackDeviceList,
            QList<DeviceInfo>())) {
        return;
    }
    CommandStream frame(kGetDeviceList, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame, &FrontendConnectionInterface::callbackDeviceList,
                            QList<DeviceInfo>());
}

void FrontendConnection::processListDevicesResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    deviceList_.clear();
    quint32 count = 0;
    if (nuvaro::stream::readCount(in, count, kDeviceRecordMinBytes)) {
        QList<DeviceInfo> list;
        list.reserve(int(count));
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            DeviceInfo info;
            in >> info;
            list.append(info);
        }
        // A list that cannot be read whole is no list.
        if (in.status() == QDataStream::Ok) {
            deviceList_ = list;
        }
    }
    stopCommandWatchDog(quint64(opaque));
    emit callbackDeviceList(quint64(opaque), result, deviceList_);
}

void FrontendConnection::sendRemoveDevice(quint64 devHash, quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendRemoveDevice" << opaqueData
                                  << "devHash" << devHash;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendRemoveDevice(quint64, quint64)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackDeviceRemoved, 0)) {
        return;
    }
    CommandStream frame(kRemoveDevice, 16);
    frame << qint64(opaqueData) << devHash;
    sendDefaultRequestFrame(opaqueData, frame, &FrontendConnectionInterface::callbackDeviceRemoved,
                            0);
}

void FrontendConnection::processRemoveDeviceResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackDeviceRemoved(quint64(opaque), result, 1);
}

void FrontendConnection::sendUpdateCurrentDeviceName(quint64 opaqueData,
                                                     const QByteArray& newDeviceName) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendUpdateCurrentDeviceName" << opaqueData;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendUpdateCurrentDeviceName(quint64, "
                           "const QByteArray&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult)) {
        return;
    }
    CommandStream frame(kUpdateCurrentDeviceName, 8 + 4 + kDeviceNameBytes);
    frame << qint64(opaqueData) << newDeviceName.left(kDeviceNameBytes);
    sendDefaultRequestFrame(
        opaqueData, frame,
        &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult);
}

void FrontendConnection::processUpdateCurrentDeviceNameResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackCurrentDeviceNameUpdatedWithResult(quint64(opaque), result);
}

// ---- Dispatch ----------------------------------------------------------------------------------

bool FrontendConnection::dispatchAccountFrame(quint16 command, QDataStream& in) {
    switch (command) {
        case kCheckLoginResult:
            processCheckLoginResult(in);
            return true;
        case kContinueSessionResult:
            processContinueSessionResult(in);
            return true;
        case kNewUserResult:
            processNewUserResult(in);
            return true;
        case kNewUserWithoutCaptchaResult:
            processNewUserWithoutCaptchaResult(in);
            return true;
        case kNewUserVerifyResult:
            processNewUserVerifyResult(in);
            return true;
        case kCodeResentResult:
            processResendConfirmationCode(in);
            return true;
        case kNewCaptchaResult:
            processNewCaptchaResult(in);
            return true;
        case kCertReqResult:
            processCertReqResult(in);
            return true;
        case kCertMakeResult:
            processCertMakeResult(in);
            return true;
        case kChangeLoginPasswordResult:
            processChangeLoginPasswordResult(in);
            return true;
        case kSet2FAKeyResult:
            processSet2FAKeyResult(in);
            return true;
        case kIs2FAEnabledResult:
            processIs2FAEnabledResult(in);
            return true;
        case kSMAPIRenewTokenResult:
            processSMAPIRenewTokenResult(in);
            return true;
        case kMoveChatDeviceHorizonsResult:
            processMoveChatDeviceHorizonsResilt(in);
            return true;
        case kGetDeviceListResult:
            processListDevicesResult(in);
            return true;
        case kRemoveDeviceResult:
            processRemoveDeviceResult(in);
            return true;
        case kUpdateCurrentDeviceNameResult:
            processUpdateCurrentDeviceNameResult(in);
            return true;
        default:
            return false;
    }
}

// ---- Push tokens -------------------------------------------------------------------------------

namespace {
constexpr quint16 kSaveAppleVoipToken = 0x090F;
constexpr quint16 kSaveDeviceTokenV2 = 0x0B5B;
constexpr quint16 kSaveAppleVoipTokenResult = 0x890F;
constexpr quint16 kSaveTokenV2Result = 0x8B5B;
}  // namespace

// The token itself stays out of the log.
void FrontendConnection::sendSaveAppleVoipToken(quint64 opaqueData,
                                                const QByteArray& tokenAppleVoip, qint64 salt) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSaveAppleVoipToken" << opaqueData;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendSaveAppleVoipToken(quint64, "
                           "const QByteArray&, qint64)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackSaveAppleVoipTokenResult)) {
        return;
    }
    CommandStream frame(kSaveAppleVoipToken, 24 + tokenAppleVoip.size());
    frame << qint64(opaqueData) << tokenAppleVoip << salt;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackSaveAppleVoipTokenResult);
}

void FrontendConnection::sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType,
                                               const QByteArray& token, qint64 salt) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSaveDeviceTokenV2" << opaqueData << "type"
                                  << int(tokenType);
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendSaveDeviceTokenV2(quint64, "
                           "EPushTokenType, const QByteArray&, qint64)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackSaveTokenV2Result)) {
        return;
    }
    CommandStream frame(kSaveDeviceTokenV2, 25 + token.size());
    frame << qint64(opaqueData) << qint8(tokenType) << token << salt;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackSaveTokenV2Result);
}

void FrontendConnection::setIosXcodeVersion(bool) {}

void FrontendConnection::processSaveAppleVoipToken(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << objectName() << "processSaveAppleVoipToken" << opaque
                                  << Qt::hex << result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackSaveAppleVoipTokenResult(quint64(opaque), result);
}

void FrontendConnection::processSaveTokenV2Result(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << objectName() << "processSaveTokenV2Result" << opaque << Qt::hex
                                  << result;
    stopCommandWatchDog(quint64(opaque));
    emit callbackSaveTokenV2Result(quint64(opaque), result);
}

bool FrontendConnection::dispatchPushTokenFrame(quint16 command, QDataStream& in) {
    switch (command) {
        case kSaveAppleVoipTokenResult:
            processSaveAppleVoipToken(in);
            return true;
        case kSaveTokenV2Result:
            processSaveTokenV2Result(in);
            return true;
        default:
            return false;
    }
}
