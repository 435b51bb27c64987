#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

// A certification authority made at test time: a root (EC P-384, ecdsa-with-SHA256, like the
// service's) or an intermediate below another authority, issuing certificates for loopback TLS
// servers, devices and certificate-chain tests. Nothing it makes is stored on disk.
class TestCertificateAuthority {
public:
    enum class KeyKind { EcP256, EcP384, Rsa2048 };

    struct Spec {
        // Subject entries in order: (OpenSSL short name, UTF-8 value), e.g. {"CN", "1"}.
        QList<QPair<QByteArray, QByteArray>> subject;
        // Certificate serial as big-endian bytes; empty gives a random 8-byte serial.
        QByteArray serial;
        QStringList dnsNames;
        QStringList ipAddresses;
        bool isCa = false;
        // Without it the certificate carries no key usage at all.
        bool keyUsage = true;
        KeyKind key = KeyKind::EcP256;
        // Subject key identifier as raw bytes; empty gives the SHA-1 of the public key.
        QByteArray subjectKeyId;
        // Validity relative to now, in seconds.
        qint64 notBeforeOffset = -3600;
        qint64 notAfterOffset = 30 * 24 * 3600;
    };

    struct Issued {
        QByteArray certificatePem;
        QByteArray privateKeyPem;  // PKCS#8; empty when issued for a request
    };

    explicit TestCertificateAuthority(const QByteArray& commonName = "Nuvaro Test Root CA");
    // An intermediate authority issued by parent; with isCa false, a certificate of parent that
    // is no authority and names no key usage, but signs all the same.
    TestCertificateAuthority(const TestCertificateAuthority& parent, const QByteArray& commonName,
                             bool isCa = true);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    QByteArray certificatePem() const;
    QByteArray certificateDer() const;

    Issued issue(const Spec& spec) const;
    // A TLS server certificate for 127.0.0.1 and localhost.
    Issued issueLoopbackServer() const;
    // Signs a PEM certificate request: its subject and public key, with the given serial.
    QByteArray issueForRequest(const QByteArray& requestPem, const QByteArray& serial = {}) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
