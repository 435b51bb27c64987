#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDebug;

namespace CoreApi {

// State of a key pair and of its row in the account keys table.
enum class CertificateState : int {
    New = 0,
    Current = 1,
    Expired = 2,
};

// The value's name ("New", "Current", "Expired"), or "::CoreApi::CertificateState(<Invalid>)".
QDebug operator<<(QDebug debug, CertificateState state);

}  // namespace CoreApi

// One key pair of the account, as one row of the account keys table gives it.
struct KeyPair {
    // The certificate request id of the row ("reqId").
    qint64 id = 0;
    CoreApi::CertificateState state = CoreApi::CertificateState::New;
    QByteArray privateKey;
    // PEM, as issued.
    QByteArray certificate;
    // The certificate's subject key identifier; empty when the certificate is empty.
    QByteArray subjectKeyId;
};

Q_DECLARE_METATYPE(CoreApi::CertificateState)
Q_DECLARE_METATYPE(KeyPair)
