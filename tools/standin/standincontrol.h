#pragma once

// The stand-in's state and its certification authority: accounts, devices and device
// certificates in SQLite, and a root that issues the TLS certificate of the front-end server,
// the content certificate and the device certificates. Tests drive it directly; the servers of
// the stand-in read it. Every operation is safe to call from any thread.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "messagingpayloads.h"

namespace nuvaro {
namespace standin {

enum class ControlResult {
    Ok,
    NoSuchAccount,
    AccountExists,
    BadRequest,  // a malformed or wrongly signed certificate request, or a bad argument
    NoSuchCertificate,
    NoSuchDevice,
    StorageError,
};

struct IssuedCertificate {
    ControlResult result = ControlResult::StorageError;
    quint64 serial = 0;
    quint64 deviceHash = 0;  // from the request's subject serialNumber
    QByteArray certificatePem;
};

struct DeviceRecord {
    quint64 deviceHash = 0;
    QByteArray name;
    bool removed = false;
};

struct CertificateRecord {
    quint64 serial = 0;
    quint64 deviceHash = 0;
    QDateTime notAfter;  // UTC
    bool revoked = false;
    QByteArray certificatePem;
};

// What the certificate login is checked against; filled by checkCertificateLogin.
struct CertificateLoginCheck {
    quint64 result = 0;  // a front-end result code, 0 when the login is accepted
    quint64 deviceHash = 0;
    QByteArray deviceName;
};

class StandinControl {
public:
    // Everything in memory; a fresh authority for each object.
    StandinControl();
    // State in dataDir/"standin.sqlite". The authority is made on the first start and kept in
    // that database; its root certificate is (re)written to dataDir/"root-ca.pem" for people's
    // clients to trust.
    explicit StandinControl(const QString& dataDir);
    ~StandinControl();
    StandinControl(const StandinControl&) = delete;
    StandinControl& operator=(const StandinControl&) = delete;

    // False when the database or the authority could not be set up; errorString tells why.
    bool isValid() const;
    QString errorString() const;

    // SHA-256 of the lower-cased UTF-8 login, as logins travel.
    static QByteArray loginHash(const QString& login);
    // SHA-256 of the UTF-8 password, as passwords travel.
    static QByteArray passwordHash(const QString& password);

    QByteArray rootCertificatePem() const;
    // The intermediate that issues device certificates; login results carry it.
    QByteArray intermediateCertificatePem() const;
    // The TLS certificate chain (server certificate, then root) and key of the front end; the
    // server certificate names localhost, 127.0.0.1 and ::1.
    QByteArray serverCertificateChainPem() const;
    QByteArray serverPrivateKeyPem() const;
    // The certificate answered to a content-certificate request, and its key.
    QByteArray contentCertificatePem() const;
    QByteArray contentPrivateKeyPem() const;

    // Accounts. Only a salted argon2id of the password hash is stored.
    ControlResult createAccount(const QString& login, const QString& password);
    ControlResult setPassword(const QString& login, const QString& password);
    // An account made from a sign-up request: the password arrives as its hash. The login must
    // be a name of 1 to 64 bytes.
    ControlResult createAccountWithPasswordHash(const QString& login,
                                                const QByteArray& passwordHash);
    // Testers are told so in the contour info after login.
    ControlResult setTester(const QString& login, bool tester);
    bool hasAccount(const QString& login) const;

    // Signs a PEM certificate request of a device of the account: subject commonName = the
    // account's login hash in lower-case hex, serialNumber and description taken from the
    // request, the given notAfter, a fresh serial. Records the device when it is new.
    IssuedCertificate issueDeviceCertificate(const QString& login, const QByteArray& requestPem,
                                             const QDateTime& notAfter);
    ControlResult revokeCertificate(quint64 serial);
    // The device stays known as removed: a certificate login from it is told so.
    ControlResult removeDevice(const QString& login, quint64 deviceHash);
    QList<DeviceRecord> devices(const QString& login) const;
    QList<CertificateRecord> certificates(const QString& login) const;

