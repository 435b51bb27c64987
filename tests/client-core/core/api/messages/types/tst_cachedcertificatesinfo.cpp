#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/utils/cityhash.h"

#include <QDataStream>
#include <QtTest>

using CoreApi::ApiV2::CachedCertificatesInfo;
using CoreApi::ApiV2::DevicesInfo;

namespace {

QByteArray headerWord(quint16 word) {
    QByteArray bytes;
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word & 0xFF));
    return bytes;
}

// n key ids, then (with the key section) L, L key bytes, W and `wrapped` bytes.
QByteArray header(quint16 n, bool keySection, int ephemeral, int width, int wrapped) {
    QByteArray bytes = headerWord(n | (keySection ? 0x8000 : 0));
    bytes.append(QByteArray(n * 20, 'i'));
    if (keySection) {
        bytes.append(static_cast<char>(ephemeral));
        bytes.append(QByteArray(ephemeral, 'e'));
        bytes.append(static_cast<char>(width));
        bytes.append(QByteArray(wrapped, 'w'));
    }
    return bytes;
}

CachedCertificatesInfo validChatEntry() {
    CachedCertificatesInfo info;
    info.chatId = 7;
    info.key = QByteArray(32, 'k');
    info.aad = QByteArray(16, 'a');
    info.timeStamp = 1600000000000;
    info.encodedPublicHeader = header(1, true, 65, 100, 100);
    info.devicesInfo.peerDeviceIds = {11};
    info.setCertificates({QByteArrayLiteral("-----BEGIN CERTIFICATE-----A")});
    return info;
}

}  // namespace

class TestCachedCertificatesInfo : public QObject {
    Q_OBJECT
private slots:
    void startsReset();
    void certificatesHash();
    void chatEntryValidity_data();
    void chatEntryValidity();
    void headerCheck_data();
    void headerCheck();
    void devicesInfoStreamForm();
};

void TestCachedCertificatesInfo::startsReset() {
    const CachedCertificatesInfo info;
    QCOMPARE(info.chatId, qint64(-1));
    QCOMPARE(info.timeStamp, qint64(0));
    QCOMPARE(info.knownCertsHash, quint64(0));
    QVERIFY(!info.certsUpdateNeeded);
    QVERIFY(!info.ownDevicesOnly);
    QVERIFY(!info.isValid());
}

void TestCachedCertificatesInfo::certificatesHash() {
    const QByteArray a = QByteArrayLiteral("certificate A");
    const QByteArray b = QByteArrayLiteral("certificate B");
    // CityHash64 of no bytes.
    QCOMPARE(CachedCertificatesInfo::calcCertificatesHash({QByteArray()}),
             Q_UINT64_C(0x9ae16a3b2f90404f));
    QCOMPARE(CachedCertificatesInfo::calcCertificatesHash({}), quint64(0));
    QCOMPARE(CachedCertificatesInfo::calcCertificatesHash({a, a}), quint64(0));
    QCOMPARE(CachedCertificatesInfo::calcCertificatesHash({a, b}),
             city::CityHash64(a.constData(), a.size()) ^ city::CityHash64(b.constData(), b.size()));
    QCOMPARE(CachedCertificatesInfo::calcCertificatesHash({a, b}),
             CachedCertificatesInfo::calcCertificatesHash({b, a}));

    CachedCertificatesInfo info;
    info.setCertificates({a, b});
    QCOMPARE(info.knownCertificates, (QList<QByteArray>{a, b}));
    QCOMPARE(info.knownCertsHash, CachedCertificatesInfo::calcCertificatesHash({a, b}));
    info.setCertificates({});
    QVERIFY(info.knownCertificates.isEmpty());
    QCOMPARE(info.knownCertsHash, quint64(0));
}

