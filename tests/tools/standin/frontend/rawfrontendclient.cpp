/*
 * Speaks the framed protocol over TLS from the test's side. Bytes from the socket pass through
 * onReadyRead, which cuts them into frames and keeps them all; takeFrame then hands them out by
 * command, waiting in the event loop if needed. The free functions build payloads for sendFrame
 * and read the leading numbers of the answers.
 */
#include "rawfrontendclient.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <functional>

RawFrontendClient::RawFrontendClient(const QByteArray& rootPem, QObject* parent) : QObject(parent) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default roots, so the server's certificate must chain to one in rootPem.
    config.setCaCertificates(QSslCertificate::fromData(rootPem));
    config.setProtocol(QSsl::TlsV1_3OrLater);
    // What the client pins: two TLS 1.3 suites and one curve.
    config.setCiphers({QSslCipher(QStringLiteral("TLS_AES_128_GCM_SHA256")),
                       QSslCipher(QStringLiteral("TLS_AES_256_GCM_SHA384"))});
    config.setEllipticCurves({QSslEllipticCurve::fromShortName(QStringLiteral("prime256v1"))});
    socket_.setSslConfiguration(config);
    connect(&socket_, &QSslSocket::readyRead, this, &RawFrontendClient::onReadyRead);
    connect(&socket_, &QSslSocket::disconnected, this, [this] { disconnected_ = true; });
}

bool RawFrontendClient::connectTo(quint16 port, int timeoutMs) {
    // The spy is set up before connecting so that the signal cannot be missed. A failed handshake
    // emits no such signal and shows only as the timeout running out.
    QSignalSpy encrypted(&socket_, &QSslSocket::encrypted);
    socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return encrypted.wait(timeoutMs);
}

void RawFrontendClient::sendFrame(quint16 command, const QByteArray& payload) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    // The header is two big-endian 16-bit numbers, command and payload length, so a payload may
    // have at most 65535 bytes.
    out << command << quint16(payload.size());
    frame.append(payload);
    socket_.write(frame);
    socket_.flush();
}

void RawFrontendClient::onReadyRead() {
    ++reads_;
    const QByteArray bytes = socket_.readAll();
    received_.append(bytes);
    buffer_.append(bytes);
    // One read may bring several frames or a part of one. The bytes 00 05 00 02 AA BB are command
    // 5 with a payload of 2, and 6 bytes leave the buffer; an incomplete frame stays until more
    // arrives.
    while (buffer_.size() >= 4) {
        const int length = (quint8(buffer_[2]) << 8) | quint8(buffer_[3]);
        if (buffer_.size() < 4 + length) break;
        frames_.append(
            {quint16((quint8(buffer_[0]) << 8) | quint8(buffer_[1])), buffer_.mid(4, length)});
        // Kept in step with frames_: the same index in both lists means the same frame.
        taken_.append(false);
        buffer_.remove(0, 4 + length);
        emit frameReceived();
    }
}

bool RawFrontendClient::takeFrame(quint16 command, RawFrame* frame, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QSignalSpy arrived(this, &RawFrontendClient::frameReceived);
    for (;;) {
        // Starts from the oldest frame each time, so frames with one command come out in order of
        // arrival, and those passed over stay for later calls.
        for (int i = 0; i < frames_.size(); ++i) {
            if (!taken_[i] && frames_[i].command == command) {
                taken_[i] = true;
                *frame = frames_[i];
                return true;
            }
        }
        // A frame with another command also ends the wait, so the time left shrinks from round to
        // round and timeoutMs bounds the whole call. The minimum of 1 covers a deadline that
        // passes between the two checks.
        if (deadline.hasExpired() || !arrived.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

bool RawFrontendClient::waitForDisconnected(int timeoutMs) {
    // The spy only sees disconnections from now on; the flag, set by the constructor's handler,
    // tells of earlier ones.
    if (disconnected_) return true;
    QSignalSpy spy(&socket_, &QSslSocket::disconnected);
    return spy.wait(timeoutMs) || disconnected_;
}

QByteArray payloadOf(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes how Qt's own types are encoded, whatever Qt the test is built with.
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

QByteArray loginHashOf(const QString& login) {
    // Lower case first, so logins that differ only in case give the same 32 raw bytes.
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

QByteArray passwordLoginPayload(const QByteArray& loginHash, const QByteArray& password,
                                quint64 deviceHash, qint16 apiVersion) {
    // Fields carry no names or tags, so their order and integer widths are the format. A byte
    // array goes out as a 4-byte length and its bytes; the null one at the end is just the length
    // 0xFFFFFFFF.
    return payloadOf([&](QDataStream& out) {
        out << qint32(1234) << qint8(0) << apiVersion << qint8(1) << QByteArray("Linux")
            << qint8(0x58) << qint8(0x58) << loginHash << deviceHash << QByteArray("unique")
            << QByteArray("laptop") << quint64(0xA5A5A5A5A5A5A5A5ull) << password << qint32(9)
            << quint64(0) << QByteArray("en") << QByteArray("en") << QByteArray();
    });
}

QByteArray certificateLoginPayload(const QByteArray& loginHash, quint64 deviceHash,
                                   const QByteArray& deviceName, quint64 certificateId,
                                   const QByteArray& signature, qint32 flags,
                                   const QList<QPair<quint16, QByteArray>>& carried) {
    return payloadOf([&](QDataStream& out) {
        out << qint32(1234) << qint8(0) << qint16(18) << qint8(1) << QByteArray("Linux")
            << qint8(0x58) << qint8(0x58) << loginHash << deviceHash << deviceName
            << quint64(0xA5A5A5A5A5A5A5A5ull) << certificateId << signature << qint32(0)
            << QHostAddress(QStringLiteral("10.0.0.5")) << flags << quint64(0) << QByteArray("de")
            << QByteArray("de") << qint32(carried.size());
        // The count written before tells the reader how many pairs follow; an empty list ends the
        // payload with a count of 0.
        for (const auto& c : carried) out << c.first << c.second;
    });
}

quint64 opaqueOf(const QByteArray& payload) {
    QDataStream in(payload);
    // Takes the first 8 bytes, big-endian; a shorter payload gives 0.
    quint64 opaque = 0;
    in >> opaque;
    return opaque;
}

quint64 resultOf(const QByteArray& payload) {
    QDataStream in(payload);
    // The result is the second 8 bytes, after the opaque number. A payload under 16 bytes also
    // gives 0, so a 0 alone does not prove that a result was there.
    quint64 opaque = 0, result = 0;
    in >> opaque >> result;
    return result;
}
