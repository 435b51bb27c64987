/*
 * Keeps accounts, devices, certificates and the authority's keys in SQLite, and decides whether
 * password and certificate logins match them. Construction opens the database, applies the
 * schemas, then loads or makes the authority; a failure leaves an object whose isValid is false.
 * Public methods that touch the database take d->mutex and use helpers of Private, which expect it
 * to be held already. The mutex is not recursive, so code holding it must call d->accountExists
 * and not the public accountExists. Slow password hashing and certificate checks at login are kept
 * outside the lock.
 */
#include "standincontrol.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <mutex>

#include "certificateauthority.h"
#include "frontendcodes.h"
#include "passwordhasher.h"
#include "sqlitedatabase.h"
#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

Q_LOGGING_CATEGORY(lcControl, "standin.control")

namespace {

// IF NOT EXISTS lets this run on every start over a database that already has its tables. Deleting
// an account row takes its devices and certificates with it through the cascades.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS authority(name TEXT PRIMARY KEY, pem BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS accounts(login_hash BLOB PRIMARY KEY,"
    "  password BLOB NOT NULL, tester INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS devices(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, name BLOB, removed INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY(login_hash, device_hash));"
    "CREATE TABLE IF NOT EXISTS certificates(serial INTEGER PRIMARY KEY,"
    "  login_hash BLOB NOT NULL REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, not_after INTEGER NOT NULL,"
    "  revoked INTEGER NOT NULL DEFAULT 0, pem BLOB NOT NULL);";

// The order is shared with authorityField, and the first six names must stay the ones that stores
// without an intermediate hold, because loadOrCreateAuthority counts on kRootFields.
const char* const kAuthorityNames[] = {"root_certificate",    "root_key",
                                       "server_certificate",  "server_key",
                                       "content_certificate", "content_key",
                                       "intermediate_certificate", "intermediate_key"};
constexpr int kAuthorityFields = 8;
// Authorities stored before the intermediate have the first six.
constexpr int kRootFields = 6;

// Gives a pointer into m, so the same loop can fill or read the material. The index must be 0 to 7
// and follows kAuthorityNames: 6 is the intermediate certificate in both.
QByteArray* authorityField(AuthorityMaterial& m, int index) {
    QByteArray* fields[] = {&m.rootCertificatePem,         &m.rootKeyPem,
                            &m.serverCertificatePem,       &m.serverKeyPem,
                            &m.contentCertificatePem,      &m.contentKeyPem,
                            &m.intermediateCertificatePem, &m.intermediateKeyPem};
    return fields[index];
}

// A device identifier as certificates carry it: 1 to 16 hexadecimal digits.
bool parseDeviceHash(const QByteArray& text, quint64* value) {
    // Sixteen hexadecimal digits fill 64 bits exactly, so a longer text could not fit the value.
    if (text.isEmpty() || text.size() > 16) return false;
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    // The number conversion by itself can take a leading plus sign, so signs and spaces are
    // refused separately: "1f" gives 31, "+1f" is refused.
    return ok && !text.startsWith('+') && !text.startsWith('-') && !text.contains(' ');
}

// SQLite integers are signed 64-bit, so a value with its top bit set is stored as a negative
// number with the same bits. 0xFFFFFFFFFFFFFFFF is stored as -1, and the quint64 cast on reading
// restores it. Queries must pass their values through here too, or such rows would not match.
qint64 asStored(quint64 value) {
    return qint64(value);
}

}  // namespace

