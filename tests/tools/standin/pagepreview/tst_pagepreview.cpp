// Link cards the stand-in makes from pages on 127.0.0.1: what it reads of a page's meta tags,
// what it fetches, and what it never fetches.

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "standin/pagemeta.h"
#include "standin/pagepreviewfetcher.h"
#include "standin/previewimageserver.h"

using nuvaro::standin::PageMeta;
using nuvaro::standin::PreviewImageServer;

// Makes Answer storable in a QVariant, which the "page" column of noCard_data and the QFETCH in
// noCard rely on. The macro specialises a Qt template, so it has to stand at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(nuvaro::standin::PreviewImageServer::Answer)

namespace {

// Bitwise CRC-32 as PNG chunks use it: the register starts with all bits set and is inverted at
// the end. hugePngHeader needs it so that its header chunk carries a matching checksum.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and disturb the upper 24 bits too.
        crc ^= quint8(byte);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngOf(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it makes the encoded bytes the same on each
    // run.
    image.fill(QColor(0x20, 0x90, 0xd0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header names a size far beyond the bounds; nothing behind it.
QByteArray hugePngHeader() {
    // The array starts with the chunk type because a PNG checksum covers type and data together.
    // Append mode keeps these four bytes in front of the fields written next.
    QByteArray ihdr("IHDR");
    QDataStream out(&ihdr, QIODevice::Append);
    // QDataStream writes big-endian by default, which is the byte order PNG wants. Two 4-byte
    // sizes and five single bytes make 13 bytes of data.
    out << quint32(40000) << quint32(40000) << quint8(8) << quint8(2) << quint8(0) << quint8(0)
        << quint8(0);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QDataStream chunk(&png, QIODevice::Append);
    // The length field counts the data alone, so it is 13 although ihdr holds 17 bytes with its
    // type.
    chunk << quint32(13);
    // Raw writing is needed here: `<<` on a QByteArray would put a length of its own in front of
    // the bytes.
    chunk.writeRawData(ihdr.constData(), ihdr.size());
    chunk << crc32Of(ihdr);
    return png;
}

PreviewImageServer::Answer body(const QByteArray& bytes, const QByteArray& type) {
    PreviewImageServer::Answer answer;
    answer.kind = PreviewImageServer::Answer::Body;
    answer.body = bytes;
    answer.contentType = type;
    return answer;
}

}  // namespace

// Qt Test pairs each slot with the `_data` slot of the same name and runs it once per row. All
// tests share one server, so they keep to paths of their own or compare request counts before and
// after.
class TestPagePreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void metaTags_data();
    void metaTags();
    void pageCard();
    void noCard_data();
    void noCard();
    void imageLeftOut_data();
    void imageLeftOut();
    void onlyLoopbackPages_data();
    void onlyLoopbackPages();

private:
    PreviewImageServer server_;
};

// Runs before the other slots, and a failure here keeps them from running. imageLeftOut_data
// already needs the port of the started server.
void TestPagePreview::initTestCase() {
    QVERIFY(server_.start());
}

void TestPagePreview::metaTags_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");
    QTest::newRow("open graph") << QByteArray(
        "<html><head><title>Tab</title><meta property=\"og:title\" content=\"Page title\">"
        "<meta property='og:description' content='About it'>"
        "<meta property=og:image content=/img.png></head></html>")
                                << true << "Page title" << "About it" << "/img.png";
    // Each field is picked on its own: the title comes from og although twitter stands first,
    // while description and image fall back to the plain and twitter tags.
    QTest::newRow("open graph before twitter, whatever the order")
        << QByteArray("<meta name=\"twitter:title\" content=\"Tw\"><meta property=\"og:title\" "
                      "content=\"Og\"><meta name=\"description\" content=\"Plain\">"
                      "<meta name=\"twitter:image\" content=\"t.png\">")
        << true << "Og" << "Plain" << "t.png";
    // References are decoded and runs of white space shrink to one blank, with none left at the
    // ends. The escaped `<b>` comes out as literal text, not as a tag.
    QTest::newRow("upper case, self-closing, references, white space")
        << QByteArray("<META PROPERTY=\"OG:TITLE\" CONTENT=\"  Fish &amp; chips\n\t&#x263A; "
                      "&lt;b&gt;\" />")
        << true << QString::fromUtf8("Fish & chips \u263A <b>") << QString() << QString();
    // Two control characters and a real blank lie between the letters, yet one blank is expected,
    // so replacing has to come before collapsing.
    QTest::newRow("control characters become blanks")
        << QByteArray("<meta property=\"og:title\" content=\"a\x01\x7f b\">") << true << "a b"
        << QString() << QString();
    QTest::newRow("first tag of a kind wins")
        << QByteArray("<meta property=\"og:title\" content=\"One\">"
                      "<meta property=\"og:title\" content=\"Two\">")
        << true << "One" << QString() << QString();
    // The description alone is enough for a card; the title stays empty because both og:title tags
    // are hidden.
    QTest::newRow("meta in comments and scripts is no meta")
        << QByteArray("<!-- <meta property=\"og:title\" content=\"Hidden\"> -->"
                      "<script>var s = '<meta property=\"og:title\" content=\"Script\">';</script>"
                      "<meta property=\"og:description\" content=\"Seen\">")
        << true << QString() << "Seen" << QString();
    QTest::newRow("empty content is none")
        << QByteArray("<meta property=\"og:title\" content=\"  \">") << false << QString()
        << QString() << QString();
    QTest::newRow("title element alone makes no card")
        << QByteArray("<html><head><title>Only</title><meta charset=\"utf-8\"></head></html>")
        << false << QString() << QString() << QString();
    QTest::newRow("unterminated tag")
        << QByteArray("<meta property=\"og:title\" content=\"Cut") << true << "Cut" << QString()
        << QString();
    // The explicit length is needed because the data contains zero bytes, at which the plain
    // constructor would stop. The 12 bytes are 8 of signature, 3 written zeros and the literal's
    // own terminator.
    QTest::newRow("not HTML") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 12) << false << QString()
                              << QString() << QString();
}

