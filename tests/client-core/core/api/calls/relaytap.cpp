/*
 * Stands between a call context and a relay on the local host, recording in plain text what the
 * context sends and letting a test slip its own frames into what the relay sends. Upward bytes
 * pass unchanged and are decrypted only for the record; downward bytes are decrypted and encrypted
 * anew. Sockets and stream state belong to the tap's own thread, to which inject() and refuse()
 * hand their work, while the record is read under a lock. One context connection is served.
 */
#include "relaytap.h"

#include <openssl/evp.h>

#include <QtEndian>

// Carries the CBC chain from one run() to the next, so each stream needs its own instance, fed in
// order and in whole 16-byte blocks.
struct RelayTap::Cipher {
    Cipher(const QByteArray& key, const QByteArray& iv, bool encrypt) : ctx(EVP_CIPHER_CTX_new()) {
        // OpenSSL reads through the bare pointers without knowing a size: the key must have 32
        // bytes and the IV 16.
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0);
        // With padding on, decryption would hold back the last block until a final call, and a
        // frame would show up late.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    }
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
    QByteArray run(const QByteArray& blocks) {
        QByteArray out(blocks.size(), '\0');
        int written = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(blocks.constData()), blocks.size());
        return out.left(written);
    }
    EVP_CIPHER_CTX* ctx;
};

namespace {
// Takes the whole blocks off the front of pending.
QByteArray wholeBlocks(QByteArray& pending) {
    // With 40 bytes pending, 32 are taken and 8 wait for the next read.
    const int whole = pending.size() - pending.size() % 16;
    const QByteArray blocks = pending.left(whole);
    pending.remove(0, whole);
    return blocks;
}
}  // namespace

QByteArray tapFramePlain(const TapFrame& frame) {
    QByteArray plain(4, '\0');
    plain += frame.payload;
    // The length field counts the zero padding too, so the next frame starts on a block. A 20-byte
    // payload makes 24 bytes, padded to 32, and the length written is 28.
    const int padded = qMax(16, (plain.size() + 15) / 16 * 16);
    plain.append(QByteArray(padded - plain.size(), '\0'));
    qToBigEndian<quint16>(frame.type, plain.data());
    qToBigEndian<quint16>(quint16(padded - 4), plain.data() + 2);
    return plain;
}

RelayTap::RelayTap(const QByteArray& key, const QByteArray& contextIv, const QByteArray& relayIv,
                   quint16 relayPort)
    : server_(new QTcpServer(this)),
      relay_(new QTcpSocket(this)),
      key_(key),
      contextIv_(contextIv),
      relayIv_(relayIv),
      relayPort_(relayPort) {
    connect(server_, &QTcpServer::newConnection, this, &RelayTap::onConnection);
    connect(relay_, &QTcpSocket::readyRead, this, &RelayTap::fromRelay);
    // Takes the server and relay socket along, being children of this object.
    moveToThread(&thread_);
    thread_.start();
    // Blocks so that port_ is set when the constructor returns; port 0 lets the system choose a
    // free one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

RelayTap::~RelayTap() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Deleted on their own thread while its event loop still runs. The context's socket
            // goes first: its disconnected handler uses relay_, and server_ is its parent and
            // would delete it as well.
            delete context_;
            delete relay_;
            delete server_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QByteArray RelayTap::raw() const {
    QMutexLocker locker(&lock_);
    return raw_;
}

QList<TapFrame> RelayTap::frames() const {
    QMutexLocker locker(&lock_);
    return frames_;
}

bool RelayTap::contextClosed() const {
    QMutexLocker locker(&lock_);
    return closed_;
}

int RelayTap::count(quint16 type) const {
    QMutexLocker locker(&lock_);
    int n = 0;
    for (const TapFrame& frame : frames_) n += frame.type == type ? 1 : 0;
    return n;
}

void RelayTap::onConnection() {
    QTcpSocket* socket = server_->nextPendingConnection();
    if (!socket || context_) return;
    context_ = socket;
    upDecipher_ = std::make_unique<Cipher>(key_, contextIv_, false);
    downDecipher_ = std::make_unique<Cipher>(key_, relayIv_, false);
    // Same key and IV as the relay's stream, so the output equals the relay's bytes until the
    // first injection changes the chain.
    downEncipher_ = std::make_unique<Cipher>(key_, relayIv_, true);
    connect(context_, &QTcpSocket::readyRead, this, &RelayTap::fromContext);
    connect(context_, &QTcpSocket::disconnected, this, [this] {
        QMutexLocker locker(&lock_);
        closed_ = true;
        relay_->disconnectFromHost();
    });
    connect(relay_, &QTcpSocket::disconnected, context_, &QTcpSocket::disconnectFromHost);
    relay_->connectToHost(QHostAddress::LocalHost, relayPort_);
}

void RelayTap::fromContext() {
    const QByteArray bytes = context_->readAll();
    relay_->write(bytes);
    QMutexLocker locker(&lock_);
    // Must be taken before raw_ grows. The first 12 bytes stay out of decryption: reads of 5 and
    // then 20 bytes leave 13 for the cipher.
    const bool loggedIn = raw_.size() >= 12;
    raw_ += bytes;
    upPending_ += loggedIn ? bytes : raw_.mid(12);
    upPlain_ += upDecipher_->run(wholeBlocks(upPending_));
    while (upPlain_.size() >= 4) {
        const int length = qFromBigEndian<quint16>(upPlain_.constData() + 2);
        // An incomplete frame stays in upPlain_ until later reads complete it.
        if (upPlain_.size() < 4 + length) break;
        frames_ << TapFrame{qFromBigEndian<quint16>(upPlain_.constData()), upPlain_.mid(4, length)};
        upPlain_.remove(0, 4 + length);
    }
}

void RelayTap::fromRelay() {
    downPending_ += relay_->readAll();
    // Passed on as it comes, so that a frame written in parts arrives in parts; what the test
    // injects goes in at the next boundary between two frames. Frames start on a block, so a
    // frame's header is always there with its first block.
    const QByteArray plain = downDecipher_->run(wholeBlocks(downPending_));
    QByteArray out;
    for (int at = 0; at < plain.size();) {
        // frameLeft_ lasts between calls: after 16 bytes of a 32-byte frame it is 16, and injected
        // frames wait.
        if (frameLeft_ == 0) {
            out += injected_;
            injected_.clear();
            frameLeft_ = 4 + qFromBigEndian<quint16>(plain.constData() + at + 2);
        }
        const int take = qMin(frameLeft_, plain.size() - at);
        out += plain.mid(at, take);
        at += take;
        frameLeft_ -= take;
    }
    // A frame that ends with this read lets injected frames out now, without waiting for more from
    // the relay.
    if (frameLeft_ == 0) {
        out += injected_;
        injected_.clear();
    }
    if (!out.isEmpty() && context_) context_->write(downEncipher_->run(out));
}

void RelayTap::inject(const QList<TapFrame>& frames) {
    QByteArray plain;
    for (const TapFrame& frame : frames) plain += tapFramePlain(frame);
    QMetaObject::invokeMethod(this, [this, plain] {
        // In the middle of a frame the bytes are left for fromRelay() to place. The call is
        // queued, so inject() may return before anything is sent.
        if (frameLeft_ != 0)
            injected_ += plain;
        else if (context_)
            context_->write(downEncipher_->run(plain));
    });
}

void RelayTap::refuse() {
    // Once this returns no new connection is accepted; one already made carries on.
    QMetaObject::invokeMethod(
        this, [this] { server_->close(); }, Qt::BlockingQueuedConnection);
}
