#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include "core/api/calls/types/calltypes.h"

// The client end of a group call's relay tunnel: a TCP channel that logs in and, when UDP does
// not reach the relay, carries the voice encapsulated in its frames.
class RelayConnectionInterface : public QObject {
    Q_OBJECT
public:
    struct RelayInitParams {
        // The group call id; only echoed back in the tunnel result.
        quint64 callId = 0;
        QHostAddress relayAddress;
        // The relay's TCP port.
        quint16 relayPort = 0;
        quint64 loginKey = 0;
        // 64 bytes: AES key (0-31), IV of the receiving direction (32-47), IV of the sending
        // direction (48-63).
        QByteArray relayKey;
        // No UDP test: straight to TCP encapsulation.
        bool isUdpBlocked = false;
    };

    struct RelayProxyParams {
        QString hostName;
        quint16 port = 0;
        QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
        QString user;
        QString password;
        bool useCredentials = false;
    };

    enum RelayTunnelResult {
        // The relay confirmed a UDP test datagram; voice goes over UDP.
        UdpEstablished = 0,
        // Logged in and switched to TCP encapsulation at once.
        TcpEstablished = 1,
        // No outcome within the deadline of the request.
        Timeout = 2,
    };
    Q_ENUM(RelayTunnelResult)

    using QObject::QObject;
    ~RelayConnectionInterface() override = default;

    virtual void loginAndSendTunnelRequest(const RelayInitParams& params) = 0;
    virtual void setProxyParams(const RelayProxyParams& params) = 0;

public slots:
    virtual void sendTcpEncapsulatedData(const QByteArray& data) = 0;

public:
    virtual QHostAddress getTcpPeerAddress() = 0;
    // The relay's UDP port from the login result; 0 before it.
    virtual quint16 getTcpPeerPort() = 0;

signals:
    void callbackRelayTunnelEstablishResult(RelayConnectionInterface::RelayTunnelResult result,
                                            qulonglong callId);
    void callbackRelayEncapsulatedDataReceived(QByteArray data);
    void callbackError(CoreApi::CalledPartyReturnCode err);
};
