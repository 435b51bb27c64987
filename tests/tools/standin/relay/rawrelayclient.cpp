/*
 * Plays one side of a call against the relay over blocking Qt sockets, building and cutting frames
 * by hand. Outgoing frames go through one cipher chain and incoming bytes through another, so both
 * must see their bytes in the order of the wire. Received bytes pass from the socket through
 * pump() into a list of whole frames, from which take() picks by type. Login and clear frames
 * bypass the cipher, and the UDP and fallback sockets carry bare bytes.
 */
#include "rawrelayclient.h"

#include <openssl/evp.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>

// One direction's running CBC state: each run() continues from the last block of the one before,
// so a skipped or repeated block garbles what follows. It owns a raw context and must not be
// copied.
struct RawRelayClient::Cipher {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Cipher(const QByteArray& key, const QByteArray& iv, bool encipher) {
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encipher ? 1 : 0);
        // Without this, deciphering would hold back the last block in case it were padding, and a
        // complete frame would seem unfinished. Input must therefore come in multiples of 16
        // bytes.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    }
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
    QByteArray run(const QByteArray& in) {
        QByteArray out(in.size(), '\0');
        int length = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size());
        return out.left(length);
    }
};

// Big-endian; bytes at to at + 7 must exist. The quint8 cast keeps bytes above 0x7F from
// sign-extending over the higher ones.
quint64 u64At(const QByteArray& bytes, int at) {
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

RawRelayClient::RawRelayClient(const QByteArray& key, const QByteArray& sendIv,
                               const QByteArray& receiveIv)
    : encipher_(new Cipher(key, sendIv, true)), decipher_(new Cipher(key, receiveIv, false)) {}

// Defined here because unique_ptr can delete Cipher only where the type is complete.
RawRelayClient::~RawRelayClient() = default;

bool RawRelayClient::connectTo(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    return socket_.waitForConnected(5000);
}

void RawRelayClient::login(quint64 key) {
    // The explicit size keeps the zero byte from ending the literal early.
    QByteArray frame("\x08\x01\x00\x08", 4);
    for (int shift = 56; shift >= 0; shift -= 8) frame.append(char(key >> shift));
    writeRaw(frame);
}

void RawRelayClient::send(quint16 type, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(type >> 8)).append(char(type)).append(2, '\0').append(payload);
    // The length field counts the zero padding but not the header: a 5-byte payload makes 9 bytes,
    // is padded to 16 and announces 12. The receiver gets those zeros as part of the payload.
    frame.append((16 - frame.size() % 16) % 16, '\0');
    const int length = frame.size() - 4;
    frame[2] = char(length >> 8);
    frame[3] = char(length);
    writeRaw(encipher_->run(frame));
}

// Announces the exact payload size, unpadded, and leaves the sending chain where it was.
void RawRelayClient::sendClear(quint16 type, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(type >> 8)).append(char(type));
    frame.append(char(payload.size() >> 8)).append(char(payload.size())).append(payload);
    writeRaw(frame);
}

void RawRelayClient::writeRaw(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

void RawRelayClient::pump() {
    const QByteArray bytes = socket_.readAll();
    raw_ += bytes;
    pending_ += bytes;
    // Frames may arrive cut anywhere: decipher whole blocks and cut whole frames.
    const int whole = pending_.size() / 16 * 16;
    // Of 37 pending bytes, 32 are deciphered and 5 wait for the rest of their block.
    if (whole == 0) return;
    QByteArray& buffer = plain_;
    buffer += decipher_->run(pending_.left(whole));
    pending_.remove(0, whole);
    while (buffer.size() >= 4) {
        const int length = (quint8(buffer.at(2)) << 8) | quint8(buffer.at(3));
        if (buffer.size() < 4 + length) break;
        frames_.append({quint16((quint8(buffer.at(0)) << 8) | quint8(buffer.at(1))),
                        buffer.mid(4, length)});
        buffer.remove(0, 4 + length);
    }
}

bool RawRelayClient::has(quint16 type) {
    QTest::qWait(0);
    pump();
    for (const RelayTestFrame& frame : frames_)
        if (frame.type == type) return true;
    return false;
}

// Pumps before looking at the deadline or the connection, so frames already received are still
// found after a close. Frames of other types stay queued in order.
bool RawRelayClient::take(quint16 type, RelayTestFrame* frame, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump();
        for (int i = 0; i < frames_.size(); ++i) {
            if (frames_.at(i).type == type) {
                *frame = frames_.takeAt(i);
                return true;
            }
        }
        if (deadline.hasExpired() || socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// Bytes read here go to raw_ alone, so take() cannot find frames that arrive during this wait;
// take them first.
bool RawRelayClient::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (socket_.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        socket_.waitForReadyRead(50);
        raw_ += socket_.readAll();
    }
    return socket_.state() == QAbstractSocket::UnconnectedState;
}

bool RawRelayClient::bindUdp() {
    // Port 0 lets the system choose a free one, which udpPort() reports.
    return udp_.bind(QHostAddress(QHostAddress::LocalHost), 0);
}

void RawRelayClient::sendDatagram(const QByteArray& bytes, quint16 relayUdpPort) {
    udp_.writeDatagram(bytes, QHostAddress::LocalHost, relayUdpPort);
}

bool RawRelayClient::takeDatagram(QByteArray* datagram, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!udp_.hasPendingDatagrams()) {
        if (deadline.hasExpired()) return false;
        udp_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    datagram->resize(int(udp_.pendingDatagramSize()));
    udp_.readDatagram(datagram->data(), datagram->size());
    return true;
}

bool RawRelayClient::connectFallback(quint16 port, quint64 key) {
    fallback_.connectToHost(QHostAddress::LocalHost, port);
    if (!fallback_.waitForConnected(5000)) return false;
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(key >> shift));
    fallback_.write(bytes);
    return fallback_.flush() || true;
}

void RawRelayClient::sendFallback(const QByteArray& bytes) {
    fallback_.write(bytes);
    fallback_.flush();
}

// Hands over whatever has arrived, which on a stream may be part of a packet or several together.
bool RawRelayClient::takeFallback(QByteArray* bytes, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (fallback_.bytesAvailable() == 0) {
        if (deadline.hasExpired()) return false;
        fallback_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    *bytes = fallback_.readAll();
    return true;
}
