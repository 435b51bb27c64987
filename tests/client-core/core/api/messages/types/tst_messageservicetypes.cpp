/*
 * Checks how ApiEndpointInfo splits a server url into host, port and secure flag, and when it
 * complains about the port. Each data row gives a url with the expected parts, and endpoint()
 * builds the object while stderr is captured, since the complaint is visible only as printed text.
 * A port that is absent or unusable falls back to the scheme's default, 443 or 80; the asserts
 * column tells these two cases apart.
 */
#include <QtTest>

#include "core/api/messages/types/messageservicetypes.h"
#include "stderrcapture.h"

using CoreApi::ApiEndpointInfo;

class TestMessageServiceTypes : public QObject {
    Q_OBJECT
private slots:
    void endpoint_data();
    void endpoint();
};

void TestMessageServiceTypes::endpoint_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("asserts");

    QTest::newRow("https, port, path") << "https://h.example:8443/x"
                                       << "h.example" << 8443 << true << false;
    QTest::newRow("https, no port") << "https://h.example/x/y"
                                    << "h.example" << 443 << true << false;
    QTest::newRow("http, no port, no path") << "http://h"
                                            << "h" << 80 << false << false;
    QTest::newRow("http, port") << "http://127.0.0.1:8080"
                                << "127.0.0.1" << 8080 << false << false;
    // 99999 exceeds 65535, so the default 80 is expected, not 34463, which is what cutting it to
    // 16 bits would leave.
    QTest::newRow("port above 16 bits") << "http://h:99999"
                                        << "h" << 80 << false << true;
    // A colon with nothing behind it is reported, while a url without the colon gets 443 silently.
    QTest::newRow("empty port") << "https://h:/x"
                                << "h" << 443 << true << true;
    QTest::newRow("port not digits") << "http://h:8o/x"
                                     << "h" << 80 << false << true;
    QTest::newRow("signed port") << "http://h:+81"
                                 << "h" << 80 << false << true;
    // Zero counts as a readable number, so the default replaces it without a complaint.
    QTest::newRow("port 0 written out") << "https://h:0"
                                        << "h" << 443 << true << false;
    QTest::newRow("largest port") << "http://h:65535"
                                  << "h" << 65535 << false << false;
    // Only the scheme decides, in any case.
    QTest::newRow("https in the path") << "http://h/https"
                                       << "h" << 80 << false << false;
    QTest::newRow("https in the host") << "http://https.example"
                                       << "https.example" << 80 << false << false;
    QTest::newRow("scheme in capitals") << "HTTPS://h.example"
                                        << "h.example" << 443 << true << false;
    // IPv6 addresses come in brackets, their colons no port.
    QTest::newRow("IPv6 with port") << "https://[::1]:8443/"
                                    << "::1" << 8443 << true << false;
    QTest::newRow("IPv6 without port") << "https://[2001:db8::7]/x"
                                       << "2001:db8::7" << 443 << true << false;
    QTest::newRow("IPv6, empty port") << "http://[::1]:"
                                      << "::1" << 80 << false << true;
}

void TestMessageServiceTypes::endpoint() {
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, secure);
    QFETCH(bool, asserts);

    // Must exist before info is constructed, because the check prints during construction.
    StderrCapture capture;
    const ApiEndpointInfo info(url);
    const QString printed = capture.text();

    QCOMPARE(info.url, url);
    QCOMPARE(info.host, host);
    QCOMPARE(int(info.port), port);
    QCOMPARE(info.secure, secure);
    const QString assertion = "Invalid port in api endpoint url provided from server " + url;
    // Compared in both directions, so rows with a good port also prove that nothing was reported.
    QCOMPARE(printed.contains(assertion), asserts);
    if (asserts) {
        QVERIFY2(printed.contains("[DCHECK "), qPrintable(printed));
    }
}

QTEST_GUILESS_MAIN(TestMessageServiceTypes)
#include "tst_messageservicetypes.moc"
