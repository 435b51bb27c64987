// Sign-up sessions, certificates from requests, password change, device details, two-factor
// secrets and chat horizons of the stand-in's state.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QDateTime>

#include "certificateauthority.h"
#include "frontendcodes.h"
#include "passwordhasher.h"
#include "standincontrol.h"
#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

// Keeps the account side of the state in SQLite tables, nearly all keyed by login hash, and turns
// sign-up, certificate, password, device, two-factor and chat horizon calls into reads and writes
// on them. A sign-up runs openRegisterSession, then verifyRegistrationCode, which writes the
// account row and drops the session; certificates run storeCertificateRequests, then
// issueRequestedCertificates with the id it gave. The methods share d->db and guard it with
// d->mutex. That mutex is not recursive, so code holding it must not call another method that
// locks it, and slow work or callbacks are kept outside it where possible.
const char kAccountsSchema[] =
    "CREATE TABLE IF NOT EXISTS register_sessions(session_id BLOB PRIMARY KEY,"
    "  credential TEXT NOT NULL, login_type INTEGER NOT NULL, password BLOB NOT NULL,"
    "  code BLOB NOT NULL, code_valid_till INTEGER NOT NULL, session_end INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS profile_cards(login_hash BLOB PRIMARY KEY"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE, card BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS certificate_requests(request_id INTEGER PRIMARY KEY,"
    "  login_hash BLOB NOT NULL REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, login_request BLOB NOT NULL,"
    "  encryption_request BLOB NOT NULL, login_certificate BLOB,"
    "  encryption_certificate BLOB);"
    "CREATE TABLE IF NOT EXISTS encryption_certificates(serial INTEGER PRIMARY KEY,"
    "  login_hash BLOB NOT NULL REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, not_after INTEGER NOT NULL, pem BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS device_details(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, first_seen INTEGER NOT NULL, ip BLOB, os INTEGER,"
    "  PRIMARY KEY(login_hash, device_hash));"
    "CREATE TABLE IF NOT EXISTS two_factor(login_hash BLOB PRIMARY KEY"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE, secret BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS chat_horizons(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, chat_id INTEGER NOT NULL,"
    "  first_message_id INTEGER NOT NULL, first_service_message_id TEXT,"
    "  PRIMARY KEY(login_hash, device_hash, chat_id));";

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int kSessionIdBytes = 16;
constexpr int kCodeDigits = 6;
// Length of the hash a caller sends in place of a password. It is hashed once more by
// passwordhasher before it is stored.
constexpr int kPasswordHashBytes = 32;
constexpr int kMaxDeviceNameBytes = 128;
// Seconds in one slot; codeMatches moves by this much and totpCode divides by it, so both must use
// the same value.
constexpr qint64 kTotpStep = 30;
// Codes of the slot before and after the current one are taken too, for clocks a little off.
constexpr int kTotpSlack = 1;
// Shorter secrets are no secrets.
constexpr int kMinSecretBytes = 10;

// SQLite integers are signed, so an unsigned value above 2^63 - 1 is stored as a negative number:
// 0xFFFFFFFFFFFFFFFF becomes -1. Reading it back through quint64() restores it. Queries that
// compare a device hash or request id have to bind it through this cast too, or the row is not
// found.
qint64 asStored(quint64 value) {
    return qint64(value);
}

// Takes the system time and ignores d->clockOffsetMs, so setClockOffset moves neither session and
// code ends nor first-seen times.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Lower-case hexadecimal of the device hash, as the request's serialNumber carries it.
bool parseSerialNumber(const QByteArray& text, quint64* value) {
    // Sixteen hexadecimal digits are exactly 64 bits, so the conversion below cannot overflow.
    if (text.isEmpty() || text.size() > 16) return false;
    // Each character is checked because toULongLong is more lenient: in base 16 it would also take
    // a "0x" prefix or blanks around the number. Either case and leading zeros pass, so "ff", "FF"
    // and "00ff" all give 255.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    return ok;
}

// Gives an empty array when the random source fails, which callers must test for. The result is
// text and not a number because it may start with zeros. A byte of 137 gives '7'; bytes 250 to 255
// are thrown away and drawn again.
QByteArray randomDigits(int count) {
    QByteArray digits;
    while (digits.size() < count) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) return {};
        // 250 is the largest multiple of 10 in a byte: no digit is favoured.
        if (byte < 250) digits.append(char('0' + byte % 10));
    }
    return digits;
}

