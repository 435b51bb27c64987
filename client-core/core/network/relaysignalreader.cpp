/*
 * Turns the bytes read from a relay connection into typed frames, and the frames' payloads into
 * structs. append deciphers the whole cipher blocks among the bytes received so far, and next cuts
 * one frame at a time from the plain bytes, so a caller appends a read and then calls next until
 * it returns false. The relaysignal functions keep no state between calls and work on one payload
 * each.
 */
#include "relaysignalreader.h"

#include <QDataStream>
#include <QtEndian>

#include "callcontextcrypto.h"

namespace {

constexpr int kHeaderSize = 4;

QDataStream& reading(QDataStream& in) {
    in.setVersion(QDataStream::Qt_5_4);
    return in;
}

}  // namespace

bool RelaySignalReader::append(CallContextCrypto& crypto, const QByteArray& bytes) {
    enciphered_ += bytes;
    // With a block size of 16, 37 kept bytes give 32 to decipher now, and 5 wait for the next
    // read.
    const int whole = enciphered_.size() - enciphered_.size() % crypto.blockSize();
    if (whole == 0) {
        return true;
    }
    QByteArray plain;
    if (!crypto.decrypt(enciphered_.left(whole), plain)) {
        clear();
        return false;
    }
    enciphered_.remove(0, whole);
    // Frames already handed out are cut off here; next merely moves position_, so it shifts no
    // bytes per frame.
    plain_.remove(0, position_);
    position_ = 0;
    plain_ += plain;
    return true;
}

bool RelaySignalReader::next(qint16* type, QByteArray* payload) {
    const int left = plain_.size() - position_;
    if (left < kHeaderSize) {
        return false;
    }
    const char* at = plain_.constData() + position_;
    // Read unsigned: 0xFFFF is 65535 bytes, not -1, so position_ can't move backwards.
    const int length = qFromBigEndian<quint16>(at + 2);
    if (left < kHeaderSize + length) {
        return false;
    }
    *type = qFromBigEndian<qint16>(at);
    *payload = plain_.mid(position_ + kHeaderSize, length);
    position_ += kHeaderSize + length;
    return true;
}

void RelaySignalReader::clear() {
    enciphered_.clear();
    plain_.clear();
    position_ = 0;
}

namespace relaysignal {

bool readLoginResult(const QByteArray& payload, LoginResult* out) {
    QDataStream in(payload);
    qint64 result = -1;
    reading(in) >> result;
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    out->result = result;
    // A refusal ends here: the port and keys in out keep the values they had.
    if (result != 0) {
        return true;
    }
    qint16 port = 0;
    qint64 udpKey = 0;
    qint64 reconnectKey = 0;
    in >> port >> udpKey >> reconnectKey;
    // Filled before the status is checked, so after a false return these fields must not be used.
    out->udpPort = quint16(port);
    out->udpKey = quint64(udpKey);
    out->reconnectLoginKey = quint64(reconnectKey);
    return in.status() == QDataStream::Ok;
}

bool readForceTcpResult(const QByteArray& payload, ForceTcpResult* out) {
    QDataStream in(payload);
    qint64 result = -1;
    qint16 port = 0;
    qint64 key = 0;
    reading(in) >> result >> port >> key;
    out->result = result;
    out->port = quint16(port);
    out->key = quint64(key);
    return in.status() == QDataStream::Ok;
}

bool readStopRinging(const QByteArray& payload, StopRinging* out) {
    QDataStream in(payload);
    qint64 callId = 0;
    qint64 reason = 0;
    reading(in) >> callId >> reason;
    out->callId = quint64(callId);
    out->reason = quint64(reason);
    return in.status() == QDataStream::Ok;
}

bool readReadyForCall(const QByteArray& payload, QByteArray* certificate) {
    QDataStream in(payload);
    // A length beyond the payload fails the read instead of allocating it.
    reading(in) >> *certificate;
    return in.status() == QDataStream::Ok;
}

bool readHosts(const QByteArray& payload, Hosts* out) {
    QDataStream in(payload);
    reading(in) >> out->first >> out->second >> out->port;
    return in.status() == QDataStream::Ok;
}

QByteArray writeHosts(const Hosts& hosts) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << hosts.first << hosts.second << hosts.port;
    return payload;
}

}  // namespace relaysignal