// Rows without a card end after the has_value check, so their empty title, description and image
// columns are never compared.
void TestPagePreview::metaTags() {
    QFETCH(QByteArray, html);
    QFETCH(bool, card);
    const std::optional<PageMeta> meta = nuvaro::standin::readPageMeta(html);
    QCOMPARE(meta.has_value(), card);
    if (!meta) return;
    QTEST(meta->title, "title");
    QTEST(meta->description, "description");
    QTEST(meta->image, "image");
}

void TestPagePreview::pageCard() {
    // The cut shows only while kPageMetaMaxTitle is below 2000. ASCII letters keep the character
    // count equal to the byte count.
    const QString longTitle(2000, QLatin1Char('t'));
    server_.setAnswer("/page", body("<html><head><meta property=\"og:title\" content=\"" +
                                        longTitle.toUtf8() +
                                        "\"><meta property=\"og:description\" content=\"Desc\">"
                                        "<meta property=\"og:image\" content=\"pics/a.png\">",
                                    "text/html; charset=utf-8"));
    server_.setAnswer("/pics/a.png", body(pngOf(QSize(640, 320)), "image/png"));
    const QByteArray url = server_.url("/page");
    const auto preview = nuvaro::standin::fetchPagePreview(url);
    QVERIFY(preview);
    QCOMPARE(preview->url, url);
    QCOMPARE(preview->normalizedUrl, url);
    QCOMPARE(QString::fromUtf8(preview->title), longTitle.left(nuvaro::standin::kPageMetaMaxTitle));
    QCOMPARE(preview->description, QByteArray("Desc"));
    // The relative "pics/a.png" is resolved against the page address, so its last segment "/page"
    // gives way to "/pics/a.png".
    QCOMPARE(preview->imageUrl, server_.url("/pics/a.png"));
    // Width and height describe the original picture, not the thumbnail checked below.
    QCOMPARE(preview->imageWidth, 640);
    QCOMPARE(preview->imageHeight, 320);
    QImage thumbnail;
    QVERIFY(thumbnail.loadFromData(preview->scaledImage, "PNG"));
    // Both sides shrink by the same factor: 640 / 4 = 160 and 320 / 4 = 80.
    QCOMPARE(thumbnail.size(), QSize(160, 80));
}