// RFC 4648 base32, either case, "=" padding allowed at the end only.
std::optional<QByteArray> base32Decode(const QByteArray& text) {
    QByteArray out;
    // Characters add five bits each at the low end, and a byte is taken out once eight are
    // waiting. For "ME", M is 12 and E is 4, so the buffer holds 12 * 32 + 4 = 388 in ten bits;
    // 388 >> 2 is 97, the byte 'a', and two bits are left over.
    quint32 buffer = 0;
    int bits = 0;
    bool padding = false;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a';
        else if (c >= '2' && c <= '7') value = c - '2' + 26;
        else if (c == '=') {
            padding = true;
            continue;
        }
        // Refuses characters outside the alphabet, such as '0', '1', '8' or a blank, and any
        // letter or digit that follows a "=".
        if (value < 0 || padding) return std::nullopt;
        // At most seven bits wait from the round before, so no more than twelve matter here. Older
        // bits shift out of the unsigned 32-bit buffer without harm.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    // Left-over bits that do not fill a byte are dropped. Empty text gives an empty array and not
    // nullopt, so callers that need a key must also look at its size.
    return out;
}

// Needs no lock and takes none, so it can be called with d->mutex held or not. An empty or
// undecodable secret matches no code, which setTwoFactorKey relies on when no secret is in force.
bool codeMatches(const QByteArray& secret, const QByteArray& code) {
    // With exactly six digits, toInt below cannot fail or overflow. Leading zeros vanish on both
    // sides of the comparison: "004217" is compared as 4217.
    if (code.size() != kCodeDigits) return false;
    for (const char c : code)
        if (c < '0' || c > '9') return false;
    const int wanted = code.toInt();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // At second 95 the times tried are 65, 95 and 125, which fall in slots 2, 3 and 4.
    for (int slot = -kTotpSlack; slot <= kTotpSlack; ++slot) {
        const int expected = StandinControl::totpCode(secret, now + slot * kTotpStep);
        // totpCode gives -1 when it cannot compute a code; the first test keeps that from ever
        // counting as a match.
        if (expected >= 0 && expected == wanted) return true;
    }
    return false;
}

// Measures the decoded key, not the text. Sixteen base32 characters carry 80 bits and just reach
// the ten bytes; fifteen give nine bytes and are refused.
bool usableSecret(const QByteArray& secret) {
    const std::optional<QByteArray> key = base32Decode(secret);
    return key && key->size() >= kMinSecretBytes;
}

}  // namespace

// ---- Register sessions ------------------------------------------------------------------------

void StandinControl::setNewUserResult(quint64 code) {
    // Any value but kOk makes openRegisterSession return that value at once, before it looks at
    // its arguments or stores a session. Sessions already open are not touched.
    Lock lock(d->mutex);
    d->newUserResult = code;
}

// An empty hook turns the notice off, as codeSent tests the hook before it calls it.
void StandinControl::setCodeSentHook(CodeSentHook hook) {
    Lock lock(d->mutex);
    d->codeSent = std::move(hook);
}

// Callers must have released d->mutex, because it is taken again here; that is why the two methods
// that send codes unlock by hand first.
void StandinControl::codeSent(const QString& credential, const QByteArray& code) const {
    CodeSentHook hook;
    {
        Lock lock(d->mutex);
        // Works on a copy, so another thread can set a new hook while the old one is still
        // running.
        hook = d->codeSent;
    }
    // Outside the lock: the hook may ask this object again.
    if (hook) hook(credential, code);
}

void StandinControl::setRegisterSessionTimes(int codeTtlSecs, int sessionTtlSecs) {
    Lock lock(d->mutex);
    // Negative times become 0. An end equal to the current time already counts as past, so 0 makes
    // a session or code expire as soon as it is made. Rows already stored keep their ends; a
    // resent code takes the new code time.
    d->codeTtlSecs = qMax(0, codeTtlSecs);
    d->sessionTtlSecs = qMax(0, sessionTtlSecs);
}

