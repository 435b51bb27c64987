#pragma once

// One side of a call as the relay sees it, spoken by hand: the clear login, then AES-256-CBC
// frames [u16 type][u16 length][payload, zero padding] on a chain per direction; a UDP socket for
// media and, when asked, a fallback connection. Its cipher and frame cutting are its own few
// lines, written from the byte forms.

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <QUdpSocket>
#include <memory>

struct RelayTestFrame {
    quint16 type = 0;
    QByteArray payload;
};

class RawRelayClient {
public:
    // key: 32 bytes; sendIv enciphers what this side writes, receiveIv deciphers what it reads.
    RawRelayClient(const QByteArray& key, const QByteArray& sendIv, const QByteArray& receiveIv);
    ~RawRelayClient();

    bool connectTo(quint16 port);
    void login(quint64 key);
    void send(quint16 type, const QByteArray& payload = {});
    void sendClear(quint16 type, const QByteArray& payload = {});
    void writeRaw(const QByteArray& bytes);
    // The first frame of the type not taken yet; false on time-out.
    bool take(quint16 type, RelayTestFrame* frame, int timeoutMs = 5000);
    // Whether a frame of the type arrived (and is still untaken) by now.
    bool has(quint16 type);
    bool waitClosed(int timeoutMs = 5000);
    QByteArray rawReceived() const { return raw_; }
    QTcpSocket& socket() { return socket_; }

    // Media.
    bool bindUdp();
    quint16 udpPort() const { return udp_.localPort(); }
    void sendDatagram(const QByteArray& bytes, quint16 relayUdpPort);
    bool takeDatagram(QByteArray* datagram, int timeoutMs = 5000);
    bool connectFallback(quint16 port, quint64 key);
    void sendFallback(const QByteArray& bytes);
    bool takeFallback(QByteArray* bytes, int timeoutMs = 5000);

private:
    void pump();

    struct Cipher;
    std::unique_ptr<Cipher> encipher_;
    std::unique_ptr<Cipher> decipher_;
    QTcpSocket socket_;
    QUdpSocket udp_;
    QTcpSocket fallback_;
    QByteArray raw_;
    QByteArray pending_;
    QByteArray plain_;
    QList<RelayTestFrame> frames_;
    QList<QByteArray> datagrams_;
};

quint64 u64At(const QByteArray& bytes, int at);