// Runs once from the constructor, before other threads can know the object, and so takes no lock.
// The root certificate is exported last because it comes from the authority loaded just before. An
// empty dataDir skips both file steps and leaves dbPath empty, which opens an in-memory database.
bool StandinControl::Private::setUp(const QString& dataDir) {
    QString dbPath;
    if (!dataDir.isEmpty()) {
        if (!QDir().mkpath(dataDir)) {
            error = QStringLiteral("cannot create ") + dataDir;
            return false;
        }
        dbPath = QDir(dataDir).filePath(QStringLiteral("standin.sqlite"));
        // The database holds the authority's private keys: readable by the owner only.
        QFile file(dbPath);
        // The file is made before SQLite opens it, so the permissions are already narrowed when
        // keys are written. It is opened for writing only when missing, because WriteOnly would
        // truncate an existing database.
        if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!db.open(dbPath) || !db.execScript(kSchema) || !db.execScript(kMessagingSchema) ||
        !db.execScript(kAccountsSchema) || !db.execScript(kLoginsSchema)) {
        error = QStringLiteral("database: ") + db.lastError();
        return false;
    }
    if (!loadOrCreateAuthority()) return false;
    if (!dataDir.isEmpty()) {
        const QString rootPath = QDir(dataDir).filePath(QStringLiteral("root-ca.pem"));
        // Left alone when it holds the certificate already: builds that trust the file take a
        // newer one for a change and configure themselves again.
        QFile current(rootPath);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == authority.rootCertificatePem)
            return true;
        current.close();
        // QSaveFile writes to a temporary file and replaces the target at commit, so a failed
        // write leaves the earlier root-ca.pem whole.
        QSaveFile root(rootPath);
        if (!root.open(QIODevice::WriteOnly) || root.write(authority.rootCertificatePem) < 0 ||
            !root.commit()) {
            error = QStringLiteral("cannot write root-ca.pem");
            return false;
        }
    }
    return true;
}

// The number of names found picks the path. All eight are used as stored; the six of a store
// without an intermediate keep their root and gain an intermediate; otherwise, as with none on a
// first start, a whole new authority is made. Only the last two paths go on to write the table.
bool StandinControl::Private::loadOrCreateAuthority() {
    AuthorityMaterial stored;
    int found = 0;
    for (int i = 0; i < kAuthorityFields; ++i) {
        SqliteStatement select(db.handle(), "SELECT pem FROM authority WHERE name = ?");
        select.bind({QString::fromLatin1(kAuthorityNames[i])});
        if (select.next()) {
            *authorityField(stored, i) = select.blob(0);
            ++found;
        }
    }
    if (found == kAuthorityFields) {
        authority = stored;
        return true;
    }
    // The count alone does not tell which six were found, so the root key is checked too: the
    // intermediate cannot be signed without it.
    if (found == kRootFields && !stored.rootKeyPem.isEmpty()) {
        // The root stays, so certificates it issued still chain; new ones come from the
        // intermediate.
        if (!CertificateAuthority::addIntermediate(&stored)) {
            error = QStringLiteral("intermediate certificate could not be made");
            return false;
        }
        authority = stored;
    } else {
        std::optional<AuthorityMaterial> made = CertificateAuthority::create(&error);
        if (!made) return false;
        authority = *made;
    }
    // The eight rows are written in one transaction, so that a failure halfway does not leave a
    // mixture of old and new fields for the next start to count.
    db.execScript("BEGIN");
    for (int i = 0; i < kAuthorityFields; ++i) {
        // When an intermediate was added, the first six names already have rows, and a plain
        // INSERT would fail on the primary key.
        SqliteStatement insert(db.handle(),
                               "INSERT OR REPLACE INTO authority(name, pem) VALUES(?, ?)");
        if (!insert.bind(
                {QString::fromLatin1(kAuthorityNames[i]), *authorityField(authority, i)}) ||
            !insert.exec()) {
            db.execScript("ROLLBACK");
            error = QStringLiteral("database: ") + db.lastError();
            return false;
        }
    }
    return db.execScript("COMMIT");
}

// Takes no lock itself; callers hold the mutex, which also keeps the answer true until they act on
// it.
bool StandinControl::Private::accountExists(const QByteArray& loginHash) const {
    SqliteStatement select(db.handle(), "SELECT 1 FROM accounts WHERE login_hash = ?");
    select.bind({loginHash});
    return select.next();
}

StandinControl::StandinControl() : StandinControl(QString()) {}

// A failed setup does not throw. The object exists with its error text kept, and the owner has to
// ask isValid before using it.
StandinControl::StandinControl(const QString& dataDir) : d(new Private) {
    d->valid = d->setUp(dataDir);
    if (!d->valid) qCWarning(lcControl) << "stand-in state not usable:" << d->error;
}

StandinControl::~StandinControl() = default;

bool StandinControl::isValid() const {
    return d->valid;
}
QString StandinControl::errorString() const {
    return d->error;
}