StandinControl::RegisterSessionStart StandinControl::openRegisterSession(
    const QByteArray& credential, qint32 loginType, const QByteArray& passwordHash) {
    RegisterSessionStart start;
    {
        // The lock is held only for this look and taken again for the insert, so password hashing
        // and random numbers do not keep other threads waiting.
        Lock lock(d->mutex);
        if (d->newUserResult != result::kOk) {
            start.result = d->newUserResult;
            return start;
        }
    }
    // Only login types 4 and 5 can sign up; verifyRegistrationCode later maps them to 1 and 2. The
    // credential must not be empty or longer than kMaxLoginBytes, and the password must come as a
    // 32-byte hash.
    if ((loginType != 4 && loginType != 5) || credential.isEmpty() ||
        credential.size() > kMaxLoginBytes || passwordHash.size() != kPasswordHashBytes) {
        start.result = result::kLoginNotAvailable;
        return start;
    }
    const QByteArray stored = passwordhasher::hash(passwordHash);
    QByteArray id(kSessionIdBytes, '\0');
    const QByteArray code = randomDigits(kCodeDigits);
    // An empty hash or code means that making it failed. Nothing has been stored at this point, so
    // there is nothing to undo.
    if (stored.isEmpty() || code.isEmpty() ||
        RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), id.size()) != 1) {
        start.result = result::kMalformedRequest;
        return start;
    }
    // A unique_lock and not the Lock used elsewhere, since it has to be released before codeSent
    // runs.
    std::unique_lock<std::mutex> lock(d->mutex);
    const qint64 now = nowMs();
    SqliteStatement insert(d->db.handle(),
                           "INSERT INTO register_sessions(session_id, credential, login_type,"
                           " password, code, code_valid_till, session_end)"
                           " VALUES(?, ?, ?, ?, ?, ?, ?)");
    // The credential is stored in lower case, and registrationCode and endRegisterSessions lower
    // theirs to match. The LL suffix makes the product 64 bits wide: 30 days are 2,592,000
    // seconds, and their 2,592,000,000 milliseconds would not fit a 32-bit int.
    if (!insert.bind({id, QString::fromUtf8(credential).toLower(), loginType, stored, code,
                      now + d->codeTtlSecs * 1000LL, now + d->sessionTtlSecs * 1000LL}) ||
        !insert.exec()) {
        start.result = result::kMalformedRequest;
        return start;
    }
    // Success does not set start.result, so it keeps the value RegisterSessionStart starts out
    // with.
    start.sessionId = id;
    start.codeTtlSecs = d->codeTtlSecs;
    start.sessionTtlSecs = d->sessionTtlSecs;
    lock.unlock();
    codeSent(QString::fromUtf8(credential).toLower(), code);
    return start;
}

quint64 StandinControl::continueRegisterSession(const QByteArray& sessionId) const {
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT session_end FROM register_sessions WHERE session_id = ?");
    select.bind({sessionId});
    // An ended session stays in the table here, which lets callers tell an expired session from an
    // unknown one.
    if (sessionId.isEmpty() || !select.next()) return result::kNoRegisterSession;
    return select.int64(0) <= nowMs() ? result::kRegisterSessionExpired : result::kOk;
}

quint64 StandinControl::resendRegistrationCode(const QByteArray& sessionId) {
    // Drawn before the lock is taken, but a failure is reported only after the session checks, so
    // an unknown or expired session gets its own result first.
    const QByteArray code = randomDigits(kCodeDigits);
    std::unique_lock<std::mutex> lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT session_end, credential FROM register_sessions"
                           " WHERE session_id = ?");
    select.bind({sessionId});
    if (sessionId.isEmpty() || !select.next()) return result::kNoRegisterSession;
    if (select.int64(0) <= nowMs()) return result::kRegisterSessionExpired;
    if (code.isEmpty()) return result::kMalformedRequest;
    const QString credential = QString::fromUtf8(select.blob(1));
    // The new code replaces the old one, which stops working at once. session_end is left alone:
    // sending codes again does not make the session last longer.
    SqliteStatement update(d->db.handle(),
                           "UPDATE register_sessions SET code = ?, code_valid_till = ?"
                           " WHERE session_id = ?");
    if (!update.bind({code, nowMs() + d->codeTtlSecs * 1000LL, sessionId}) || !update.exec())
        return result::kMalformedRequest;
    // codeSent locks the same mutex and would deadlock if it were still held here.
    lock.unlock();
    codeSent(credential, code);
    return result::kOk;
}

