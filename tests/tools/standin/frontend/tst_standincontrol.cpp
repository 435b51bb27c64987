#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include "standin/standincontrol.h"
#include "testdevice.h"

using namespace nuvaro::standin;

namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// True when the certificate's signature verifies with the root's key.
bool signedByRoot(const QByteArray& certificatePem, const QByteArray& rootPem) {
    BIO* certBio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
    BIO* rootBio = BIO_new_mem_buf(rootPem.constData(), rootPem.size());
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    X509* root = PEM_read_bio_X509(rootBio, nullptr, nullptr, nullptr);
    const bool ok = cert && root && X509_verify(cert, X509_get0_pubkey(root)) == 1;
    X509_free(cert);
    X509_free(root);
    BIO_free(certBio);
    BIO_free(rootBio);
    return ok;
}

// The request with the last byte of its signature changed.
QByteArray tampered(const QByteArray& requestPem) {
    QList<QByteArray> lines = requestPem.trimmed().split('\n');
    const QByteArray header = lines.takeFirst();
    const QByteArray footer = lines.takeLast();
    QByteArray der = QByteArray::fromBase64(lines.join());
    der[der.size() - 1] = char(der.at(der.size() - 1) ^ 0x01);
    return header + '\n' + der.toBase64() + '\n' + footer + '\n';
}

}  // namespace

class TestStandinControl : public QObject {
    Q_OBJECT

private slots:
    void stateSurvivesRestartAndKeepsNoPassword() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TestDevice device(0x1a2b, "laptop");
        QByteArray root, chain;
        {
            StandinControl control(dir.path());
            QVERIFY2(control.isValid(), qPrintable(control.errorString()));
            QCOMPARE(control.createAccount("Dana", "hunter2"), ControlResult::Ok);
            QCOMPARE(control.createAccount("dana", "other"), ControlResult::AccountExists);
            QCOMPARE(control
                         .issueDeviceCertificate("dana", device.requestPem(),
                                                 QDateTime::currentDateTimeUtc().addDays(1))
                         .result,
                     ControlResult::Ok);
            root = control.rootCertificatePem();
            chain = control.serverCertificateChainPem();
        }
        QFile rootFile(dir.filePath("root-ca.pem"));
        QVERIFY(rootFile.open(QIODevice::ReadOnly));
        QCOMPARE(rootFile.readAll(), root);