void TestPagePreview::noCard_data() {
    QTest::addColumn<PreviewImageServer::Answer>("page");
    PreviewImageServer::Answer missing;
    PreviewImageServer::Answer redirect;
    redirect.kind = PreviewImageServer::Answer::Redirect;
    redirect.location = "/target";
    QTest::newRow("no meta tags")
        << body("<html><head><title>Plain</title></head><body>Text</body></html>", "text/html");
    // Uses a default-constructed Answer, so this row depends on the kind Answer starts with.
    QTest::newRow("not found") << missing;
    QTest::newRow("redirect not followed") << redirect;
    // The body would be good for a card; only the content type stands in the way.
    QTest::newRow("not HTML")
        << body("<meta property=\"og:title\" content=\"T\">", "application/octet-stream");
}

void TestPagePreview::noCard() {
    QFETCH(PreviewImageServer::Answer, page);
    // Gives each row its own path, such as "/nocard/redirect-not-followed", so the count of one
    // request below holds for every row.
    const QByteArray path = "/nocard/" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    server_.setAnswer(path, page);
    // The target would make a card if it were fetched, so following the redirect would fail both
    // the card check and the count.
    server_.setAnswer("/target", body("<meta property=\"og:title\" content=\"T\">", "text/html"));
    QVERIFY(!nuvaro::standin::fetchPagePreview(server_.url(path)));
    // One request proves that the page was really asked for and that its answer, not a refused
    // address, led to no card.
    QCOMPARE(server_.received(path), 1);
    QCOMPARE(server_.received("/target"), 0);
}

// "image" is what the page names and "path" is where the server offers the bytes. They differ in
// the last two rows, which serve a valid picture so that only the address can be the reason for
// leaving it out.
void TestPagePreview::imageLeftOut_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray port = QByteArray::number(server_.port());
    QTest::newRow("beyond the pixel bounds") << QByteArray("/big.png") << QByteArray("/big.png")
                                             << hugePngHeader();
    QTest::newRow("not an image") << QByteArray("/junk.png") << QByteArray("/junk.png")
                                  << QByteArray("<html>");
    QTest::newRow("named host") << "http://localhost:" + port + "/named.png"
                                << QByteArray("/named.png") << pngOf(QSize(10, 10));
    QTest::newRow("https") << "https://127.0.0.1:" + port + "/tls.png" << QByteArray("/tls.png")
                           << pngOf(QSize(10, 10));
}

void TestPagePreview::imageLeftOut() {
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, bytes);
    const QByteArray page = "/imageless" + path;
    server_.setAnswer(page, body("<meta property=\"og:title\" content=\"Still a card\">"
                                 "<meta property=\"og:image\" content=\"" + image + "\">",
                                 "text/html"));
    server_.setAnswer(path, body(bytes, "image/png"));
    // The check at the end uses the difference, so requests counted earlier for this path do not
    // matter.
    const int before = server_.received(path);
    const auto preview = nuvaro::standin::fetchPagePreview(server_.url(page));
    QVERIFY(preview);
    QCOMPARE(preview->title, QByteArray("Still a card"));
    QVERIFY(preview->imageUrl.isEmpty());
    QVERIFY(preview->scaledImage.isEmpty());
    QCOMPARE(preview->imageWidth, 0);
    // Only loopback addresses written as such are fetched.
    const bool loopback = image.startsWith('/');
    // Relative addresses lead to the loopback server and are fetched once before the bytes are
    // rejected; the "localhost" and https ones must cause no request at all.
    QCOMPARE(server_.received(path) - before, loopback ? 1 : 0);
}

void TestPagePreview::onlyLoopbackPages_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("loopback") << QByteArray("http://127.0.0.1:8080/a?b=c") << true;
    QTest::newRow("default port") << QByteArray("http://127.0.0.1/") << true;
    QTest::newRow("named loopback host") << QByteArray("http://localhost:8080/") << false;
    QTest::newRow("other loopback address") << QByteArray("http://127.0.0.2:8080/") << false;
    QTest::newRow("another machine") << QByteArray("http://192.0.2.1/") << false;
    QTest::newRow("https") << QByteArray("https://127.0.0.1:8443/") << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("not a URL") << QByteArray("http://[::1") << false;
}

void TestPagePreview::onlyLoopbackPages() {
    QFETCH(QByteArray, url);
    QTEST(nuvaro::standin::isLoopbackPageUrl(url), "fetched");
}

// The guiless main creates a QCoreApplication, so the test runs without a display; QImage needs no
// more than that.
QTEST_GUILESS_MAIN(TestPagePreview)
#include "tst_pagepreview.moc"
