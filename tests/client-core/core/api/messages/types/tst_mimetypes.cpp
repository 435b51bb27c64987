/*
 * Pins down which mime types haveContent() counts as carrying content, with one row per type and a
 * plain comparison. The answer is yes unless a type is empty, is one of the listed message kinds
 * or belongs to the service family, so unknown types count as content.
 */
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"

class TestMimeTypes : public QObject {
    Q_OBJECT
private slots:
    void haveContent_data();
    void haveContent();
};

void TestMimeTypes::haveContent_data() {
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("expected");

    QTest::newRow("image") << QString::fromLatin1(CoreApi::MIMETYPE_IMAGE) << true;
    QTest::newRow("voice") << QString::fromLatin1(CoreApi::MIMETYPE_VOICE) << true;
    QTest::newRow("octet-stream") << QStringLiteral("application/octet-stream") << true;
    // Differs from the "removed" row only by its ending and gives the opposite result, so that
    // name must match whole, not as a prefix.
    QTest::newRow("removed hidden") << QStringLiteral("com.nuvaro.removedmessagehidden") << true;
    QTest::newRow("backup") << QString::fromLatin1(CoreApi::MIMETYPE_BACKUP) << true;
    // Matching is case sensitive: the lower-case spelling in the "text" row gives false.
    QTest::newRow("text in other case") << QStringLiteral("com.nuvaro.TextMessage") << true;
    QTest::newRow("unknown type") << QStringLiteral("image/jpeg") << true;
    QTest::newRow("service prefix in other case") << QStringLiteral("COM.nuvaro.service.x") << true;

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("text") << QStringLiteral("com.nuvaro.textmessage") << false;
    QTest::newRow("text with preview")
        << QString::fromLatin1(CoreApi::MIMETYPE_TEXT_WITH_PREVIEW) << false;
    QTest::newRow("minibubble") << QString::fromLatin1(CoreApi::MIMETYPE_MINIBUBBLE) << false;
    QTest::newRow("sticker") << QString::fromLatin1(CoreApi::MIMETYPE_STICKER) << false;
    QTest::newRow("contact") << QString::fromLatin1(CoreApi::MIMETYPE_CONTACT) << false;
    QTest::newRow("removed") << QStringLiteral("com.nuvaro.removedmessage") << false;
    QTest::newRow("service") << QStringLiteral("com.nuvaro.service") << false;
    QTest::newRow("known service")
        << QString::fromLatin1(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2) << false;
    // The service family is recognised by its prefix, so a service type absent from every table
    // still has no content.
    QTest::newRow("unknown service")
        << QStringLiteral("com.nuvaro.service.not.in.any.table") << false;
}

void TestMimeTypes::haveContent() {
    QFETCH(QString, mimeType);
    QFETCH(bool, expected);
    QCOMPARE(CoreApi::haveContent(mimeType), expected);
}

QTEST_APPLESS_MAIN(TestMimeTypes)
#include "tst_mimetypes.moc"