// The result is the key of an account in every table here, so this form must not change for stored
// data. Text from the first NUL on is dropped and case is ignored: "User" and "user" give the same
// 32 bytes.
QByteArray StandinControl::loginHash(const QString& login) {
    QString text = login;
    const int zero = text.indexOf(QChar(0));
    if (zero >= 0) text.truncate(zero);
    return QCryptographicHash::hash(text.toLower().toUtf8(), QCryptographicHash::Sha256);
}

QByteArray StandinControl::passwordHash(const QString& password) {
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

QByteArray StandinControl::rootCertificatePem() const {
    return d->authority.rootCertificatePem;
}

QByteArray StandinControl::intermediateCertificatePem() const {
    return d->authority.intermediateCertificatePem;
}

// The server's own certificate comes first, as TLS expects of a chain. The intermediate is left
// out because it issues device certificates, not this one.
QByteArray StandinControl::serverCertificateChainPem() const {
    return d->authority.serverCertificatePem + d->authority.rootCertificatePem;
}

QByteArray StandinControl::serverPrivateKeyPem() const {
    return d->authority.serverKeyPem;
}
QByteArray StandinControl::contentCertificatePem() const {
    return d->authority.contentCertificatePem;
}
QByteArray StandinControl::contentPrivateKeyPem() const {
    return d->authority.contentKeyPem;
}

// The password is hashed twice: SHA-256 gives the form a client sends, and passwordhasher turns
// that into the stored form. verifyPassword relies on this, as it receives only the first hash.
// The slow step comes before the lock so that other threads are not held up.
ControlResult StandinControl::createAccount(const QString& login, const QString& password) {
    const QByteArray stored = passwordhasher::hash(passwordHash(password));
    if (stored.isEmpty()) return ControlResult::StorageError;
    std::lock_guard<std::mutex> lock(d->mutex);
    const QByteArray hash = loginHash(login);
    // Looked up first so that a duplicate gives AccountExists; the primary key alone would make
    // the insert fail as a StorageError. The lock covers both steps, so two threads cannot create
    // the same login between them.
    if (d->accountExists(hash)) return ControlResult::AccountExists;
    SqliteStatement insert(d->db.handle(),
                           "INSERT INTO accounts(login_hash, password) VALUES(?, ?)");
    if (!insert.bind({hash, stored}) || !insert.exec()) return ControlResult::StorageError;
    d->rememberLoginLocked(hash, login);
    return ControlResult::Ok;
}

// Differs from createAccount in taking the SHA-256 as it arrived, so that step is not repeated
// here; doing it again would store a hash that no login could match.
ControlResult StandinControl::createAccountWithPasswordHash(const QString& login,
                                                           const QByteArray& passwordHash) {
    const QByteArray name = login.toUtf8();
    // The limit counts UTF-8 bytes, not characters, so a letter outside ASCII uses two or more of
    // them. The 32 bytes are the length of a SHA-256.
    if (name.isEmpty() || name.size() > kMaxLoginBytes || passwordHash.size() != 32)
        return ControlResult::BadRequest;
    const QByteArray stored = passwordhasher::hash(passwordHash);
    if (stored.isEmpty()) return ControlResult::StorageError;
    std::lock_guard<std::mutex> lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (d->accountExists(hash)) return ControlResult::AccountExists;
    SqliteStatement insert(d->db.handle(),
                           "INSERT INTO accounts(login_hash, password) VALUES(?, ?)");
    if (!insert.bind({hash, stored}) || !insert.exec()) return ControlResult::StorageError;
    d->rememberLoginLocked(hash, login);
    return ControlResult::Ok;
}

ControlResult StandinControl::setPassword(const QString& login, const QString& password) {
    const QByteArray stored = passwordhasher::hash(passwordHash(password));
    if (stored.isEmpty()) return ControlResult::StorageError;
    std::lock_guard<std::mutex> lock(d->mutex);
    const QByteArray hash = loginHash(login);
    // An UPDATE that matches no row still succeeds in SQLite, so without this check an unknown
    // login would be answered with Ok.
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement update(d->db.handle(), "UPDATE accounts SET password = ? WHERE login_hash = ?");
    return update.bind({stored, hash}) && update.exec() ? ControlResult::Ok
                                                        : ControlResult::StorageError;
}

ControlResult StandinControl::setTester(const QString& login, bool tester) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement update(d->db.handle(), "UPDATE accounts SET tester = ? WHERE login_hash = ?");
    return update.bind({tester ? 1 : 0, hash}) && update.exec() ? ControlResult::Ok
                                                                : ControlResult::StorageError;
}

