/*
 * Packs the contacts of one database into a backup file, restores it and checks the bytes in the
 * file as well as the rows that come out. Each test builds its own BackupFixture, which holds a
 * database together with a packer and a restorer; tests that move data between accounts use a
 * second one and carry the bytes over with writeFile. Restoring matches contacts by registered
 * credential, so the contents of the target database decide whether a record is added, merged or
 * skipped. Truncated and oversized input is covered too, with attention to what stays usable after
 * a failure.
 */
#include <QtTest>

#include "backuptestsupport.h"
#include "core/storages/local_account_storage.h"
#include "core/storages/local_settings_storage.h"
#include "storagetestsupport.h"

using namespace backuptest;
using encryptedstoragetest::column;
using encryptedstoragetest::scalar;

namespace {

const QString kBackup = QStringLiteral("/.backup_01_02_24_10_20_30");

// Gives four bytes, big-endian, as QDataStream writes them by default: 5 becomes 00000005. It
// builds the length that precedes a record.
QByteArray int32(qint32 value) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

}  // namespace

class TestContactsBackup : public QObject {
    Q_OBJECT
private slots:
    void emptyContactsGiveSixZeroBytes();
    void recordLayout();
    void roundTripIntoAnotherDatabase();
    void restoringTwiceCopiesOnlyUnregistered();
    void matchedHiddenContactBecomesVisible_data();
    void matchedHiddenContactBecomesVisible();
    void fileCutInsideFifthRecord();
    void unreadableFiles();
    void incompleteBackupsAreReported();
};

void TestContactsBackup::emptyContactsGiveSixZeroBytes() {
    BackupFixture f;
    QVERIFY(f.ready);
    QSignalSpy progress(f.packer.get(), &StoragePacker::progressChanged);
    bool packed = false;
    // With no contacts the file is just its six-byte header, which reads 000000010001 for the
    // single contact in recordLayout. The result is also a valid backup: restoring it below
    // succeeds and adds nothing.
    QCOMPARE(f.pack(kBackup, &packed), QByteArray(6, '\0'));
    QVERIFY(packed);
    QCOMPARE(progress.count(), 0);

    QVERIFY(f.restore(kBackup));
    QCOMPARE(contactsCount(f.db()), 0);
}

// A contact with two credentials and one certificate, field by field.
void TestContactsBackup::recordLayout() {
    BackupFixture f;
    QVERIFY(f.ready);
    ContactRow row;
    row.name = QStringLiteral("Zoë");
    row.company = QVariant();
    row.photo = QByteArray("\x01\x02", 2);
    row.photoBig = QVariant();
    // Has a bit set far above the lower 32, so the record must carry the flags in full 64-bit
    // width.
    row.flags = 0x4000000000000021LL;
    row.blocked = true;
    row.invited = true;
    row.lastRegisteredQuery = qint64(1234567);
    row.credentials = {{QStringLiteral("zoe"), true}, {QStringLiteral("+1555"), false}};
    row.certificateSerials = {77};
    const qint64 id = addContact(f.db(), row);
    QVERIFY(id > 0);

    bool packed = false;
    const QByteArray backup = f.pack(kBackup, &packed);
    QVERIFY(packed);

    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        // Fixes the serialization format, so the expected bytes do not change with the default of
        // the Qt version in use. Field order and widths below must match the packer exactly,
        // because a reader has no field names to go by.
        out.setVersion(16);
        // Company and big photo are NULL in the row and are expected as null values. QDataStream
        // writes these with the length FFFFFFFF, which keeps them distinct from empty ones.
        out << id << QStringLiteral("Zoë") << QString() << QByteArray("\x01\x02", 2) << QByteArray()
            << qint64(1234567) << true << false << true << qint64(0x4000000000000021LL) << false;
        // The number of credentials takes a single byte, which limits a record to 255 of them;
        // incompleteBackupsAreReported goes past that limit.
        out << qint8(2);
        out << credentialHash(QStringLiteral("zoe")) << qint8(1) << QStringLiteral("zoe") << true;
        out << credentialHash(QStringLiteral("+1555")) << qint8(1) << QStringLiteral("+1555")
            << false;
        out << qint8(1) << certificateBytes(77) << true << qint64(77);
    }
    // The header, the length of the record and the record itself. The length counts the body
    // without its own four bytes, so a reader can find where the next record starts.
    const QByteArray expected = QByteArray::fromHex("000000010001") + int32(body.size()) + body;
    QCOMPARE(backup.toHex(), expected.toHex());
}

