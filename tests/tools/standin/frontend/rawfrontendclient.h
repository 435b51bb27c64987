#pragma once

// A client of the front-end stand-in that speaks frames by hand: it trusts only the given root,
// records every frame it receives (cut by its own few lines, not by the stand-in's reader) and
// counts the reads they arrived in.

#include <QList>
#include <QObject>
#include <QPair>
#include <QSslSocket>
#include <functional>

class QDataStream;

struct RawFrame {
    quint16 command = 0;
    QByteArray payload;
};

class RawFrontendClient : public QObject {
    Q_OBJECT
public:
    explicit RawFrontendClient(const QByteArray& rootPem, QObject* parent = nullptr);

    // Connects to 127.0.0.1 and waits for the handshake.
    bool connectTo(quint16 port, int timeoutMs = 5000);
    void sendFrame(quint16 command, const QByteArray& payload);
    // Waits for the first frame of the command not yet taken; false on timeout.
    bool takeFrame(quint16 command, RawFrame* frame, int timeoutMs = 5000);
    bool waitForDisconnected(int timeoutMs = 5000);

    const QList<RawFrame>& frames() const { return frames_; }
    QByteArray received() const { return received_; }
    int reads() const { return reads_; }
    bool isDisconnected() const { return disconnected_; }
    QSslSocket& socket() { return socket_; }

signals:
    void frameReceived();

private:
    void onReadyRead();

    QSslSocket socket_;
    QByteArray buffer_;
    QByteArray received_;
    QList<RawFrame> frames_;
    QList<bool> taken_;
    int reads_ = 0;
    bool disconnected_ = false;
};

// Payload writers in the stream version the front end speaks.
QByteArray payloadOf(const std::function<void(QDataStream&)>& write);
QByteArray loginHashOf(const QString& login);
QByteArray passwordLoginPayload(const QByteArray& loginHash, const QByteArray& password,
                                quint64 deviceHash, qint16 apiVersion = 18);
QByteArray certificateLoginPayload(const QByteArray& loginHash, quint64 deviceHash,
                                   const QByteArray& deviceName, quint64 certificateId,
                                   const QByteArray& signature, qint32 flags,
                                   const QList<QPair<quint16, QByteArray>>& carried);
quint64 opaqueOf(const QByteArray& payload);
quint64 resultOf(const QByteArray& payload);