void TestCachedCertificatesInfo::chatEntryValidity_data() {
    QTest::addColumn<CachedCertificatesInfo>("info");
    QTest::addColumn<bool>("valid");
    const CachedCertificatesInfo base = validChatEntry();
    QTest::newRow("valid") << base << true;
    CachedCertificatesInfo info = base;
    info.devicesInfo = DevicesInfo();
    info.devicesInfo.memberDeviceIds = {{QByteArrayLiteral("member"), {1}}};
    QTest::newRow("member devices only") << info << true;
    info = base;
    info.chatId = 0;
    QTest::newRow("chat id 0") << info << false;
    info = base;
    info.key = QByteArray(31, 'k');
    QTest::newRow("31-byte key") << info << false;
    info = base;
    info.aad = QByteArray(15, 'a');
    QTest::newRow("15-byte aad") << info << false;
    info = base;
    info.devicesInfo = DevicesInfo();
    QTest::newRow("no devices") << info << false;
    info = base;
    info.timeStamp = 0;
    QTest::newRow("no time stamp") << info << false;
    info = base;
    info.setCertificates({});
    QTest::newRow("no certificates") << info << false;
    info = base;
    info.encodedPublicHeader = header(1, true, 65, 100, 99);
    QTest::newRow("broken header") << info << false;
    // A message to the own devices rests on its header alone.
    info = CachedCertificatesInfo();
    info.ownDevicesOnly = true;
    info.encodedPublicHeader = header(1, false, 0, 0, 0);
    QTest::newRow("own devices, good header") << info << true;
    info.encodedPublicHeader = QByteArray(1, '\0');
    QTest::newRow("own devices, 1-byte header") << info << false;
}

void TestCachedCertificatesInfo::chatEntryValidity() {
    QFETCH(CachedCertificatesInfo, info);
    QFETCH(bool, valid);
    QCOMPARE(info.isValid(), valid);
}

void TestCachedCertificatesInfo::headerCheck_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no entries, no key section") << headerWord(0) << true;
    QTest::newRow("2999 entries") << headerWord(2999) << true;
    QTest::newRow("3000 entries") << headerWord(3000) << false;
    QTest::newRow("3000 entries, key section") << headerWord(3000 | 0x8000) << false;
    QTest::newRow("exact key section") << header(2, true, 65, 100, 200) << true;
    QTest::newRow("one wrapped byte short") << header(2, true, 65, 100, 199) << false;
    QTest::newRow("one wrapped byte over") << header(2, true, 65, 100, 201) << false;
    QTest::newRow("no entries, empty key section") << header(0, true, 0, 5, 0) << true;
    QTest::newRow("cut after the key ids")
        << header(2, false, 0, 0, 0).replace(0, 1, "\x80") << false;
    QByteArray cut = header(2, true, 65, 100, 0);
    cut.chop(1);  // the wrapped-key width is missing
    QTest::newRow("cut before the width") << cut << false;
    cut.chop(10);
    QTest::newRow("cut inside the ephemeral key") << cut << false;
}

void TestCachedCertificatesInfo::headerCheck() {
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    CachedCertificatesInfo info;
    info.ownDevicesOnly = true;
    info.encodedPublicHeader = header;
    QCOMPARE(info.isValid(), valid);
}

void TestCachedCertificatesInfo::devicesInfoStreamForm() {
    DevicesInfo info;
    info.deviceIds = {1};
    info.peerDeviceIds = {2, Q_UINT64_C(0xFFFFFFFFFFFFFFFF)};
    info.memberDeviceIds = {{QByteArrayLiteral("ab"), {4}}};
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << info;
    }
    // The peer list comes first on the stream.
    QCOMPARE(bytes.toHex(), QByteArrayLiteral("00000002"
                                              "0000000000000002ffffffffffffffff"
                                              "00000001"
                                              "0000000000000001"
                                              "00000001"
                                              "000000026162"
                                              "00000001"
                                              "0000000000000004"));

    DevicesInfo back;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(back.deviceIds, info.deviceIds);
    QCOMPARE(back.peerDeviceIds, info.peerDeviceIds);
    QCOMPARE(back.memberDeviceIds, info.memberDeviceIds);

    QByteArray empty;
    QDataStream emptyOut(&empty, QIODevice::WriteOnly);
    emptyOut << DevicesInfo();
    QCOMPARE(empty, QByteArray(12, '\0'));
}

QTEST_GUILESS_MAIN(TestCachedCertificatesInfo)
#include "tst_cachedcertificatesinfo.moc"