void TestContactsBackup::roundTripIntoAnotherDatabase() {
    BackupFixture source;
    QVERIFY(source.ready);
    // Name, company and photos stay unset, to check that NULL comes back as NULL and not as an
    // empty string.
    ContactRow nulls;
    nulls.credentials = {{QStringLiteral("nulls"), true}};
    nulls.flags = 3;
    nulls.favorites = true;
    nulls.found = true;
    QVERIFY(addContact(source.db(), registeredContact(1)) > 0);
    QVERIFY(addContact(source.db(), nulls) > 0);
    ContactRow two = registeredContact(2);
    two.certificateSerials = {5, 6};
    QVERIFY(addContact(source.db(), two) > 0);
    const QByteArray backup = source.pack(kBackup);

    BackupFixture target;
    QVERIFY(target.ready);
    // Occupies id 1 in the target. The restored contacts therefore get 2, 3 and 4, which differ
    // from their ids in the source, and their credentials and certificates have to follow the new
    // ids.
    QVERIFY(addContact(target.db(), registeredContact(9)) > 0);
    QVERIFY(target.writeFile(kBackup, backup));
    QSignalSpy progress(target.restorer.get(), &StorageRestorer::progressChanged);
    QVERIFY(target.restore(kBackup));

    // One signal per restored contact, the last of them at 100 percent.
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.last().at(0).value<qint8>(), qint8(100));
    const QSqlDatabase db = target.db();
    QCOMPARE(contactsCount(db), 4);
    // NULL is turned into a visible mark because || would make the whole row NULL, and hex() of
    // NULL looks like an empty photo. In the second expected row, 0101 is blocked, favorites,
    // invited and found in that order: favorites and found were set.
    const QString contactsSql = QStringLiteral(
        "SELECT ifnull(name, '<null>') || '|' || ifnull(company, '<null>') || '|' || "
        "CASE WHEN photo IS NULL THEN '<null>' ELSE hex(photo) END || '|' || CASE WHEN "
        "photo_big IS NULL THEN '<null>' ELSE hex(photo_big) END || '|' || "
        "lastRegisteredQuery || '|' || blocked || favorites || invited || found || '|' || "
        "hiddenInContactList || '|' || authorized FROM Contacts WHERE id > 1 ORDER BY id");
    QCOMPARE(column(db, contactsSql),
             QStringList({"User 1|Company 1|626262626262626262|<null>|1600000000001|0000|0|1",
                          "<null>|<null>|<null>|<null>|0|0101|3|1",
                          "User 2|Company 2|63636363636363636363|<null>|1600000000002|0000|0|1"}));
    QCOMPARE(column(db, QStringLiteral("SELECT contactId || ':' || original || ':' || type || "
                                       "registered FROM ContactCredentials WHERE contactId > 1 "
                                       "ORDER BY contactId")),
             QStringList({"2:user1@example.org:11", "3:nulls:11", "4:user2@example.org:11"}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT hash FROM ContactCredentials WHERE contactId = 3"))
                 .toByteArray(),
             credentialHash(QStringLiteral("nulls")));
    // Sorted by serial number, so the two certificates of contact 4 come before the one of contact
    // 2.
    QCOMPARE(column(db, QStringLiteral("SELECT contactId || ':' || serialNumber || ':' || "
                                       "confirmed FROM ContactCertificates WHERE contactId > 1 "
                                       "ORDER BY serialNumber")),
             QStringList({"4:5:1", "4:6:1", "2:1001:1"}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT cert FROM ContactCertificates WHERE serialNumber "
                                       "= 1001"))
                 .toByteArray(),
             certificateBytes(1001));
}

