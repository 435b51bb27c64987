#pragma once

// Reads the fields of a payload in the QDataStream version 16 big-endian forms. Every length is
// checked against the bytes left before anything is taken; a read past the end or a malformed
// field fails the reader, and every later read gives zero or empty values.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace nuvaro {
namespace standin {

class WireReader {
public:
    explicit WireReader(const QByteArray& bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    int remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }

    quint8 u8() { return quint8(unsigned_(1)); }
    qint8 i8() { return qint8(unsigned_(1)); }
    quint16 u16() { return quint16(unsigned_(2)); }
    qint16 i16() { return qint16(unsigned_(2)); }
    quint32 u32() { return quint32(unsigned_(4)); }
    qint32 i32() { return qint32(unsigned_(4)); }
    quint64 u64() { return unsigned_(8); }
    qint64 i64() { return qint64(unsigned_(8)); }

    // u32 byte count, 0xFFFFFFFF for a null array, then the bytes.
    QByteArray bytes();
    // u32 byte count (even), 0xFFFFFFFF for a null string, then UTF-16 big-endian units.
    QString string();
    // i8 protocol (0 IPv4, 1 IPv6, 2 any, -1 none), then u32 for IPv4 or 16 bytes and a scope
    // id string for IPv6.
    QHostAddress hostAddress();

    void fail() { ok_ = false; }

private:
    quint64 unsigned_(int width);

    QByteArray bytes_;
    int pos_ = 0;
    bool ok_ = true;
};

}  // namespace standin
}  // namespace nuvaro
