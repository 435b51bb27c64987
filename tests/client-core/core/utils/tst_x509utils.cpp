#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/utils/core_config.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "testcertificateauthority.h"

namespace ossl = nuvaro::ossl;

namespace {

ossl::X509Req readRequest(const QByteArray& pem) {
    ossl::Bio bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return ossl::X509Req(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
}

ossl::X509Cert readCertificate(const QByteArray& pem) {
    ossl::Bio bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return ossl::X509Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray requestSubjectEntry(X509_REQ* request, int nid) {
    X509_NAME* name = X509_REQ_get_subject_name(request);
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                      ASN1_STRING_length(value));
}

}  // namespace

class TestX509Utils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void ecRequestHasTheSubjectAndExtensions();
    void rsaRequestHasA2048BitKey();
    void requestVerifiesWithOpensslTool();
    void unknownCurveGivesNoKeyAndNoRequest();

    void readersOfAnIssuedDeviceCertificate();
    void deviceIdFromSubjectSerialNumber_data();
    void deviceIdFromSubjectSerialNumber();
    void readersOfNothing();

    void asn1Times_data();
    void asn1Times();

    void openCertificateNeedsThePemPrefix();
    void openPrivateKeyWithPassphrase();

    void validateCertificateChains_data();
    void validateCertificateChains();

    void builtInTexts();

private:
    std::unique_ptr<TestCertificateAuthority> root_;
    std::unique_ptr<TestCertificateAuthority> intermediate_;
    std::unique_ptr<TestCertificateAuthority> stranger_;
};

void TestX509Utils::initTestCase() {
    root_.reset(new TestCertificateAuthority("Nuvaro Test Root"));
    intermediate_.reset(new TestCertificateAuthority(*root_, "Nuvaro Test Devices"));
    stranger_.reset(new TestCertificateAuthority("Someone Else"));
}

void TestX509Utils::ecRequestHasTheSubjectAndExtensions() {
    QByteArray key;
    QByteArray request;
    const QByteArray description = QStringLiteral("Ann’s laptop ü").toUtf8();
    generateECKeyAndCertReq(0x1a2b, description.constData(), key, request);
    QVERIFY(key.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    QVERIFY(request.startsWith("-----BEGIN NEW CERTIFICATE REQUEST-----\n"));

    ossl::X509Req req = readRequest(request);
    QVERIFY(req);
    QCOMPARE(X509_REQ_get_version(req.get()), 0L);

    // Subject entries in order: commonName "1", serialNumber, description.
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    QCOMPARE(X509_NAME_entry_count(name), 3);
    QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))), NID_commonName);
    QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 1))),
             NID_serialNumber);
    QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 2))),
             NID_description);
    QCOMPARE(requestSubjectEntry(req.get(), NID_commonName), QByteArray("1"));
    QCOMPARE(requestSubjectEntry(req.get(), NID_serialNumber), QByteArray("1a2b"));
    QCOMPARE(requestSubjectEntry(req.get(), NID_description), description);

    // Extensions: basicConstraints cA false and keyUsage digitalSignature, neither critical.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(req.get());
    ossl::ExtensionStack owner(extensions);
    QCOMPARE(sk_X509_EXTENSION_num(extensions), 2);
    for (int i = 0; i < 2; ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        QCOMPARE(X509_EXTENSION_get_critical(extension), 0);
        const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
        if (nid == NID_basic_constraints) {
            auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509V3_EXT_d2i(extension));
            QCOMPARE(bc->ca, 0);
            BASIC_CONSTRAINTS_free(bc);
        } else {
            QCOMPARE(nid, NID_key_usage);
            auto* usage = static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension));
            QCOMPARE(ASN1_BIT_STRING_get_bit(usage, 0), 1);
            for (int bit = 1; bit < 9; ++bit) {
                QCOMPARE(ASN1_BIT_STRING_get_bit(usage, bit), 0);
            }
            ASN1_BIT_STRING_free(usage);
        }
    }

    // A named prime256v1 key with uncompressed points, and a SHA-256 ECDSA signature.
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(req.get());
    char curve[64] = {};
    size_t curveLength = 0;
    QVERIFY(EVP_PKEY_get_group_name(publicKey, curve, sizeof(curve), &curveLength) == 1);
    QCOMPARE(QByteArray(curve), QByteArray("prime256v1"));
    unsigned char point[100];
    size_t pointLength = 0;
    QVERIFY(EVP_PKEY_get_octet_string_param(publicKey, "encoded-pub-key", point, sizeof(point),
                                            &pointLength) == 1);
    QCOMPARE(pointLength, size_t(65));
    QCOMPARE(int(point[0]), 4);
    QCOMPARE(X509_REQ_get_signature_nid(req.get()), NID_ecdsa_with_SHA256);
    QCOMPARE(X509_REQ_verify(req.get(), publicKey), 1);
    ossl::Bio keyBio(BIO_new_mem_buf(key.constData(), key.size()));
    ossl::Pkey privateKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    QVERIFY(privateKey);
    QCOMPARE(EVP_PKEY_eq(privateKey.get(), publicKey), 1);
}