void TestContactsBackup::restoringTwiceCopiesOnlyUnregistered() {
    BackupFixture f;
    QVERIFY(f.ready);
    QVERIFY(addContact(f.db(), registeredContact(1)) > 0);
    QVERIFY(addContact(f.db(), registeredContact(2)) > 0);
    // Its one credential is not registered, so a restore has nothing to match it by and adds the
    // contact again.
    ContactRow unregistered;
    unregistered.name = QStringLiteral("Someone");
    unregistered.credentials = {{QStringLiteral("someone"), false}};
    unregistered.certificateSerials = {42};
    QVERIFY(addContact(f.db(), unregistered) > 0);
    QVERIFY(!f.pack(kBackup).isEmpty());

    QVERIFY(f.restore(kBackup));
    // The second run reads the same three records. Users 1 and 2 are matched again, while
    // "Someone" gains one more copy: one original and two restores make three.
    QVERIFY(f.restore(kBackup));
    const QSqlDatabase db = f.db();
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM Contacts ORDER BY id")),
             QStringList({"User 1", "User 2", "Someone", "Someone", "Someone"}));
    // The copies get none of the credentials and certificates: those are stored already.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(), 3);
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM ContactCertificates")).toInt(), 3);
}

// The expected text is name, company and flags. Bit 0 of the flags marks a hidden contact in these
// rows: 7 and 1 are hidden, 2, 4 and 0 are shown. The backup is taken over when the local contact
// is hidden, the backed-up one is shown and it is not the account's own.
void TestContactsBackup::matchedHiddenContactBecomesVisible_data() {
    QTest::addColumn<qint64>("existingFlags");
    QTest::addColumn<qint64>("backupFlags");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("own");
    // The flags end as 0: neither the local 7 with bit 0 cleared, which would be 6, nor the 4 from
    // the backup.
    QTest::newRow("hidden, backup shown")
        << qint64(7) << qint64(4) << QStringLiteral("User 1|Company 1|0") << false;
    QTest::newRow("hidden, backup hidden")
        << qint64(7) << qint64(1) << QStringLiteral("Local|<null>|7") << false;
    QTest::newRow("shown") << qint64(2) << qint64(0) << QStringLiteral("Local|<null>|2") << false;
    // Another account's backup, where the user is an ordinary contact.
    QTest::newRow("the account's own contact")
        << qint64(1) << qint64(0) << QStringLiteral("Local|<null>|1") << true;
}

void TestContactsBackup::matchedHiddenContactBecomesVisible() {
    QFETCH(qint64, existingFlags);
    QFETCH(qint64, backupFlags);
    QFETCH(QString, after);
    QFETCH(bool, own);

    BackupFixture source;
    QVERIFY(source.ready);
    ContactRow backed = registeredContact(1);
    backed.flags = backupFlags;
    QVERIFY(addContact(source.db(), backed) > 0);
    const QByteArray backup = source.pack(kBackup);

    BackupFixture target;
    QVERIFY(target.ready);
    ContactRow local;
    local.name = QStringLiteral("Local");
    local.flags = existingFlags;
    // The same registered credential as the backed-up contact has. This is what makes the two
    // match, since their names differ.
    local.credentials = {{QStringLiteral("user1@example.org"), true}};
    const qint64 localId = addContact(target.db(), local);
    QVERIFY(localId > 0);
    // Makes the local contact the account's own by storing an account with its id. Both storages
    // are gone again before the restore, so what counts is the row they left in the database.
    if (own) {
        auto settings = std::make_shared<LocalSettingsStorage>(nullptr, target.db());
        LocalAccountStorage accounts(nullptr, target.db(), settings);
        QVERIFY(settings->initialize() && accounts.initialize());
        QCOMPARE(accounts
                     .upsertAccount(localId, QStringLiteral("user1@example.org"),
                                    CoreApi::DeviceIdent(), CoreApi::CredentialType::Email)
                     .contactId,
                 localId);
    }
    QVERIFY(target.writeFile(kBackup, backup));
    QVERIFY(target.restore(kBackup));

    // Selects without a condition, so the one-element list also shows that no second contact was
    // added.
    QCOMPARE(column(target.db(), QStringLiteral("SELECT name || '|' || ifnull(company, "
                                                "'<null>') || '|' || hiddenInContactList FROM "
                                                "Contacts")),
             QStringList{after});
    // Matched: the backup's certificates are not taken over.
    QCOMPARE(
        scalar(target.db(), QStringLiteral("SELECT count(*) FROM ContactCertificates")).toInt(), 0);
}