    // Used by the servers.
    bool accountExists(const QByteArray& loginHash) const;
    // PEM certificates of the account's devices that are not removed, neither revoked nor
    // expired, oldest first.
    QList<QByteArray> activeCertificates(const QByteArray& loginHash) const;
    // The PEM of the certificate with this serial, empty when there is none.
    QByteArray certificatePem(quint64 serial) const;
    bool isTester(const QByteArray& loginHash) const;
    // True when the received password hash matches the stored one.
    bool verifyPassword(const QByteArray& loginHash, const QByteArray& receivedPasswordHash) const;
    // Devices of the account that are not removed.
    int activeDeviceCount(const QByteArray& loginHash) const;
    // Checks a certificate login: account, certificate serial, its owner and subject, its
    // validity and revocation, the device, and the signature over the session's nonce.
    CertificateLoginCheck checkCertificateLogin(const QByteArray& loginHash,
                                                quint64 certificateSerial, quint64 deviceHash,
                                                const QByteArray& nonce,
                                                const QByteArray& signature) const;

    // Messaging state of an account. Tests set what the server answers and read back what its
    // devices sent.
    ControlResult setUnreadCount(const QString& login, qint64 chatId, qint64 count);
    ControlResult setChatsWithUnreadServiceMessages(const QString& login,
                                                    const QList<qint64>& chatIds);
    // The last read message id a device of the account set for the chat.
    std::optional<qint64> readPointer(const QString& login, qint64 chatId) const;
    // (chat id, last read service message id) as the device set them, by chat id.
    QList<QPair<qint64, QByteArray>> serviceMessageReadPointers(const QString& login,
                                                                quint64 deviceHash) const;
    QList<DeletedMessageRecord> deletedMessages(const QString& login) const;
    // The JSON of each error report, oldest first.
    QList<QByteArray> messagingErrorReports(const QString& login) const;

    // Used by the servers, with the login hash a session logged in with.
    bool storeReadPointer(const QByteArray& loginHash, qint64 chatId, qint64 lastReadMessageId);
    std::optional<qint64> readPointerOf(const QByteArray& loginHash, qint64 chatId) const;
    // The count a test set for the chat, if any; the chats count the rest themselves.
    std::optional<qint64> unreadCount(const QByteArray& loginHash, qint64 chatId) const;
    QList<qint64> chatsWithUnreadServiceMessages(const QByteArray& loginHash) const;
    // The chats set above and those whose newest service message lies past the device's
    // service read pointer (none set: every such chat), by chat id.
    QList<qint64> chatsWithUnreadServiceMessages(const QByteArray& loginHash,
                                                 quint64 deviceHash) const;
    // The message service stored a service message of the chat; memberHashes are the chat's
    // members, accounts unknown here are skipped. Ids compare as their text forms do.
    bool storeServiceMessageHead(const QList<QByteArray>& memberHashes, qint64 chatId,
                                 const QByteArray& serviceMessageId);
    bool storeServiceMessageReadPointers(const QByteArray& loginHash, quint64 deviceHash,
                                         const QList<QPair<qint64, QByteArray>>& pointers);
    bool storeDeletedMessages(const QByteArray& loginHash,
                              const QList<DeletedMessageRecord>& messages);
    bool storeMessagingErrorReport(const QByteArray& loginHash, quint64 deviceHash,
                                   const QByteArray& report);

    // ---- Sign-up sessions, device certificates, password, devices and two-factor over the
    // front end. Results are front-end result codes.

    // The code a sign-up by phone number or e-mail address is answered with (0 by default: a
    // register session opens and a code is "sent").
    void setNewUserResult(quint64 code);
    // Lifetimes of a confirmation code and of a register session, in seconds (180 and 900 by
    // default); 0 makes them expire at once.
    void setRegisterSessionTimes(int codeTtlSecs, int sessionTtlSecs);
    struct RegisterSessionStart {
        quint64 result = 0;
        QByteArray sessionId;
        qint32 codeTtlSecs = 0;
        qint32 sessionTtlSecs = 0;
    };
    // loginType 4 phone number, 5 e-mail address.
    RegisterSessionStart openRegisterSession(const QByteArray& credential, qint32 loginType,
                                             const QByteArray& passwordHash);
    quint64 continueRegisterSession(const QByteArray& sessionId) const;
    // A new code for an open session.
    quint64 resendRegistrationCode(const QByteArray& sessionId);
    struct CodeCheck {
        quint64 result = 0;
        QByteArray existentCard;  // the profile card of an account the credential already had
        QByteArray loginHash;     // the credential's account, once the code was right
    };
    // The right code makes the account (or gives an existing one the session's password) and
    // closes the session.
    CodeCheck verifyRegistrationCode(const QByteArray& sessionId, const QByteArray& code);
    // The confirmation code last sent to the credential, as its phone or mailbox shows it;
    // empty without an open session.
    QByteArray registrationCode(const QString& credential) const;
    // Told of every confirmation code "sent", with the credential it went to; the hook runs on
    // the thread that opened the session or asked for the new code.
    using CodeSentHook = std::function<void(const QString& credential, const QByteArray& code)>;
    void setCodeSentHook(CodeSentHook hook);
    // Ends the credential's open register sessions now, as their lifetime running out would.
    void endRegisterSessions(const QString& credential);
    ControlResult setProfileCard(const QString& login, const QByteArray& card);