void TestX509Utils::rsaRequestHasA2048BitKey() {
    QByteArray key;
    QByteArray request;
    generateRSAKeyAndCertReq(0xffffffffffffffffULL, "desk", key, request);
    QVERIFY(key.startsWith("-----BEGIN PRIVATE KEY-----"));
    ossl::X509Req req = readRequest(request);
    QVERIFY(req);
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(req.get());
    QCOMPARE(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_RSA);
    QCOMPARE(EVP_PKEY_get_bits(publicKey), 2048);
    BIGNUM* e = nullptr;
    QVERIFY(EVP_PKEY_get_bn_param(publicKey, "e", &e) == 1);
    QCOMPARE(quint64(BN_get_word(e)), quint64(65537));
    BN_free(e);
    QCOMPARE(requestSubjectEntry(req.get(), NID_serialNumber), QByteArray("ffffffffffffffff"));
    QCOMPARE(X509_REQ_get_signature_nid(req.get()), NID_sha256WithRSAEncryption);
}

void TestX509Utils::requestVerifiesWithOpensslTool() {
    QByteArray key;
    QByteArray request;
    generateECKeyAndCertReq(0x1a2b, "Office PC", key, request);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("device.csr")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(request);
    file.close();

    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-in"), file.fileName(),
                   QStringLiteral("-noout"), QStringLiteral("-verify"), QStringLiteral("-subject"),
                   QStringLiteral("-nameopt"), QStringLiteral("oneline")});
    QVERIFY(openssl.waitForFinished(30000));
    const QByteArray output = openssl.readAll();
    QCOMPARE(openssl.exitCode(), 0);
    QVERIFY2(output.contains("verify OK"), output.constData());
    QVERIFY2(output.contains("subject=CN = 1, serialNumber = 1a2b, description = Office PC"),
             output.constData());
}

void TestX509Utils::unknownCurveGivesNoKeyAndNoRequest() {
    EVP_PKEY* key = reinterpret_cast<EVP_PKEY*>(0x1);
    X509_REQ* request = reinterpret_cast<X509_REQ*>(0x1);
    QCOMPARE(makeECKeyAndReq("d", "1", NID_sha256, getOpensslGostEngine(), &key, &request),
             int(X509_MAKE_ERR_KEY));
    QVERIFY(key == nullptr);
    QVERIFY(request == nullptr);
    QVERIFY(getOpensslGostEngine() == nullptr);
}

