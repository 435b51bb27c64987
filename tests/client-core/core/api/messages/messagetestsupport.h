#pragma once

// Devices with real certificates and keys for the message header tests, and the byte framing of
// block file 1 (public-header hash, IV, ciphertext, tag).

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>

#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/utils/x509utils.h"
#include "testcertificateauthority.h"

namespace messagetest {

// SHA-256 of the lower-cased login, as the service names users.
inline QByteArray loginHash(const QByteArray& login) {
    return QCryptographicHash::hash(login.toLower(), QCryptographicHash::Sha256);
}

struct Device {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    QByteArray keyId;
    quint64 deviceId = 0;
    std::shared_ptr<X509> certificate;

    CoreApi::ApiV2::ECKeys keys() const { return {{keyId, privateKeyPem}}; }
};

// A device certificate as the service issues it: CN the owner's login hash in lower-case hex,
// serialNumber the device id in hex.
inline Device makeDevice(
    const TestCertificateAuthority& ca, const QByteArray& ownerLogin, quint64 deviceId,
    TestCertificateAuthority::KeyKind kind = TestCertificateAuthority::KeyKind::EcP256,
    const QByteArray& subjectKeyId = {}) {
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", loginHash(ownerLogin).toHex()},
                    {"serialNumber", QByteArray::number(deviceId, 16)}};
    spec.key = kind;
    spec.subjectKeyId = subjectKeyId;
    const TestCertificateAuthority::Issued issued = ca.issue(spec);
    Device device;
    device.certificatePem = issued.certificatePem;
    device.privateKeyPem = issued.privateKeyPem;
    device.certificate = makeSharedX509(issued.certificatePem);
    device.keyId = getX509SubjectKeyId(device.certificate.get());
    device.deviceId = getDeviceIdFromX509(device.certificate.get());
    return device;
}

inline QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Block file 1 as the splitter writes it.
inline QByteArray encryptedHeaderBlock(const QByteArray& publicHeaderHash, const QByteArray& iv,
                                       const QByteArray& ciphertext, const QByteArray& tag) {
    return publicHeaderHash + iv + ciphertext + tag;
}

}  // namespace messagetest
