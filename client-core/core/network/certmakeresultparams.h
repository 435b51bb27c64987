#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// The certificates the server issued for a pair of certificate requests. Callers take the first
// element of each list.
struct CertMakeResultParams {
    // The first word of the answer's record; nobody reads it.
    quint64 first = 0;
    QList<QByteArray> encCerts;
    QList<QByteArray> loginCerts;
};
Q_DECLARE_METATYPE(CertMakeResultParams)