void TestX509Utils::readersOfAnIssuedDeviceCertificate() {
    QByteArray key;
    QByteArray request;
    const QByteArray description = QStringLiteral("Телефон").toUtf8();
    generateECKeyAndCertReq(0x1a2b, description.constData(), key, request);
    // A ten-byte serial keeps its last eight bytes.
    const QByteArray serial = QByteArray::fromHex("0102030405060708090a");
    const QByteArray pem = intermediate_->issueForRequest(request, serial);
    std::shared_ptr<X509> cert = makeSharedX509(pem);
    QVERIFY(cert);

    QCOMPARE(getDeviceIdFromX509(cert.get()), quint64(0x1a2b));
    QCOMPARE(getX509SubjectSerialNumber(cert.get()), QByteArray("1a2b"));
    QCOMPARE(getX509SubjectCN(cert.get()), QByteArray("1"));
    QCOMPARE(getX509SubjectDescription(cert.get()), description);
    QCOMPARE(getX509SerialNumber(cert.get()), quint64(0x030405060708090aULL));
    QCOMPARE(getX509SubjectKeyId(cert.get()).size(), 20);

    const QDateTime notBefore = getX509NotBefore(cert.get());
    const QDateTime notAfter = getX509NotAfter(cert.get());
    QVERIFY(notBefore.isValid() && notAfter.isValid());
    QCOMPARE(notBefore.timeSpec(), Qt::UTC);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(qAbs(notBefore.secsTo(now) - 3600) < 120);
    QVERIFY(qAbs(now.secsTo(notAfter) - 30 * 24 * 3600) < 120);

    QByteArray copy = pem;
    X509* raw = nullptr;
    QVERIFY(tryOpenCertificateFile(copy, &raw));
    ossl::X509Cert opened(raw);
    QCOMPARE(X509_cmp(opened.get(), cert.get()), 0);
}

void TestX509Utils::deviceIdFromSubjectSerialNumber_data() {
    QTest::addColumn<QByteArray>("serialNumber");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("1a2b") << QByteArray("1a2b") << quint64(0x1a2b);
    QTest::newRow("upper case") << QByteArray("1A2B") << quint64(0x1a2b);
    QTest::newRow("sixteen f") << QByteArray("ffffffffffffffff") << quint64(~0ULL);
    QTest::newRow("seventeen digits") << QByteArray("10000000000000000") << quint64(0);
    QTest::newRow("not hexadecimal") << QByteArray("xyz") << quint64(0);
    QTest::newRow("prefix") << QByteArray("0x1a") << quint64(0);
    QTest::newRow("no attribute") << QByteArray() << quint64(0);
}

void TestX509Utils::deviceIdFromSubjectSerialNumber() {
    QFETCH(QByteArray, serialNumber);
    QFETCH(quint64, expected);
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "1"}};
    if (!serialNumber.isEmpty()) {
        spec.subject.append({"serialNumber", serialNumber});
    }
    std::shared_ptr<X509> cert = makeSharedX509(root_->issue(spec).certificatePem);
    QVERIFY(cert);
    QCOMPARE(getDeviceIdFromX509(cert.get()), expected);
}

void TestX509Utils::readersOfNothing() {
    QVERIFY(getX509SubjectKeyId(nullptr).isEmpty());
    QVERIFY(getX509SubjectSerialNumber(nullptr).isEmpty());
    QVERIFY(getX509SubjectDescription(nullptr).isEmpty());
    QVERIFY(getX509SubjectCN(nullptr).isEmpty());
    QCOMPARE(getDeviceIdFromX509(nullptr), quint64(0));
    QCOMPARE(getX509SerialNumber(nullptr), quint64(0));
    QVERIFY(!getX509NotAfter(nullptr).isValid());
    QVERIFY(getPEMEncodedPrivateKey(nullptr).isEmpty());
    QVERIFY(getPEMEncodedReq(nullptr).isEmpty());
    QVERIFY(!makeSharedX509(QByteArray("-----BEGIN CERTIFICATE-----\nnot base64\n")));
    QVERIFY(!makeSharedX509(QByteArray()));

    // A certificate without the description attribute or a zero serial.
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "x"}};
    spec.serial = QByteArray(1, '\0');
    std::shared_ptr<X509> cert = makeSharedX509(root_->issue(spec).certificatePem);
    QVERIFY(getX509SubjectDescription(cert.get()).isEmpty());
    QCOMPARE(getX509SerialNumber(cert.get()), quint64(0));
}