void TestContactsBackup::fileCutInsideFifthRecord() {
    BackupFixture source;
    QVERIFY(source.ready);
    for (int n = 1; n <= 6; ++n) {
        QVERIFY(addContact(source.db(), registeredContact(n)) > 0);
    }
    const QByteArray backup = source.pack(kBackup);
    // Offsets just behind each record. The last one must equal the file size, which confirms the
    // positions before one of them is used for the cut.
    const QList<int> ends = recordEnds(backup);
    QCOMPARE(ends.size(), 6);
    QCOMPARE(ends.last(), backup.size());

    BackupFixture target;
    QVERIFY(target.ready);
    const QString cut = QStringLiteral("/.backup_cut");
    // Index 3 is the end of the fourth record, and 20 more bytes reach past the length of the
    // fifth into its body.
    QVERIFY(target.writeFile(cut, backup.left(ends.at(3) + 20)));
    QSignalSpy progress(target.restorer.get(), &StorageRestorer::progressChanged);
    // The result is false, yet the four complete records stay stored. A failed restore may thus
    // have added contacts, and progress was reported for those four alone.
    QVERIFY(!target.restore(cut));

    QCOMPARE(column(target.db(), QStringLiteral("SELECT name FROM Contacts ORDER BY id")),
             QStringList({"User 1", "User 2", "User 3", "User 4"}));
    QCOMPARE(scalar(target.db(), QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(),
             4);
    QCOMPARE(progress.count(), 4);
    QVERIFY(encryptedstoragetest::noTransactionOpen(target.db()));
}

void TestContactsBackup::unreadableFiles() {
    BackupFixture f;
    QVERIFY(f.ready);
    QVERIFY(addContact(f.db(), registeredContact(1)) > 0);
    // Empty, or cut inside the header.
    for (const QByteArray& data :
         {QByteArray(), QByteArray::fromHex("000000"), QByteArray::fromHex("0000000100")}) {
        // The inputs are 0, 3 and 5 bytes long, all short of the six-byte header, so no record is
        // reached and the existing contact stays as it is.
        QVERIFY(f.writeFile(kBackup, data));
        QVERIFY(!f.restore(kBackup));
    }
    QCOMPARE(contactsCount(f.db()), 1);

    // A file that was never opened takes no backup.
    auto closed = f.container.container()->getFileDescriptor(QStringLiteral("/.backup_closed"));
    QVERIFY(!f.packer->getPack(*closed));
}

void TestContactsBackup::incompleteBackupsAreReported() {
    BackupFixture f;
    QVERIFY(f.ready);
    ContactRow many = registeredContact(1);
    // Together with the credential that registeredContact already has, this makes 257, two more
    // than the count byte can express.
    for (int i = 0; i < 256; ++i) {
        many.credentials.append({QStringLiteral("extra%1").arg(i), false});
    }
    QVERIFY(addContact(f.db(), many) > 0);
    // Starts as true, so the check for false passes only if packing really reported the failure.
    bool packed = true;
    const QByteArray backup = f.pack(kBackup, &packed);
    QVERIFY(!packed);

    // What was written is still a readable backup, of 255 credentials.
    BackupFixture target;
    QVERIFY(target.ready);
    QVERIFY(target.writeFile(kBackup, backup));
    QVERIFY(target.restore(kBackup));
    QCOMPARE(scalar(target.db(), QStringLiteral("SELECT count(*) FROM ContactCredentials")).toInt(),
             255);
}

QTEST_GUILESS_MAIN(TestContactsBackup)
#include "tst_contactsbackup.moc"
