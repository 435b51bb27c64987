#pragma once

// Shared by the sources of StandinControl only.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <mutex>

#include "certificateauthority.h"
#include "sqlitedatabase.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

// Read pointers, unread counts and what clients sent about their messages, per account.
extern const char kMessagingSchema[];
// Register sessions, certificate requests, device details, two-factor secrets, horizons.
extern const char kAccountsSchema[];
// The login text of each account.
extern const char kLoginsSchema[];

// The longest login name, phone number or e-mail address taken, in UTF-8 bytes. The client lets
// a user type login names of 250 characters and addresses of 255.
constexpr int kMaxLoginBytes = 1024;

struct StandinControl::Private {
    mutable std::mutex mutex;
    SqliteDatabase db;
    AuthorityMaterial authority;
    bool valid = false;
    QString error;

    bool setUp(const QString& dataDir);
    bool loadOrCreateAuthority();
    bool accountExists(const QByteArray& loginHash) const;

    // Set through the control; read under the mutex.
    quint64 newUserResult = 0;
    int codeTtlSecs = 180;
    StandinControl::CodeSentHook codeSent;
    int sessionTtlSecs = 900;
    QDateTime issuedNotAfter;
    qint64 clockOffsetMs = 0;
    qint64 serviceMSecsSinceEpochLocked() const {
        return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs;
    }

    // A serial used by no certificate yet; 0 on failure.
    quint64 freshSerial();
    enum class CertificateKind { Login, Encryption };
    // Under the mutex: a certificate for the request, recorded with its kind.
    IssuedCertificate issueLocked(const QByteArray& loginHash, const QByteArray& requestPem,
                                  const QDateTime& notAfter, CertificateKind kind);
    // Under the mutex; a negative credentialType is told from the text.
    void rememberLoginLocked(const QByteArray& loginHash, const QString& login,
                             int credentialType = -1);
};

}  // namespace standin
}  // namespace nuvaro
