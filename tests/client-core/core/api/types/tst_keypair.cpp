/*
 * Checks the text that QDebug prints for a certificate state, row by row, including values outside
 * the enumeration.
 */
#include "core/api/types/keypair.h"

#include <QDebug>
#include <QtTest>

class TestKeyPair : public QObject {
    Q_OBJECT
private slots:
    void certificateStateDebugName_data();
    void certificateStateDebugName();
};

void TestKeyPair::certificateStateDebugName_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("new") << 0 << QStringLiteral("New");
    QTest::newRow("current") << 1 << QStringLiteral("Current");
    QTest::newRow("expired") << 2 << QStringLiteral("Expired");
    // One past the last named state; Qt prints the qualified type with an invalid marker instead
    // of a name.
    QTest::newRow("unknown") << 3 << QStringLiteral("::CoreApi::CertificateState(<Invalid>)");
    QTest::newRow("negative") << -1 << QStringLiteral("::CoreApi::CertificateState(<Invalid>)");
}

void TestKeyPair::certificateStateDebugName() {
    QFETCH(int, value);
    QFETCH(QString, name);
    QString text;
    // The temporary QDebug writes its text to the string when this statement ends. It leaves a
    // space after each item, hence the trimmed comparison.
    QDebug(&text) << "state:" << static_cast<CoreApi::CertificateState>(value);
    QCOMPARE(text.trimmed(), QStringLiteral("state: ") + name);
}

QTEST_GUILESS_MAIN(TestKeyPair)
#include "tst_keypair.moc"