// Locks through the public accountExists, so it must not be called with the mutex held.
bool StandinControl::hasAccount(const QString& login) const {
    return accountExists(loginHash(login));
}

// The Login kind makes issueLocked record the device as well as the certificate. The lock is held
// for the whole issue, signing included.
IssuedCertificate StandinControl::issueDeviceCertificate(const QString& login,
                                                         const QByteArray& requestPem,
                                                         const QDateTime& notAfter) {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->issueLocked(loginHash(login), requestPem, notAfter, Private::CertificateKind::Login);
}

// Draws random serials until one is free in both certificate tables. 0 is never a serial: it is
// the answer when the random generator fails. The caller keeps the mutex until the certificate is
// stored, or another issue could find the same serial free.
quint64 StandinControl::Private::freshSerial() {
    for (;;) {
        quint64 serial = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return 0;
        // Clearing the top bit keeps the serial within SQLite's positive integers, so it reads the
        // same in the database and in the certificate.
        serial &= 0x7FFFFFFFFFFFFFFFull;
        if (serial == 0) continue;
        // Both halves use the numbered parameter ?1, so one bound value serves the whole query.
        SqliteStatement taken(db.handle(),
                              "SELECT 1 FROM certificates WHERE serial = ?1 UNION ALL"
                              " SELECT 1 FROM encryption_certificates WHERE serial = ?1");
        taken.bind({asStored(serial)});
        if (!taken.next()) return serial;
    }
}

// Works in two stages: account, expiry, serial and request are checked first, with nothing
// written, then the rows go in as one transaction. The caller holds the mutex. The kind chooses
// the table, and whether the device row is touched.
IssuedCertificate StandinControl::Private::issueLocked(const QByteArray& hash,
                                                       const QByteArray& requestPem,
                                                       const QDateTime& notAfter,
                                                       CertificateKind kind) {
    IssuedCertificate issued;
    if (!accountExists(hash)) {
        issued.result = ControlResult::NoSuchAccount;
        return issued;
    }
    if (!notAfter.isValid()) {
        issued.result = ControlResult::BadRequest;
        return issued;
    }
    const quint64 serial = freshSerial();
    if (serial == 0) {
        issued.result = ControlResult::StorageError;
        return issued;
    }
    // The subject name is the login hash in lower-case hex, 64 characters for 32 bytes;
    // checkCertificateLogin compares against the same form. The service clock is passed in whole
    // seconds, so 1500 ms becomes 1.
    const std::optional<IssuedFromRequest> made =
        CertificateAuthority::issueFromRequest(authority, requestPem, hash.toHex(), serial,
                                               serviceMSecsSinceEpochLocked() / 1000, notAfter);
    quint64 deviceHash = 0;
    // A refused request and a device identifier that does not parse are both the requester's
    // error. The identifier is known only after signing, so a certificate may have been made by
    // now, but it is dropped without being stored.
    if (!made || !parseDeviceHash(made->subjectSerialNumber, &deviceHash)) {
        issued.result = ControlResult::BadRequest;
        return issued;
    }
    // Device and certificate are stored together or not at all, so a failed certificate insert
    // does not leave a new or revived device behind.
    db.execScript("BEGIN");
    bool stored = false;
    if (kind == CertificateKind::Login) {
        // A device that asks again keeps its row, takes the new name and stops being removed. So
        // issuing a login certificate is also what brings a removed device back.
        SqliteStatement device(db.handle(),
                               "INSERT INTO devices(login_hash, device_hash, name) VALUES(?, ?, ?)"
                               " ON CONFLICT(login_hash, device_hash)"
                               " DO UPDATE SET name = excluded.name, removed = 0");
        SqliteStatement certificate(db.handle(),
                                    "INSERT INTO certificates(serial, login_hash, device_hash,"
                                    " not_after, pem) VALUES(?, ?, ?, ?, ?)");
        stored = device.bind({hash, asStored(deviceHash), made->description}) && device.exec() &&
                 certificate.bind({asStored(serial), hash, asStored(deviceHash),
                                   notAfter.toSecsSinceEpoch(), made->certificatePem}) &&
                 certificate.exec();
    } else {
        // The encryption kind leaves the devices table alone: it neither adds a device, renames it
        // nor revives a removed one.
        SqliteStatement certificate(db.handle(),
                                    "INSERT INTO encryption_certificates(serial, login_hash,"
                                    " device_hash, not_after, pem) VALUES(?, ?, ?, ?, ?)");
        stored = certificate.bind({asStored(serial), hash, asStored(deviceHash),
                                   notAfter.toSecsSinceEpoch(), made->certificatePem}) &&
                 certificate.exec();
    }
    // One rollback serves a failed insert and a failed commit, so the connection is not left
    // inside a transaction that would break the next BEGIN.
    if (!stored || !db.execScript("COMMIT")) {
        db.execScript("ROLLBACK");
        issued.result = ControlResult::StorageError;
        return issued;
    }
    issued.result = ControlResult::Ok;
    issued.serial = serial;
    issued.deviceHash = deviceHash;
    issued.certificatePem = made->certificatePem;
    return issued;
}

