#pragma once

#include "core/api/types/credentialtype.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

typedef struct x509_st X509;

namespace CoreApi {

// A credential as the user or the server wrote it.
struct Credential {
    CredentialType type = CredentialType::Unknown;
    QString text;
};

}  // namespace CoreApi

// One credential of a contact (a row of "ContactCredentials").
struct _ContactCredential {
    qint64 contactId = 0;
    // SHA-256 of the UTF-8 of the lower-cased text, or a hash given without its text.
    QByteArray hash;
    // The text as written; empty when only the hash is known.
    QString original;
    // A CoreApi::CredentialType.
    qint8 type = 0;
    bool registered = false;
};

// One device certificate of a contact (a row of "ContactCertificates").
struct _ContactCertificate {
    // Row id.
    qint64 id = 0;
    // DER.
    QByteArray cert;
    qint64 serialNumber = 0;
    bool confirmed = false;
    // cert parsed; rows whose certificate does not parse are not loaded.
    std::shared_ptr<X509> x509;
};

// A person known to the user.
struct _Contact {
    _Contact() = default;
    explicit _Contact(qint64 id) : id(id) {}

    qint64 id = 0;
    QString name;
    QString company;
    // Small avatar.
    QByteArray photo;
    // Big avatar; usually read on demand.
    QByteArray photo_big;
    bool invited = false;
    bool authorized = false;
    bool blocked = false;
    bool favorites = false;
    // One of the credentials is registered.
    bool registered = false;
    // Bits 0 to 5 of the stored flag word, in this order.
    bool hidden = false;
    bool needUpdate = false;
    bool needUpdateAvatar = false;
    // Added only as a search result.
    bool found = false;
    bool localName = false;
    bool localCompany = false;
    bool localPhoto = false;
    QDateTime lastRegisteredQuery;
    QList<_ContactCertificate> certificates;
    // In storage order.
    QList<_ContactCredential> credentials;
    // Seed of the avatar colour; not stored.
    qint64 colorId = 0;
};

// One credential of an address-book entry (a row of "ContactsSync").
struct _ContactSync {
    // Stored as an integer.
    enum Status : int {
        New = 0,
        // The server's vCard arrived, or the entry was marked synchronised.
        Synchronized = 2,
    };

    // The entry's id in the platform's address book.
    QString platformId;
    QString credential;
    // SHA-256 of the UTF-8 of the lower-cased credential.
    QByteArray credentialHash;
    Status status = New;
    QString originalPhone;
    QString name;

    // By credential when this entry has one, else by the number as written.
    bool operator==(const _ContactSync& o) const {
        if (!credential.isEmpty()) {
            return credential.trimmed() == o.credential.trimmed();
        }
        return originalPhone.trimmed() == o.originalPhone.trimmed();
    }
};

// One import of the address book.
struct ContactsSyncSession {
    QList<_ContactSync> entries;
    qint64 normalizedPhonesCount = 0;
    // Milliseconds since the epoch when the import started.
    qint64 id = 0;
};

Q_DECLARE_METATYPE(CoreApi::Credential)
Q_DECLARE_METATYPE(_ContactCredential)
Q_DECLARE_METATYPE(_ContactCertificate)
Q_DECLARE_METATYPE(_Contact)
Q_DECLARE_METATYPE(_ContactSync)
Q_DECLARE_METATYPE(_ContactSync::Status)
