#pragma once

// A device as a client holds it: an EC P-256 key and a certificate request with subject
// commonName "1", serialNumber = the device id in hex and description = the device name.

#include <QByteArray>

class TestDevice {
public:
    TestDevice(quint64 deviceHash, const QByteArray& name);

    quint64 deviceHash() const { return deviceHash_; }
    QByteArray name() const { return name_; }
    QByteArray privateKeyPem() const { return keyPem_; }
    QByteArray requestPem() const { return requestPem_; }
    // A request for a fresh RSA message key of the device, subject as the login key's.
    QByteArray rsaRequestPem() const;
    // A request whose subject serialNumber is the given text.
    QByteArray requestWithSerialNumber(const QByteArray& serialNumber) const;
    // SHA-256 signature of data with the device key, as a client signs the nonce.
    QByteArray sign(const QByteArray& data) const;

private:
    quint64 deviceHash_;
    QByteArray name_;
    QByteArray keyPem_;
    QByteArray requestPem_;
};