StandinControl::CodeCheck StandinControl::verifyRegistrationCode(const QByteArray& sessionId,
                                                                 const QByteArray& code) {
    CodeCheck check;
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT credential, password, code, code_valid_till, session_end,"
                           " login_type FROM register_sessions WHERE session_id = ?");
    select.bind({sessionId});
    if (sessionId.isEmpty() || !select.next()) {
        check.result = result::kNoRegisterSession;
        return check;
    }
    const QString credential = QString::fromUtf8(select.blob(0));
    const QByteArray password = select.blob(1);
    const qint64 loginType = select.int64(5);
    const qint64 now = nowMs();
    // The session's end is tested before the code's end, and both before the code itself. When
    // both times are past, the caller hears that the session expired, not that a new code would
    // help.
    if (select.int64(4) <= now) {
        check.result = result::kRegisterSessionExpired;
        return check;
    }
    if (select.int64(3) <= now) {
        check.result = result::kConfirmationCodeExpired;
        return check;
    }
    // The failures up to here write nothing, so the session stays and can be tried again or given
    // a new code.
    if (code.isEmpty() || code != select.blob(2)) {
        check.result = result::kWrongConfirmationCode;
        return check;
    }
    const QByteArray hash = loginHash(credential);
    // The card is looked up before the account is written. A row can be there only for a login
    // that already had an account, so a first sign-up leaves existentCard empty.
    SqliteStatement card(d->db.handle(), "SELECT card FROM profile_cards WHERE login_hash = ?");
    card.bind({hash});
    if (card.next()) check.existentCard = card.blob(0);
    // Writing the account and removing the session succeed or fail together. Without the
    // transaction, a failure between them could leave an account whose session can still be used
    // again.
    d->db.execScript("BEGIN");
    // Signing up again with a known credential replaces its password. The row is updated in place,
    // because replacing it would delete it first and could take along the rows that refer to it
    // with ON DELETE CASCADE. The password was already hashed by openRegisterSession.
    SqliteStatement account(d->db.handle(),
                            "INSERT INTO accounts(login_hash, password) VALUES(?, ?)"
                            " ON CONFLICT(login_hash) DO UPDATE SET password = excluded.password");
    SqliteStatement remove(d->db.handle(), "DELETE FROM register_sessions WHERE session_id = ?");
    if (!account.bind({hash, password}) || !account.exec() || !remove.bind({sessionId}) ||
        !remove.exec() || !d->db.execScript("COMMIT")) {
        // A failed COMMIT ends up here as well. The card is cleared afterwards so that a failed
        // check hands out no account data.
        d->db.execScript("ROLLBACK");
        check.result = result::kMalformedRequest;
        check.existentCard.clear();
        return check;
    }
    // Phone numbers and e-mail addresses as cards name them.
    d->rememberLoginLocked(hash, credential, loginType == 4 ? 1 : 2);
    check.result = result::kOk;
    check.loginHash = hash;
    return check;
}

QByteArray StandinControl::registrationCode(const QString& credential) const {
    Lock lock(d->mutex);
    // One credential may have several open sessions; the one inserted last wins. Only the
    // session's end is tested, so a code past its own validity is still returned.
    SqliteStatement select(d->db.handle(),
                           "SELECT code FROM register_sessions WHERE credential = ?"
                           " AND session_end > ? ORDER BY rowid DESC LIMIT 1");
    select.bind({credential.toLower(), nowMs()});
    return select.next() ? select.blob(0) : QByteArray();
}

void StandinControl::endRegisterSessions(const QString& credential) {
    Lock lock(d->mutex);
    // Ends the sessions without deleting them, so later calls report kRegisterSessionExpired and
    // not kNoRegisterSession. Setting the end to the current time is enough, as the checks count
    // an equal time as past.
    SqliteStatement update(d->db.handle(),
                           "UPDATE register_sessions SET session_end = ? WHERE credential = ?");
    if (update.bind({nowMs(), credential.toLower()})) update.exec();
}

// The stored card is what verifyRegistrationCode returns as existentCard when this login signs up
// again. A second call replaces the first card.
ControlResult StandinControl::setProfileCard(const QString& login, const QByteArray& card) {
    Lock lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement upsert(d->db.handle(),
                           "INSERT INTO profile_cards(login_hash, card) VALUES(?, ?)"
                           " ON CONFLICT(login_hash) DO UPDATE SET card = excluded.card");
    return upsert.bind({hash, card}) && upsert.exec() ? ControlResult::Ok
                                                      : ControlResult::StorageError;
}

// ---- Certificates from requests ---------------------------------------------------------------

void StandinControl::setIssuedCertificatesNotAfter(const QDateTime& notAfter) {
    Lock lock(d->mutex);
    // An invalid QDateTime brings back the default in issueRequestedCertificates, which is 365
    // days from the service time.
    d->issuedNotAfter = notAfter;
}

void StandinControl::setClockOffset(qint64 offsetMs) {
    Lock lock(d->mutex);
    d->clockOffsetMs = offsetMs;
}

qint64 StandinControl::currentMSecsSinceEpoch() const {
    Lock lock(d->mutex);
    // The "Locked" ending marks helpers that are called with d->mutex already held.
    return d->serviceMSecsSinceEpochLocked();
}

