#pragma once

#include "core/api/types/credentialtype.h"
#include "core/api/types/keypair.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// The account of this installation as the account storage keeps it. An id other than 0 means
// an account is present.
struct AccountModelData {
    qint64 id = 0;
    // The account's own contact ("contactId").
    qint64 contactId = 0;
    quint64 deviceHash = 0;
    QString deviceName;
    QByteArray deviceUniqueHash;
    // Ordered by state, New first: the first one is "the" login key pair.
    QList<KeyPair> loginKeyPairs;
    QList<KeyPair> encryptionKeyPairs;
    CoreApi::CredentialType credentialType = CoreApi::CredentialType::Unknown;
    // The login name, phone number or e-mail address as the user entered it.
    QString credentialOrigin;
    quint8 testMark = 0;
};

Q_DECLARE_METATYPE(AccountModelData)
