#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One part of an address-book import session. The four lists are parallel: entry k of each
// describes the same address-book entry.
struct ImportContactsSessionRequestNetworkData {
    // The callers use the session id plus the part number.
    quint64 opaque = 0;
    // The same in every part of a session.
    qint64 sessionId = 0;
    // Entries of the whole session that carry a credential.
    qint64 credentialsCount = 0;
    // Entries in this part (at most 100).
    qint64 contactsCount = 0;
    qint8 partsCount = 0;
    // From 0.
    qint8 partNumber = 0;
    QList<QByteArray> credentialHashes;
    // UTF-8; the lower-cased text gives the credential hash.
    QList<QByteArray> credentials;
    QList<QByteArray> originalPhones;
    QList<QByteArray> contactNames;
};

Q_DECLARE_METATYPE(ImportContactsSessionRequestNetworkData)