quint64 StandinControl::storeCertificateRequests(const QByteArray& loginHash, quint64 deviceHash,
                                                 const QByteArray& loginRequestPem,
                                                 const QByteArray& encryptionRequestPem,
                                                 quint64* requestId) {
    *requestId = 0;
    // Ties a request to the device: its common name must be "1", its serial number must be the
    // device hash in hexadecimal, and its key must be of the expected type. For device hash 255
    // the serial number is "ff".
    const auto fits = [deviceHash](const QByteArray& pem, int keyType) {
        const std::optional<RequestFields> fields = CertificateAuthority::readRequest(pem);
        quint64 device = 0;
        return fields && fields->subjectCommonName == "1" &&
               parseSerialNumber(fields->subjectSerialNumber, &device) && device == deviceHash &&
               fields->keyType == keyType;
    };
    // The login request needs an EC key and the encryption request an RSA key, so swapping the two
    // is refused. This needs no stored state and runs before the lock.
    if (!fits(loginRequestPem, EVP_PKEY_EC) || !fits(encryptionRequestPem, EVP_PKEY_RSA))
        return result::kBadCertificateRequest;
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return result::kNoSuchUser;
    for (;;) {
        quint64 id = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof id) != 1)
            return result::kMalformedRequest;
        // Clearing the top bit keeps the id positive in SQLite's signed integers. Zero is skipped
        // because *requestId is 0 when the call fails.
        id &= 0x7FFFFFFFFFFFFFFFull;
        if (id == 0) continue;
        // An id already in use is ignored by the insert and changes no row, so the loop draws
        // another one.
        SqliteStatement insert(d->db.handle(),
                               "INSERT OR IGNORE INTO certificate_requests(request_id, login_hash,"
                               " device_hash, login_request, encryption_request)"
                               " VALUES(?, ?, ?, ?, ?)");
        if (!insert.bind({asStored(id), loginHash, asStored(deviceHash), loginRequestPem,
                          encryptionRequestPem}) ||
            !insert.exec())
            return result::kMalformedRequest;
        // changes() belongs to the connection and describes its latest write, so it must be read
        // before the lock is released.
        if (d->db.changes() == 1) {
            *requestId = id;
            return result::kOk;
        }
    }
}

StandinControl::IssuedPair StandinControl::issueRequestedCertificates(const QByteArray& loginHash,
                                                                      quint64 deviceHash,
                                                                      quint64 requestId) {
    IssuedPair pair;
    Lock lock(d->mutex);
    // Account and device must match as well as the id; a request id used from another device finds
    // no row and is refused like an unknown one.
    SqliteStatement select(d->db.handle(),
                           "SELECT login_request, encryption_request, login_certificate,"
                           " encryption_certificate FROM certificate_requests"
                           " WHERE request_id = ? AND login_hash = ? AND device_hash = ?");
    select.bind({asStored(requestId), loginHash, asStored(deviceHash)});
    if (!select.next()) {
        pair.result = result::kBadCertificateRequest;
        return pair;
    }
    // A request asked again gets the certificates it got the first time.
    if (!select.blob(2).isEmpty()) {
        // Repeating the call is therefore harmless for the caller: nothing new is issued, even if
        // the expiry setting has changed since. pair.result keeps its starting value, as it does
        // at the end of a first issue.
        pair.loginCertificatePem = select.blob(2);
        pair.encryptionCertificatePem = select.blob(3);
        return pair;
    }
    // Computed once, so both certificates of the pair are asked for with the same end.
    const QDateTime notAfter =
        d->issuedNotAfter.isValid()
            ? d->issuedNotAfter
            : QDateTime::fromMSecsSinceEpoch(d->serviceMSecsSinceEpochLocked(), Qt::UTC)
                  .addDays(365);
    const IssuedCertificate login = d->issueLocked(loginHash, select.blob(0), notAfter,
                                                   Private::CertificateKind::Login);
    const IssuedCertificate encryption = d->issueLocked(loginHash, select.blob(1), notAfter,
                                                        Private::CertificateKind::Encryption);
    if (login.result != ControlResult::Ok || encryption.result != ControlResult::Ok) {
        pair.result = result::kBadCertificateRequest;
        return pair;
    }
    // Storing the pair is what lets a repeated call find it. The certificates are handed out only
    // after this write has succeeded.
    SqliteStatement update(d->db.handle(),
                           "UPDATE certificate_requests SET login_certificate = ?,"
                           " encryption_certificate = ? WHERE request_id = ?");
    if (!update.bind({login.certificatePem, encryption.certificatePem, asStored(requestId)}) ||
        !update.exec()) {
        pair.result = result::kMalformedRequest;
        return pair;
    }
    pair.loginCertificatePem = login.certificatePem;
    pair.encryptionCertificatePem = encryption.certificatePem;
    return pair;
}