ControlResult StandinControl::revokeCertificate(quint64 serial) {
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement update(d->db.handle(), "UPDATE certificates SET revoked = 1 WHERE serial = ?");
    if (!update.bind({asStored(serial)}) || !update.exec()) return ControlResult::StorageError;
    // SQLite counts matched rows even when the value stays the same, so revoking a certificate
    // twice gives Ok both times; 0 means no row has the serial. The count must be read before
    // another statement changes rows.
    return d->db.changes() ? ControlResult::Ok : ControlResult::NoSuchCertificate;
}

// Only the flag is set. The row has to stay for checkCertificateLogin to answer kDeviceDeleted,
// and the device's certificates are left as they are.
ControlResult StandinControl::removeDevice(const QString& login, quint64 deviceHash) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement update(
        d->db.handle(), "UPDATE devices SET removed = 1 WHERE login_hash = ? AND device_hash = ?");
    if (!update.bind({hash, asStored(deviceHash)}) || !update.exec())
        return ControlResult::StorageError;
    return d->db.changes() ? ControlResult::Ok : ControlResult::NoSuchDevice;
}

QList<DeviceRecord> StandinControl::devices(const QString& login) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<DeviceRecord> list;
    // Row ids of this table grow as devices are first added, and the upsert in issueLocked keeps a
    // row's id, so a device that was renamed or came back keeps its place.
    SqliteStatement select(d->db.handle(),
                           "SELECT device_hash, name, removed FROM devices WHERE login_hash = ?"
                           " ORDER BY rowid");
    select.bind({loginHash(login)});
    while (select.next()) {
        DeviceRecord record;
        record.deviceHash = quint64(select.int64(0));
        record.name = select.blob(1);
        record.removed = select.int64(2) != 0;
        list.append(record);
    }
    return list;
}

// Lists login certificates only, revoked and expired ones included; callers have to look at the
// flags themselves.
QList<CertificateRecord> StandinControl::certificates(const QString& login) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<CertificateRecord> list;
    SqliteStatement select(d->db.handle(),
                           "SELECT serial, device_hash, not_after, revoked, pem FROM certificates"
                           " WHERE login_hash = ? ORDER BY rowid");
    select.bind({loginHash(login)});
    while (select.next()) {
        CertificateRecord record;
        record.serial = quint64(select.int64(0));
        record.deviceHash = quint64(select.int64(1));
        // Stored as whole seconds, so a notAfter given with milliseconds comes back without them.
        record.notAfter = QDateTime::fromSecsSinceEpoch(select.int64(2), Qt::UTC);
        record.revoked = select.int64(3) != 0;
        record.certificatePem = select.blob(4);
        list.append(record);
    }
    return list;
}

QByteArray StandinControl::certificatePem(quint64 serial) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement select(d->db.handle(), "SELECT pem FROM certificates WHERE serial = ?");
    select.bind({asStored(serial)});
    return select.next() ? select.blob(0) : QByteArray();
}

bool StandinControl::accountExists(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->accountExists(loginHash);
}

// An unknown account counts as no tester.
bool StandinControl::isTester(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement select(d->db.handle(), "SELECT tester FROM accounts WHERE login_hash = ?");
    select.bind({loginHash});
    return select.next() && select.int64(0) != 0;
}

