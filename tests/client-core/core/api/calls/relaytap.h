#pragma once

// A man in the middle of a call context's signal channel, on 127.0.0.1: it passes the context's
// bytes to the relay and records them (the clear login, then the frames, deciphered with the
// definition's key and first IV), and passes the relay's bytes back re-enciphered on a chain of
// its own (second IV), so that a test can slip frames of its own in, several in one write.
// Its cipher and frame cutting are its own few lines of OpenSSL. Runs on a thread of its own, so
// that the test's blocking waits do not hold the channel up; every public function may be
// called from any thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>

struct TapFrame {
    quint16 type = 0;
    QByteArray payload;  // padding included
};

class RelayTap : public QObject {
    Q_OBJECT
public:
    RelayTap(const QByteArray& key, const QByteArray& contextIv, const QByteArray& relayIv,
             quint16 relayPort);
    ~RelayTap() override;

    quint16 port() const { return port_; }
    // What the context wrote, as written.
    QByteArray raw() const;
    QList<TapFrame> frames() const;
    int count(quint16 type) const;
    // The context's connection has closed.
    bool contextClosed() const;
    // The frames reach the context in one write, on the relay's chain, between two of the
    // relay's frames.
    void inject(const QList<TapFrame>& frames);
    // Takes no more connections: the relay is unreachable from now on.
    void refuse();

private:
    struct Cipher;
    void onConnection();
    void fromContext();
    void fromRelay();

    QThread thread_;
    QTcpServer* server_;
    QTcpSocket* context_ = nullptr;
    QTcpSocket* relay_;
    quint16 port_ = 0;
    mutable QMutex lock_;
    QByteArray key_, contextIv_, relayIv_;
    quint16 relayPort_;
    std::unique_ptr<Cipher> upDecipher_, downDecipher_, downEncipher_;
    QByteArray raw_, upPending_, upPlain_, downPending_;
    // Bytes of the relay's current frame still to pass; frames the test gave meanwhile.
    int frameLeft_ = 0;
    QByteArray injected_;
    QList<TapFrame> frames_;
    bool closed_ = false;
};

// [type][length = padded size - 4][payload][zero padding to whole blocks, one at least].
QByteArray tapFramePlain(const TapFrame& frame);