QList<CertificateRecord> StandinControl::encryptionCertificates(const QString& login) const {
    Lock lock(d->mutex);
    QList<CertificateRecord> list;
    // serial is the INTEGER PRIMARY KEY, for which rowid is just another name, so the list is
    // ordered by serial number.
    SqliteStatement select(d->db.handle(),
                           "SELECT serial, device_hash, not_after, pem FROM encryption_certificates"
                           " WHERE login_hash = ? ORDER BY rowid");
    select.bind({loginHash(login)});
    while (select.next()) {
        CertificateRecord record;
        record.serial = quint64(select.int64(0));
        record.deviceHash = quint64(select.int64(1));
        // not_after is kept in seconds, unlike the session ends and first_seen, which are in
        // milliseconds.
        record.notAfter = QDateTime::fromSecsSinceEpoch(select.int64(2), Qt::UTC);
        record.certificatePem = select.blob(3);
        list.append(record);
    }
    return list;
}

QByteArray StandinControl::encryptionCertificatePem(const QByteArray& loginHash,
                                                   quint64 deviceHash) const {
    Lock lock(d->mutex);
    // With several certificates for one device, the highest stored serial wins, since rowid and
    // serial are the same column. No certificate gives an empty array; the expiry is not looked
    // at.
    SqliteStatement select(d->db.handle(),
                           "SELECT pem FROM encryption_certificates WHERE login_hash = ?"
                           " AND device_hash = ? ORDER BY rowid DESC LIMIT 1");
    select.bind({loginHash, asStored(deviceHash)});
    return select.next() ? select.blob(0) : QByteArray();
}

// ---- Password -----------------------------------------------------------------------------

quint64 StandinControl::changePassword(const QByteArray& loginHash,
                                       const QByteArray& oldPasswordHash,
                                       const QByteArray& newPasswordHash) {
    // Checked first, so a wrong old password is reported as such even when the new hash has a bad
    // length.
    if (!verifyPassword(loginHash, oldPasswordHash)) return result::kWrongOldPassword;
    if (newPasswordHash.size() != kPasswordHashBytes) return result::kMalformedRequest;
    // Hashed before the lock is taken, so other calls do not wait for it.
    const QByteArray stored = passwordhasher::hash(newPasswordHash);
    if (stored.isEmpty()) return result::kMalformedRequest;
    Lock lock(d->mutex);
    SqliteStatement update(d->db.handle(), "UPDATE accounts SET password = ? WHERE login_hash = ?");
    // An UPDATE that finds no account still executes without error; only the row count shows that
    // nothing was changed.
    return update.bind({stored, loginHash}) && update.exec() && d->db.changes() == 1
               ? result::kOk
               : result::kMalformedRequest;
}

// ---- Devices ------------------------------------------------------------------------------

void StandinControl::noteDeviceLogin(const QByteArray& loginHash, quint64 deviceHash,
                                     const QByteArray& ip, qint8 os) {
    Lock lock(d->mutex);
    // first_seen is written on the first login only. Later logins of the same device replace ip
    // and os and keep that time. A storage failure is not reported to the caller.
    SqliteStatement upsert(d->db.handle(),
                           "INSERT INTO device_details(login_hash, device_hash, first_seen, ip, os)"
                           " VALUES(?, ?, ?, ?, ?) ON CONFLICT(login_hash, device_hash)"
                           " DO UPDATE SET ip = excluded.ip, os = excluded.os");
    if (upsert.bind({loginHash, asStored(deviceHash), nowMs(), ip, int(os)})) upsert.exec();
}

QList<StandinControl::DeviceDetails> StandinControl::activeDevices(
    const QByteArray& loginHash) const {
    Lock lock(d->mutex);
    QList<DeviceDetails> list;
    // The LEFT JOIN keeps devices that have no details row yet; an inner join would drop them from
    // the list.
    SqliteStatement select(d->db.handle(),
                           "SELECT d.rowid, d.device_hash, d.name, x.first_seen, x.ip, x.os"
                           " FROM devices d LEFT JOIN device_details x"
                           " ON x.login_hash = d.login_hash AND x.device_hash = d.device_hash"
                           " WHERE d.login_hash = ? AND d.removed = 0 ORDER BY d.rowid");
    select.bind({loginHash});
    while (select.next()) {
        DeviceDetails device;
        device.serverValue = select.int64(0);
        device.deviceHash = quint64(select.int64(1));
        device.name = select.blob(2);
        const qint64 firstSeen = select.int64(3);
        // Without a details row there is no first login time, and registered stays unset instead
        // of showing 1970.
        if (firstSeen > 0) device.registered = QDateTime::fromMSecsSinceEpoch(firstSeen, Qt::UTC);
        device.ip = select.blob(4);
        device.os = qint8(select.int64(5));
        list.append(device);
    }
    return list;
}