    // notAfter of the certificates issued over the front end; invalid: a year after issuing.
    void setIssuedCertificatesNotAfter(const QDateTime& notAfter);
    // The service's clock is the machine's moved by offsetMs: the time told at login and the
    // validity of the certificates it issues follow it, as for a client whose clock is off.
    void setClockOffset(qint64 offsetMs);
    qint64 currentMSecsSinceEpoch() const;
    // Both requests checked (signature, subject commonName "1" and serialNumber = the device,
    // an EC login key and an RSA encryption key) and kept under a fresh request id.
    quint64 storeCertificateRequests(const QByteArray& loginHash, quint64 deviceHash,
                                     const QByteArray& loginRequestPem,
                                     const QByteArray& encryptionRequestPem, quint64* requestId);
    struct IssuedPair {
        quint64 result = 0;
        QByteArray loginCertificatePem;
        QByteArray encryptionCertificatePem;
    };
    // Issues (once) both certificates of a request id the same device stored.
    IssuedPair issueRequestedCertificates(const QByteArray& loginHash, quint64 deviceHash,
                                          quint64 requestId);
    // Encryption certificates issued to the account, oldest first.
    QList<CertificateRecord> encryptionCertificates(const QString& login) const;
    // The newest encryption certificate (PEM) of the device; empty when it has none.
    QByteArray encryptionCertificatePem(const QByteArray& loginHash, quint64 deviceHash) const;

    quint64 changePassword(const QByteArray& loginHash, const QByteArray& oldPasswordHash,
                           const QByteArray& newPasswordHash);

    // Address and operating system of a device's latest login; the first one dates it.
    void noteDeviceLogin(const QByteArray& loginHash, quint64 deviceHash, const QByteArray& ip,
                         qint8 os);
    struct DeviceDetails {
        qint64 serverValue = 0;
        quint64 deviceHash = 0;
        QByteArray name;
        QDateTime registered;  // UTC; invalid when it never logged in
        QByteArray ip;
        qint8 os = 0;
    };
    // The devices not removed, in the order they came.
    QList<DeviceDetails> activeDevices(const QByteArray& loginHash) const;
    quint64 removeDeviceByHash(const QByteArray& loginHash, quint64 deviceHash);
    quint64 renameDevice(const QByteArray& loginHash, quint64 deviceHash, const QByteArray& name);

    // Two-factor: the secret is base32 text as clients show it; empty switches it off.
    ControlResult setTwoFactorSecret(const QString& login, const QByteArray& secret);
    QByteArray twoFactorSecret(const QString& login) const;
    // The six-digit code of the secret at a Unix time; -1 for a secret that is not base32.
    static int totpCode(const QByteArray& secret, qint64 unixTime);
    quint64 setTwoFactorKey(const QByteArray& loginHash, const QByteArray& secret,
                            const QByteArray& newKeyCode, const QByteArray& oldKeyCode);
    bool twoFactorEnabled(const QByteArray& loginHash) const;
    // 0 when the account has no secret or the code is right.
    quint64 checkLoginTwoFactor(const QByteArray& loginHash, const QByteArray& code) const;

    struct ChatHorizonRecord {
        qint64 chatId = 0;
        qint64 firstMessageId = 0;
        QString firstServiceMessageId;
    };
    bool storeChatHorizons(const QByteArray& loginHash, quint64 deviceHash,
                           const QList<ChatHorizonRecord>& horizons);
    // By chat id.
    QList<ChatHorizonRecord> chatHorizons(const QString& login, quint64 deviceHash) const;

    // ---- Login texts.

    // The login an account was made with (lower-cased) and its credential kind as cards name it
    // (0 name, 1 phone number, 2 e-mail address); none for an account made before logins were
    // kept. The text is no secret of the password's kind, but it is never logged.
    struct AccountLogin {
        QString text;
        int credentialType = 0;
    };
    std::optional<AccountLogin> accountLogin(const QByteArray& loginHash) const;

private:
    void codeSent(const QString& credential, const QByteArray& code) const;
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace standin
}  // namespace nuvaro