void TestX509Utils::asn1Times_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    const int utcTime = V_ASN1_UTCTIME;
    const int generalized = V_ASN1_GENERALIZEDTIME;
    QTest::newRow("utc 2049") << utcTime << QByteArray("491231235959Z")
                              << utc(2049, 12, 31, 23, 59, 59);
    QTest::newRow("utc 1950") << utcTime << QByteArray("500101000000Z") << utc(1950, 1, 1, 0, 0, 0);
    QTest::newRow("no seconds, +0100")
        << utcTime << QByteArray("2001011200+0100") << utc(2020, 1, 1, 11, 0, 0);
    QTest::newRow("no seconds, -0130")
        << utcTime << QByteArray("2001011200-0130") << utc(2020, 1, 1, 13, 30, 0);
    QTest::newRow("no seconds, Z")
        << utcTime << QByteArray("2001011200Z") << utc(2020, 1, 1, 12, 0, 0);
    QTest::newRow("fraction") << utcTime << QByteArray("200101120007.25Z")
                              << utc(2020, 1, 1, 12, 0, 7);
    QTest::newRow("10 characters") << utcTime << QByteArray("2001011200") << QDateTime();
    QTest::newRow("bad zone") << utcTime << QByteArray("200101120000X") << QDateTime();
    QTest::newRow("ends before zone") << utcTime << QByteArray("20010112000") << QDateTime();
    QTest::newRow("short differential") << utcTime << QByteArray("2001011200+01") << QDateTime();
    QTest::newRow("not digits") << utcTime << QByteArray("20a101120000Z") << QDateTime();
    QTest::newRow("18 characters") << utcTime << QByteArray("200101120000.1234Z") << QDateTime();
    QTest::newRow("generalized") << generalized << QByteArray("20200101120000Z")
                                 << utc(2020, 1, 1, 12, 0, 0);
    QTest::newRow("generalized, rest ignored")
        << generalized << QByteArray("20200101120000.5+0300") << utc(2020, 1, 1, 12, 0, 0);
    QTest::newRow("generalized 14 characters")
        << generalized << QByteArray("20200101120000") << QDateTime();
    QTest::newRow("month 13") << generalized << QByteArray("20201301120000Z") << QDateTime();
    QTest::newRow("other type") << int(V_ASN1_OCTET_STRING) << QByteArray("20200101120000Z")
                                << QDateTime();
}

void TestX509Utils::asn1Times() {
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    ossl::Handle<ASN1_STRING, ASN1_STRING_free> time(ASN1_STRING_type_new(type));
    ASN1_STRING_set(time.get(), text.constData(), text.size());
    if (type == V_ASN1_OCTET_STRING) {
        QTest::ignoreMessage(QtWarningMsg, "unsupported date format detected");
    }
    const QDateTime result = dateTimeFromASN1(time.get());
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(result, expected);
        QCOMPARE(result.timeSpec(), Qt::UTC);
    }
}

void TestX509Utils::openCertificateNeedsThePemPrefix() {
    const QByteArray pem = root_->certificatePem();
    X509* cert = reinterpret_cast<X509*>(0x1);
    QByteArray blankFirst = "\n" + pem;
    QVERIFY(!tryOpenCertificateFile(blankFirst, &cert));
    QVERIFY(cert == nullptr);
    QByteArray broken = pem.left(60);
    QVERIFY(!tryOpenCertificateFile(broken, &cert));
    QVERIFY(cert == nullptr);
}