        QFile db(dir.filePath("standin.sqlite"));
        QCOMPARE(db.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(db.open(QIODevice::ReadOnly));
        const QByteArray raw = db.readAll();
        QVERIFY(raw.contains("$argon2id$"));
        QVERIFY(!raw.contains("hunter2"));
        QVERIFY(!raw.contains(sha256("hunter2")));
        QVERIFY(!raw.contains(sha256("hunter2").toHex()));

        // A build trusting the file configures again when it is newer: a restart leaves it be.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
        rootFile.close();
        QVERIFY(rootFile.open(QIODevice::ReadWrite));
        QVERIFY(rootFile.setFileTime(old, QFileDevice::FileModificationTime));
        rootFile.close();

        StandinControl reopened(dir.path());
        QVERIFY(reopened.isValid());
        QCOMPARE(QFileInfo(rootFile).lastModified().toUTC().toSecsSinceEpoch(),
                 old.toSecsSinceEpoch());
        QCOMPARE(reopened.rootCertificatePem(), root);
        QCOMPARE(reopened.serverCertificateChainPem(), chain);
        const QByteArray loginHash = StandinControl::loginHash("DANA");
        QVERIFY(reopened.verifyPassword(loginHash, sha256("hunter2")));
        QVERIFY(!reopened.verifyPassword(loginHash, sha256("hunter3")));
        QVERIFY(!reopened.verifyPassword(loginHash, "hunter2"));
        QCOMPARE(reopened.certificates("dana").size(), 1);
        QCOMPARE(reopened.devices("dana").size(), 1);

        // A file that does not hold the root is written again.
        QVERIFY(rootFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rootFile.write("-----BEGIN CERTIFICATE-----\nstale\n");
        rootFile.close();
        QVERIFY(StandinControl(dir.path()).isValid());
        QVERIFY(rootFile.open(QIODevice::ReadOnly));
        QCOMPARE(rootFile.readAll(), root);
    }

    // An authority stored without an intermediate keeps its root and gains one: what it issued
    // before still chains to the root, and new device certificates come from the intermediate.
    void storedAuthorityGainsAnIntermediate() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestDevice device(0x51, "old");
        QByteArray root, firstIntermediate, older;
        {
            StandinControl control(dir.path());
            QVERIFY(control.isValid());
            QCOMPARE(control.createAccount("olga", "pw"), ControlResult::Ok);
            older = control
                        .issueDeviceCertificate("olga", device.requestPem(),
                                                QDateTime::currentDateTimeUtc().addDays(1))
                        .certificatePem;
            root = control.rootCertificatePem();
            firstIntermediate = control.intermediateCertificatePem();
        }
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(dir.filePath("standin.sqlite").toUtf8().constData(), &db),
                     SQLITE_OK);
            const int removed =
                sqlite3_exec(db, "DELETE FROM authority WHERE name LIKE 'intermediate%'", nullptr,
                             nullptr, nullptr);
            const int changes = sqlite3_changes(db);
            sqlite3_close(db);
            QCOMPARE(removed, SQLITE_OK);
            QCOMPARE(changes, 2);
        }

        StandinControl reopened(dir.path());
        QVERIFY2(reopened.isValid(), qPrintable(reopened.errorString()));
        QCOMPARE(reopened.rootCertificatePem(), root);
        const QByteArray intermediate = reopened.intermediateCertificatePem();
        QVERIFY(!intermediate.isEmpty() && intermediate != firstIntermediate);
        QVERIFY(signedByRoot(intermediate, root));
        QVERIFY(signedByRoot(older, firstIntermediate) && signedByRoot(firstIntermediate, root));
        const QByteArray newer =
            reopened
                .issueDeviceCertificate("olga", device.requestPem(),
                                        QDateTime::currentDateTimeUtc().addDays(1))
                .certificatePem;
        QVERIFY(signedByRoot(newer, intermediate));
        // The new intermediate is kept.
        QCOMPARE(StandinControl(dir.path()).intermediateCertificatePem(), intermediate);
    }

    void deviceCertificateNamesAccountAndDevice() {
        StandinControl control;
        QVERIFY(control.isValid());
        QCOMPARE(control.createAccount("Erin", "pw"), ControlResult::Ok);
        const TestDevice device(0xfedcba9876543210ull, "Erin's laptop");
        const QDateTime notAfter = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);
        const IssuedCertificate issued =
            control.issueDeviceCertificate("erin", device.requestPem(), notAfter);
        QCOMPARE(issued.result, ControlResult::Ok);
        QCOMPARE(issued.deviceHash, device.deviceHash());
        QVERIFY(issued.serial != 0);

        const QSslCertificate cert(issued.certificatePem);
        QVERIFY(!cert.isNull());
        QCOMPARE(cert.subjectInfo(QSslCertificate::CommonName),
                 QStringList(QString::fromLatin1(sha256("erin").toHex())));
        QCOMPARE(cert.subjectInfo(QSslCertificate::SerialNumber), QStringList("fedcba9876543210"));
        QCOMPARE(cert.expiryDate(), notAfter);
        QByteArray serial = cert.serialNumber();
        QCOMPARE(serial.replace(':', "").toULongLong(nullptr, 16), issued.serial);
        // Device certificates come from the intermediate, which the root issued.
        QVERIFY(signedByRoot(issued.certificatePem, control.intermediateCertificatePem()));
        QVERIFY(signedByRoot(control.intermediateCertificatePem(), control.rootCertificatePem()));
        QVERIFY(!signedByRoot(issued.certificatePem, control.rootCertificatePem()));
        QVERIFY(!signedByRoot(issued.certificatePem,
                              StandinControl().intermediateCertificatePem()));

        const QList<DeviceRecord> devices = control.devices("erin");
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first().name, QByteArray("Erin's laptop"));
        QCOMPARE(control.activeDeviceCount(StandinControl::loginHash("erin")), 1);
        QCOMPARE(control.removeDevice("erin", device.deviceHash()), ControlResult::Ok);
        QCOMPARE(control.activeDeviceCount(StandinControl::loginHash("erin")), 0);
    }

    void refusals_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QDateTime>("notAfter");
        QTest::addColumn<int>("expected");
        const TestDevice device(0x99, "phone");
        const QDateTime later = QDateTime::currentDateTimeUtc().addDays(1);
        QTest::newRow("unknown account")
            << "nobody" << device.requestPem() << later << int(ControlResult::NoSuchAccount);
        QTest::newRow("signature of request broken")
            << "fay" << tampered(device.requestPem()) << later << int(ControlResult::BadRequest);
        QTest::newRow("no serialNumber") << "fay" << device.requestWithSerialNumber({}) << later
                                         << int(ControlResult::BadRequest);
        QTest::newRow("serialNumber not hex") << "fay" << device.requestWithSerialNumber("xyz")
                                              << later << int(ControlResult::BadRequest);
        QTest::newRow("serialNumber too long")
            << "fay" << device.requestWithSerialNumber("10000000000000000") << later
            << int(ControlResult::BadRequest);
        QTest::newRow("not a request")
            << "fay" << QByteArray("hello") << later << int(ControlResult::BadRequest);
        QTest::newRow("no notAfter")
            << "fay" << device.requestPem() << QDateTime() << int(ControlResult::BadRequest);
    }
    void refusals() {
        QFETCH(QString, login);
        QFETCH(QByteArray, request);
        QFETCH(QDateTime, notAfter);
        QFETCH(int, expected);
        StandinControl control;
        QCOMPARE(control.createAccount("fay", "pw"), ControlResult::Ok);
        QCOMPARE(int(control.issueDeviceCertificate(login, request, notAfter).result), expected);
        QVERIFY(control.certificates("fay").isEmpty());
        QVERIFY(control.devices("fay").isEmpty());
        QCOMPARE(control.revokeCertificate(12345), ControlResult::NoSuchCertificate);
        QCOMPARE(control.removeDevice("fay", 0x99), ControlResult::NoSuchDevice);
    }
};

QTEST_GUILESS_MAIN(TestStandinControl)
#include "tst_standincontrol.moc"
