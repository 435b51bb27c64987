#include "wirereader.h"

namespace nuvaro {
namespace standin {

quint64 WireReader::unsigned_(int width) {
    if (!ok_ || bytes_.size() - pos_ < width) {
        ok_ = false;
        return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | quint8(bytes_.at(pos_ + i));
    pos_ += width;
    return value;
}

QByteArray WireReader::bytes() {
    const quint32 length = u32();
    if (!ok_) return {};
    if (length == 0xFFFFFFFFu) return QByteArray();
    if (length > quint32(bytes_.size() - pos_)) {
        ok_ = false;
        return {};
    }
    const QByteArray value = bytes_.mid(pos_, int(length));
    pos_ += int(length);
    return value.isNull() ? QByteArray("") : value;
}

QString WireReader::string() {
    const quint32 length = u32();
    if (!ok_) return {};
    if (length == 0xFFFFFFFFu) return QString();
    if (length % 2 != 0 || length > quint32(bytes_.size() - pos_)) {
        ok_ = false;
        return {};
    }
    QString value(int(length / 2), Qt::Uninitialized);
    for (int i = 0; i < value.size(); ++i)
        value[i] = QChar(
            ushort((quint8(bytes_.at(pos_ + 2 * i)) << 8) | quint8(bytes_.at(pos_ + 2 * i + 1))));
    pos_ += int(length);
    return value.isNull() ? QString(QLatin1String("")) : value;
}

QHostAddress WireReader::hostAddress() {
    const qint8 protocol = i8();
    if (!ok_) return {};
    switch (protocol) {
        case 0:
            return QHostAddress(u32());
        case 1: {
            Q_IPV6ADDR raw;
            for (int i = 0; i < 16; ++i) raw[i] = u8();
            const QString scope = string();
            if (!ok_) return {};
            QHostAddress address(raw);
            address.setScopeId(scope);
            return address;
        }
        case 2:
            return QHostAddress(QHostAddress::Any);
        case -1:
            return QHostAddress();
        default:
            ok_ = false;
            return {};
    }
}

}  // namespace standin
}  // namespace nuvaro