quint64 StandinControl::removeDeviceByHash(const QByteArray& loginHash, quint64 deviceHash) {
    Lock lock(d->mutex);
    // The row is only marked, and activeDevices leaves marked rows out. Testing removed = 0 makes
    // a second removal change nothing and return kUnknownDevice.
    SqliteStatement update(d->db.handle(),
                           "UPDATE devices SET removed = 1 WHERE login_hash = ? AND device_hash = ?"
                           " AND removed = 0");
    if (!update.bind({loginHash, asStored(deviceHash)}) || !update.exec())
        return result::kMalformedRequest;
    return d->db.changes() == 1 ? result::kOk : result::kUnknownDevice;
}

quint64 StandinControl::renameDevice(const QByteArray& loginHash, quint64 deviceHash,
                                     const QByteArray& name) {
    // Counts bytes, not characters: a name of two-byte UTF-8 letters can have 64 of them. An empty
    // name is accepted.
    if (name.size() > kMaxDeviceNameBytes) return result::kMalformedRequest;
    Lock lock(d->mutex);
    SqliteStatement update(d->db.handle(),
                           "UPDATE devices SET name = ? WHERE login_hash = ? AND device_hash = ?"
                           " AND removed = 0");
    if (!update.bind({name, loginHash, asStored(deviceHash)}) || !update.exec())
        return result::kMalformedRequest;
    return d->db.changes() == 1 ? result::kOk : result::kUnknownDevice;
}

// ---- Two-factor ---------------------------------------------------------------------------

int StandinControl::totpCode(const QByteArray& secret, qint64 unixTime) {
    // Uses only its arguments and takes no lock, so setTwoFactorKey can reach it through
    // codeMatches while holding d->mutex. A result of -1 means no code could be computed.
    const std::optional<QByteArray> key = base32Decode(secret);
    if (!key || key->isEmpty()) return -1;
    // Whole slots since the epoch: seconds 30 to 59 all give 1, so the code stays the same
    // throughout a slot.
    const quint64 counter = quint64(unixTime / kTotpStep);
    unsigned char message[8];
    // Writes the counter with its highest byte first, as the HMAC input requires: i = 0 shifts by
    // 56 and i = 7 by 0.
    for (int i = 0; i < 8; ++i) message[i] = (unsigned char)(counter >> (56 - 8 * i));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key->constData(), key->size(), message, sizeof message, digest,
              &length) ||
        length < 20)
        return -1;
    // The low four bits of the last byte give a start from 0 to 15. Four bytes are read from
    // there, up to index 18 at most, which stays inside the 20-byte SHA-1 digest.
    const int offset = digest[length - 1] & 0x0F;
    // Masking the first byte clears the top bit, so the value fits 31 bits and has no sign to
    // misread.
    const quint32 binary = (quint32(digest[offset] & 0x7F) << 24) |
                           (quint32(digest[offset + 1]) << 16) |
                           (quint32(digest[offset + 2]) << 8) | quint32(digest[offset + 3]);
    // Keeps six decimal digits and has to agree with kCodeDigits. 1234004217 gives 4217, which
    // stands for the code "004217"; anyone showing it must pad it with zeros.
    return int(binary % 1000000);
}

ControlResult StandinControl::setTwoFactorSecret(const QString& login, const QByteArray& secret) {
    // An empty secret is let through because it means removal. Unlike setTwoFactorKey, this method
    // asks for no code from the old or the new secret.
    if (!secret.isEmpty() && !usableSecret(secret)) return ControlResult::BadRequest;
    Lock lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement statement(d->db.handle(),
                              secret.isEmpty()
                                  ? "DELETE FROM two_factor WHERE login_hash = ?1"
                                  : "INSERT INTO two_factor(login_hash, secret) VALUES(?1, ?2)"
                                    " ON CONFLICT(login_hash) DO UPDATE SET secret = ?2");
    // The DELETE has one parameter and the INSERT two, so the bound values must follow the same
    // choice as the SQL text. Removing a secret that is not there still gives Ok.
    const bool bound = secret.isEmpty() ? statement.bind({hash}) : statement.bind({hash, secret});
    return bound && statement.exec() ? ControlResult::Ok : ControlResult::StorageError;
}

QByteArray StandinControl::twoFactorSecret(const QString& login) const {
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(), "SELECT secret FROM two_factor WHERE login_hash = ?");
    select.bind({loginHash(login)});
    return select.next() ? select.blob(0) : QByteArray();
}