void TestX509Utils::openPrivateKeyWithPassphrase() {
    QByteArray plainPem;
    QByteArray request;
    generateECKeyAndCertReq(7, "k", plainPem, request);
    EVP_PKEY* key = nullptr;
    QVERIFY(tryOpenPrivateKeyFile(plainPem, &key, QString()));
    ossl::Pkey plain(key);

    // The same key encrypted under a non-ASCII passphrase.
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    const QByteArray passphrase = QStringLiteral("pässwörd").toUtf8();
    QVERIFY(PEM_write_bio_PKCS8PrivateKey(bio.get(), plain.get(), EVP_aes_256_cbc(),
                                          passphrase.constData(), passphrase.size(), nullptr,
                                          nullptr) == 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    QByteArray encrypted(data, int(length));

    QVERIFY(tryOpenPrivateKeyFile(encrypted, &key, QStringLiteral("pässwörd")));
    ossl::Pkey decrypted(key);
    QCOMPARE(EVP_PKEY_eq(decrypted.get(), plain.get()), 1);
    QVERIFY(!tryOpenPrivateKeyFile(encrypted, &key, QStringLiteral("wrong")));
    QVERIFY(key == nullptr);
    // No passphrase must fail at once rather than ask on the terminal.
    QVERIFY(!tryOpenPrivateKeyFile(encrypted, &key, QString()));
    QVERIFY(key == nullptr);
}

void TestX509Utils::validateCertificateChains_data() {
    QTest::addColumn<QString>("trust");
    QTest::addColumn<bool>("withIntermediate");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<int>("expected");
    QTest::newRow("through the intermediate") << "root" << true << false << int(X509_V_OK);
    QTest::newRow("intermediate missing")
        << "root" << false << false << int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    QTest::newRow("nothing trusted")
        << "none" << true << false << int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    QTest::newRow("another root") << "stranger" << true << false
                                  << int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    QTest::newRow("expired leaf") << "root" << true << true << int(X509_V_ERR_CERT_HAS_EXPIRED);
}

void TestX509Utils::validateCertificateChains() {
    QFETCH(QString, trust);
    QFETCH(bool, withIntermediate);
    QFETCH(bool, expired);
    QFETCH(int, expected);
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "1"}, {"serialNumber", "42"}};
    if (expired) {
        spec.notBeforeOffset = -10 * 24 * 3600;
        spec.notAfterOffset = -24 * 3600;
    }
    ossl::X509Cert leaf = readCertificate(intermediate_->issue(spec).certificatePem);
    ossl::X509Cert root = readCertificate(root_->certificatePem());
    ossl::X509Cert intermediate = readCertificate(intermediate_->certificatePem());
    ossl::X509Cert stranger = readCertificate(stranger_->certificatePem());

    QList<X509*> trusted;
    if (trust == QLatin1String("root")) {
        trusted << root.get();
    } else if (trust == QLatin1String("stranger")) {
        trusted << stranger.get();
    }
    QList<X509*> intermediates;
    if (withIntermediate) {
        intermediates << intermediate.get();
    }
    const int result = validateCertificate(leaf.get(), trusted, intermediates);
    QCOMPARE(result, expected);
}

void TestX509Utils::builtInTexts() {
    QCOMPARE(getECDHParams(),
             QByteArray(
                 "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n"));
    // The prime256v1 parameters read back as that curve.
    const QByteArray params = getECDHParams();
    ossl::Bio bio(BIO_new_mem_buf(params.constData(), params.size()));
    ossl::EcGroup group(PEM_read_bio_ECPKParameters(bio.get(), nullptr, nullptr, nullptr));
    QVERIFY(group);
    QCOMPARE(EC_GROUP_get_curve_name(group.get()), NID_X9_62_prime256v1);

    const ServiceDeployment saved = Config::deployment();
    ServiceDeployment deployment = saved;
    deployment.rootCertificate = root_->certificatePem();
    Config::setDeployment(deployment);
    QCOMPARE(getCaCertificate(), root_->certificatePem());
    Config::setDeployment(saved);
}

QTEST_GUILESS_MAIN(TestX509Utils)
#include "tst_x509utils.moc"