bool StandinControl::verifyPassword(const QByteArray& loginHash,
                                    const QByteArray& receivedPasswordHash) const {
    QByteArray stored;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        SqliteStatement select(d->db.handle(),
                               "SELECT password FROM accounts WHERE login_hash = ?");
        select.bind({loginHash});
        if (!select.next()) return false;
        // blob copies the bytes out of SQLite's row, so the value outlives the statement and the
        // lock that end with this block.
        stored = select.blob(0);
    }
    // The slow hash runs outside the lock.
    return passwordhasher::verify(stored, receivedPasswordHash);
}

int StandinControl::activeDeviceCount(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT count(*) FROM devices WHERE login_hash = ? AND removed = 0");
    select.bind({loginHash});
    return select.next() ? int(select.int64(0)) : 0;
}

// Runs in three steps: read the certificate row under the lock, check the certificate and
// signature without it, then lock again for the device. The order decides which code a failing
// login gets, and a code that speaks of the device is given only after the signature has verified.
CertificateLoginCheck StandinControl::checkCertificateLogin(const QByteArray& loginHash,
                                                            quint64 certificateSerial,
                                                            quint64 deviceHash,
                                                            const QByteArray& nonce,
                                                            const QByteArray& signature) const {
    CertificateLoginCheck check;
    QByteArray pem;
    qint64 notAfter = 0;
    bool revoked = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->accountExists(loginHash)) {
            check.result = result::kNoSuchUser;
            return check;
        }
        // Serial and account must match together, so a serial that belongs to another account is
        // answered just like one that does not exist.
        SqliteStatement select(d->db.handle(),
                               "SELECT pem, not_after, revoked FROM certificates"
                               " WHERE serial = ? AND login_hash = ?");
        select.bind({asStored(certificateSerial), loginHash});
        if (!select.next()) {
            check.result = result::kCertificateNotFound;
            return check;
        }
        pem = select.blob(0);
        notAfter = select.int64(1);
        revoked = select.int64(2) != 0;
    }
    // The certificate must be the account's and name the device the login claims.
    const std::optional<CertificateFields> fields = CertificateAuthority::readFields(pem);
    quint64 subjectDevice = 0;
    // The PEM is parsed again, so serial, owner and device are taken from the certificate itself
    // and not from the row's columns alone. A mismatch in any of them gives the same code as an
    // unknown serial.
    if (!fields || fields->serial != certificateSerial ||
        fields->subjectCommonName != loginHash.toHex() ||
        !parseDeviceHash(fields->subjectSerialNumber, &subjectDevice) ||
        subjectDevice != deviceHash) {
        check.result = result::kCertificateNotFound;
        return check;
    }
    // Possession of the key is proven before anything about the device is told.
    if (nonce.isEmpty() || !CertificateAuthority::verifySignature(pem, nonce, signature)) {
        // An empty nonce ends here as well, because a signature over nothing would not be tied to
        // a session.
        check.result = result::kBadSignature;
        return check;
    }
    // The device row is read only now, so a removal made while the signature was being checked
    // still counts.
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement device(d->db.handle(),
                           "SELECT name, removed FROM devices WHERE login_hash = ?"
                           " AND device_hash = ?");
    device.bind({loginHash, asStored(deviceHash)});
    if (!device.next()) {
        check.result = result::kCertificateNotFound;
        return check;
    }
    // Tested before revocation and expiry, so a removed device is told it was deleted even when
    // its certificate is also revoked or out of date.
    if (device.int64(1) != 0) {
        check.result = result::kDeviceDeleted;
        return check;
    }
    // The end second itself is already too late: with notAfter 100, a clock of 99999 ms gives 99
    // and passes, while 100000 ms gives 100 and is refused. The service clock is used, so
    // setClockOffset moves this limit too.
    if (revoked || notAfter <= d->serviceMSecsSinceEpochLocked() / 1000) {
        check.result = result::kCertificateNotFound;
        return check;
    }
    // Device hash and name are filled in only for an accepted login; the earlier returns leave
    // them at 0 and empty.
    check.result = result::kOk;
    check.deviceHash = deviceHash;
    check.deviceName = device.blob(0);
    return check;
}

}  // namespace standin
}  // namespace nuvaro