quint64 StandinControl::setTwoFactorKey(const QByteArray& loginHash, const QByteArray& secret,
                                        const QByteArray& newKeyCode,
                                        const QByteArray& oldKeyCode) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return result::kNoSuchUser;
    // Queried directly: twoFactorSecret takes the same mutex and would deadlock, and it expects a
    // login, not a hash.
    SqliteStatement select(d->db.handle(), "SELECT secret FROM two_factor WHERE login_hash = ?");
    select.bind({loginHash});
    const QByteArray current = select.next() ? select.blob(0) : QByteArray();
    // The secret in force, when there is one, is proven before it is replaced or dropped; with
    // none in force there is nothing to drop.
    if ((!current.isEmpty() || secret.isEmpty()) && !codeMatches(current, oldKeyCode))
        return result::kOldKeyCodeMismatch;
    // A first secret needs only newKeyCode, a removal only oldKeyCode, and a replacement both. The
    // new code shows that the caller can already compute codes from the new secret before it comes
    // into force.
    if (!secret.isEmpty() && (!usableSecret(secret) || !codeMatches(secret, newKeyCode)))
        return result::kNewKeyCodeMismatch;
    SqliteStatement statement(d->db.handle(),
                              secret.isEmpty()
                                  ? "DELETE FROM two_factor WHERE login_hash = ?1"
                                  : "INSERT INTO two_factor(login_hash, secret) VALUES(?1, ?2)"
                                    " ON CONFLICT(login_hash) DO UPDATE SET secret = ?2");
    const bool bound =
        secret.isEmpty() ? statement.bind({loginHash}) : statement.bind({loginHash, secret});
    return bound && statement.exec() ? result::kOk : result::kMalformedRequest;
}

bool StandinControl::twoFactorEnabled(const QByteArray& loginHash) const {
    Lock lock(d->mutex);
    // The row's presence is enough, as both setters delete the row for an empty secret and store
    // only usable ones.
    SqliteStatement select(d->db.handle(), "SELECT 1 FROM two_factor WHERE login_hash = ?");
    select.bind({loginHash});
    return select.next();
}

quint64 StandinControl::checkLoginTwoFactor(const QByteArray& loginHash,
                                            const QByteArray& code) const {
    // The secret is copied out under the lock and the codes are computed after it is released.
    QByteArray secret;
    {
        Lock lock(d->mutex);
        SqliteStatement select(d->db.handle(),
                               "SELECT secret FROM two_factor WHERE login_hash = ?");
        select.bind({loginHash});
        // Accounts without a secret pass whatever code is given.
        if (!select.next()) return result::kOk;
        secret = select.blob(0);
    }
    // A missing code has its own result, so the caller can tell that one must be asked for from
    // the case where a wrong one was sent.
    if (code.isEmpty()) return result::kTwoFactorCodeNeeded;
    return codeMatches(secret, code) ? result::kOk : result::kTwoFactorCodeWrong;
}

// ---- Chat horizons --------------------------------------------------------------------------

bool StandinControl::storeChatHorizons(const QByteArray& loginHash, quint64 deviceHash,
                                       const QList<ChatHorizonRecord>& horizons) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return false;
    // The whole list is stored or none of it. Chats missing from the list keep their old horizons,
    // and if a chat appears twice, the later entry wins. An empty list writes nothing and succeeds
    // if the commit does.
    d->db.execScript("BEGIN");
    for (const ChatHorizonRecord& horizon : horizons) {
        SqliteStatement upsert(d->db.handle(),
                               "INSERT INTO chat_horizons(login_hash, device_hash, chat_id,"
                               " first_message_id, first_service_message_id)"
                               " VALUES(?, ?, ?, ?, ?) ON CONFLICT(login_hash, device_hash,"
                               " chat_id) DO UPDATE SET first_message_id = excluded.first_message_id,"
                               " first_service_message_id = excluded.first_service_message_id");
        if (!upsert.bind({loginHash, asStored(deviceHash), horizon.chatId,
                          horizon.firstMessageId, horizon.firstServiceMessageId}) ||
            !upsert.exec()) {
            d->db.execScript("ROLLBACK");
            return false;
        }
    }
    return d->db.execScript("COMMIT");
}

QList<StandinControl::ChatHorizonRecord> StandinControl::chatHorizons(const QString& login,
                                                                      quint64 deviceHash) const {
    Lock lock(d->mutex);
    QList<ChatHorizonRecord> list;
    // Sorted by chat id, not by the order in which the horizons were stored. An unknown login or
    // device gives an empty list.
    SqliteStatement select(d->db.handle(),
                           "SELECT chat_id, first_message_id, first_service_message_id"
                           " FROM chat_horizons WHERE login_hash = ? AND device_hash = ?"
                           " ORDER BY chat_id");
    select.bind({loginHash(login), asStored(deviceHash)});
    while (select.next()) {
        ChatHorizonRecord horizon;
        horizon.chatId = select.int64(0);
        horizon.firstMessageId = select.int64(1);
        // The column may be NULL, so an empty string here means that no service message id is
        // stored.
        horizon.firstServiceMessageId = QString::fromUtf8(select.blob(2));
        list.append(horizon);
    }
    return list;
}

}  // namespace standin
}  // namespace nuvaro
