// Link previews of the messages model: the URL patterns, previews signed by the stand-in's
// content key and checked against its certificate, stored valid or not, preview images, and
// the instant-view and mini-bubble requests.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "messagesmodeltestsupport.h"
#include "standin/frontendchats.h"
#include "standin/linkpreview.h"
#include "standin/pagepreviewfetcher.h"
#include "standin/previewimageserver.h"
#include "standin/standincontrol.h"

using namespace messagesmodeltest;
using CoreApi::ApiV2::DownloadedMessage;
using Api = MessageSendReceiverApiInterface;
using Result = UserMessagesModelInterface::MessagesResult;
using nuvaro::standin::LinkPreview;

namespace {

const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");

// Returns the same content on each call, so a test can build the unsigned record again and compare
// it with the signed part of a preview made earlier.
LinkPreview samplePreview() {
    LinkPreview p;
    p.url = "https://example.org/news";
    p.normalizedUrl = "example.org/news";
    p.title = "Morgenzeitung \xc3\xa4";
    p.description = "Today";
    p.imageUrl = "https://example.org/i.png";
    p.imageWidth = 64;
    p.imageHeight = 32;
    // The length is given explicitly and counts the leading 0x89 byte: 1 + 9 characters make 10.
    // The checks compare the image as these raw bytes.
    p.scaledImage = QByteArray("\x89PNG small", 10);
    return p;
}

// The peer's link in the group chat of server id 300, as the service brings it.
DownloadedMessage groupLink(qint64 senderMessageId, const QByteArray& mimeType) {
    // The chat id and the sender's message id stand both in the message and in its meta
    // information, so a test that changes the sender's id has to change both places.
    DownloadedMessage in;
    in.chatIdOnServer = 300;
    in.metaInfo.chatIdOnServer = 300;
    in.mimeType = mimeType;
    in.data = "https://example.org/news";
    in.senderMessageId = senderMessageId;
    // Gives each sender id its own server id: sender message 31 becomes 131.
    in.serverMessageId = 100 + senderMessageId;
    in.metaInfo.senderHash = kPeer;
    in.metaInfo.senderMessageId = senderMessageId;
    in.metaInfo.downloadKey = 1700000000000ULL;
    return in;
}

// QDataStream writes a byte array as a big-endian 32-bit length followed by the bytes, so "abc"
// becomes 00 00 00 03 61 62 63. A signature follows its record in this form.
QByteArray lengthPrefixed(const QByteArray& bytes) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << bytes;
    return out;
}

// A self-signed RSA certificate and its key, as PEM.
QPair<QByteArray, QByteArray> rsaCertificateAndKey() {
    // Both parts stay empty when a step fails, and the caller checks the certificate before using
    // the pair.
    QPair<QByteArray, QByteArray> out;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    if (key && cert && certBio && keyBio) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
        // Valid from now on for 3600 seconds, which is ample for a test run.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("rsa content"), -1, -1,
                                   0);
        // Issuer equal to subject makes the certificate self-signed. It has to be set before
        // signing, because the signature covers the issuer name.
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        // X509_sign returns the signature's size, hence the test for more than 0, while the PEM
        // writers return 1 on success.
        if (X509_sign(cert, key, EVP_sha256()) > 0 && PEM_write_bio_X509(certBio, cert) == 1 &&
            PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
            char* data = nullptr;
            // The pointer leads into the BIO's own buffer, so the bytes are copied into a
            // QByteArray before the BIO is freed.
            long size = BIO_get_mem_data(certBio, &data);
            out.first = QByteArray(data, int(size));
            size = BIO_get_mem_data(keyBio, &data);
            out.second = QByteArray(data, int(size));
        }
    }
    // These functions accept null, so the clean-up also works when one of the allocations above
    // failed.
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// A certificate that did not sign anything here, as PEM.
QByteArray otherCertificate() {
    // Static, so its key and certificate are made on the first call and kept for the rest of the
    // run. The row that uses it needs a certificate different from the one held by the test class.
    static nuvaro::standin::StandinControl other;
    return other.contentCertificatePem();
}

}  // namespace

// The tests share nothing but the control object, whose content key signs the previews and whose
// certificate verifies them. Where a test needs a model it makes its own Rig, and it must emit the
// content certificate into that Rig before processing a preview that is to become valid.
class LinkPreviewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Debug output is switched off unless the environment brings its own logging rules, so
        // these can still turn it on for a single run.
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        QVERIFY(!control_.contentCertificatePem().isEmpty());
    }

    void urlPatterns_data();
    void urlPatterns();
    void signedPreviews_data();
    void signedPreviews();
    void contentCertificateForms();
    void previewReaderRobustness();
    void standinAnswersSignedPreviews();
    void standinReadsLoopbackPages();
    void previewsWithMessagesAndRequests();
    void cardOfAMessageAPageBrings_data();
    void cardOfAMessageAPageBrings();
    void cardThatComesAgain();
    void cardFollowsTheText_data();
    void cardFollowsTheText();
    void previewImage();
    void instantView();
    void miniBubbles();

private:
    // Signs anew on each call, so two results may differ in their signature. A test that needs
    // identical bytes twice keeps one copy.
    QByteArray signedData() const {
        return nuvaro::standin::signedLinkPreview(samplePreview(), control_.contentPrivateKeyPem());
    }
    // Returns the model's message id, which differs in meaning from the sender's id passed in.
    // Tests use the returned id to look the message up, and drop chat 1 from the cache to have it
    // read again.
    qint64 addText(Rig& rig, qint64 senderMessageId, const QString& text) {
        return rig.add(messagestest::message(quint64(senderMessageId), text));
    }

    nuvaro::standin::StandinControl control_;
};

// The text is lower-cased first; the first pattern needs a final word character, "#", "/",
// "{" or "}", the lone one takes any allowed final character but nothing else around it.
void LinkPreviewsTest::urlPatterns_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("only");
    QTest::newRow("capitals") << "HTTPS://EXAMPLE.COM/PATH"
                              << "https://example.com/path" << true;
    QTest::newRow("in a sentence") << "See https://Example.com/a?b=1 now"
                                   << "https://example.com/a?b=1" << false;
    QTest::newRow("followed by a word") << "https://example.com word"
                                        << "https://example.com" << false;
    QTest::newRow("final dot") << "https://example.com/a."
                               << "https://example.com/a" << true;
    QTest::newRow("user, port") << "http://user:pw@host.org:8080/x"
                                << "http://user:pw@host.org:8080/x" << true;
    QTest::newRow("no scheme") << "example.com"
                               << "" << false;
    QTest::newRow("other scheme") << "ftp://example.com"
                                  << "" << false;
}

void LinkPreviewsTest::urlPatterns() {
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(bool, only);
    QCOMPARE(UserMessagesModel::getFirstUrl(text), first);
    QCOMPARE(UserMessagesModel::isOnlyUrl(text), only);
}

// Every preview is stored; only one whose signature covers exactly the record and verifies
// against the held certificate is valid and shown.
void LinkPreviewsTest::signedPreviews_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<bool>("valid");
    // Consists of the record followed by the length-prefixed signature. The rows below take these
    // parts and join them differently to damage one aspect at a time.
    const QByteArray good = signedData();
    const QByteArray record = nuvaro::standin::linkPreviewRecord(samplePreview());
    const QByteArray signature =
        nuvaro::standin::signWithKey(record, control_.contentPrivateKeyPem());
    const QByteArray cert = control_.contentCertificatePem();
    QTest::newRow("signed") << good << cert << true;
    // The signature is right for the record, but a zero byte lies between the two. It is covered
    // by no signature, so accepting this would let unsigned bytes into a valid preview.
    QTest::newRow("extra byte before the signature")
        << record + QByteArray(1, '\0') + lengthPrefixed(signature) << cert << false;
    // Both words have five letters, so the length fields still match and the record stays
    // readable. What fails is the signature check alone.
    QTest::newRow("signed part changed")
        << QByteArray(good).replace("Today", "Tomor") << cert << false;
    // The empty certificate tells the test to send none, so the model has nothing to verify
    // against.
    QTest::newRow("no certificate") << good << QByteArray() << false;
    QTest::newRow("other certificate") << good << otherCertificate() << false;
    QTest::newRow("no signature") << record << cert << false;
    const auto rsa = rsaCertificateAndKey();
    // A failed check leaves the data function here, before the row with an empty key and
    // certificate could be added.
    QVERIFY(!rsa.first.isEmpty());
    // Shows that verification works with an RSA key in the held certificate, with the preview
    // signed by the matching private key.
    QTest::newRow("RSA certificate")
        << nuvaro::standin::signedLinkPreview(samplePreview(), rsa.second) << rsa.first << true;
}

void LinkPreviewsTest::signedPreviews() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, certificate);
    QFETCH(bool, valid);
    Rig rig;
    QVERIFY(rig.ready);
    if (!certificate.isEmpty()) {
        emit rig.transfer->callbackContentCertReceived(certificate);
        QVERIFY(rig.model->hasContentCertificate());
    }
    // The text is the card's own link. With another text even a verified card would be hidden, and
    // the rows would no longer test the signature.
    const qint64 id = addText(rig, 11, QStringLiteral("https://example.org/news"));
    const auto message = rig.model->getMessageById(id);
    // The return value says that the record was readable and stored, not that its signature holds,
    // so it is true for the invalid rows too.
    QVERIFY(rig.model->processPreview(message, data));
    QVERIFY(message->previewInfo);
    QCOMPARE(message->previewInfo->valid, valid);

    // Read back from the store.
    rig.model->removeChatMesagesFromCache(1, 0);
    CoreApi::MessagePreviewInfo info;
    QByteArray mime;
    // An unverified preview is answered as if there were none: WrongMessageKind here, and the
    // plain text type below.
    QCOMPARE(rig.model->getMessagePreviewInfo(id, info),
             valid ? Result::Success : Result::WrongMessageKind);
    QCOMPARE(rig.model->getMessageMimeType(id, mime), Result::Success);
    QCOMPARE(mime,
             QByteArray(valid ? CoreApi::MIMETYPE_TEXT_WITH_PREVIEW : CoreApi::MIMETYPE_TEXT));
    // The stored record keeps title and image size whether or not it verified. The flag alone
    // decides whether it is shown.
    const auto stored = rig.model->getMessageById(id);
    QVERIFY(stored->previewInfo);
    QCOMPARE(stored->previewInfo->valid, valid);
    QCOMPARE(stored->previewInfo->title, QStringLiteral("Morgenzeitung \u00e4"));
    QCOMPARE(stored->previewInfo->imageWidth, 64);
    if (valid) {
        QCOMPARE(info.normalizedUrl, QStringLiteral("example.org/news"));
        QCOMPARE(info.scaledImage, QByteArray("\x89PNG small", 10));
        QVERIFY(!info.sign.isEmpty());
    }
    // A record that cannot be read is not stored at all.
    const qint64 other = addText(rig, 12, QStringLiteral("x"));
    // Six bytes end inside the record's first fields, so reading fails and the message is left
    // without preview information.
    QVERIFY(!rig.model->processPreview(rig.model->getMessageById(other), data.left(6)));
    QVERIFY(!rig.model->getMessageById(other)->previewInfo);
}

// Only a PEM certificate replaces the held one; DER and damaged text are ignored.
void LinkPreviewsTest::contentCertificateForms() {
    Rig rig;
    QVERIFY(rig.ready);
    const QByteArray pem = control_.contentCertificatePem();
    QByteArray der;
    {
        // Drops the BEGIN line and what follows the base64 text. The line breaks in between are
        // skipped by fromBase64, which leaves the DER bytes.
        const QByteArray body = pem.mid(pem.indexOf('\n') + 1);
        der = QByteArray::fromBase64(body.left(body.indexOf("-----END")));
    }
    QVERIFY(!der.isEmpty());
    emit rig.transfer->callbackContentCertReceived(der);
    QVERIFY(!rig.model->hasContentCertificate());
    emit rig.transfer->callbackContentCertReceived(pem);
    QVERIFY(rig.model->hasContentCertificate());
    // From here on a good certificate is held. The broken PEM and the DER form are sent after it,
    // and the valid preview at the end shows that neither of them displaced it.
    emit rig.transfer->callbackContentCertReceived(
        "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n");
    emit rig.transfer->callbackContentCertReceived(der);
    const auto message = rig.model->getMessageById(addText(rig, 11, QStringLiteral("t")));
    QVERIFY(rig.model->processPreview(message, signedData()));
    QVERIFY(message->previewInfo->valid);
}

// Every cut of a signed preview and a few thousand damaged copies read without harm: the
// signed part stays the input's start and nothing read is longer than the input.
void LinkPreviewsTest::previewReaderRobustness() {
    const QByteArray good = signedData();
    // Refusing the input counts as a pass. When the reader accepts it, the signed part must be the
    // input's beginning, and both parts together must fit into the input, so a damaged length
    // field cannot make it read past the end.
    auto check = [](const QByteArray& bytes) {
        CoreApi::SignedPreviewData read;
        if (!CoreApi::readSignedPreviewData(bytes, read)) return true;
        return bytes.startsWith(read.signedPart) &&
               read.signedPart.size() + read.signature.size() <= bytes.size();
    };
    // Starts with the empty input and includes the complete one.
    for (int n = 0; n <= good.size(); ++n)
        QVERIFY2(check(good.left(n)), qPrintable(QString::number(n)));
    // A fixed seed repeats the same damage in each run. A round overwrites one to four positions,
    // which may coincide or receive the byte they already had.
    QRandomGenerator random(4711);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = good;
        for (int flips = 1 + int(random.bounded(4)); flips > 0; --flips)
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        QVERIFY(check(damaged));
    }
    // The undamaged input must be accepted. Otherwise a reader that refuses everything would pass
    // the loops above.
    CoreApi::SignedPreviewData read;
    QVERIFY(CoreApi::readSignedPreviewData(good, read));
    QCOMPARE(read.signedPart, nuvaro::standin::linkPreviewRecord(samplePreview()));
}

// The preview the stand-in answers for a URL a test set verifies against the content
// certificate it hands out.
void LinkPreviewsTest::standinAnswersSignedPreviews() {
    nuvaro::standin::ChatService chats(control_);
    chats.setLinkPreview("https://example.org/news", samplePreview());
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        // The request is the 64-bit request number, the URL with its 32-bit length, and a 32-bit
        // number: 8 + 4 + 24 + 4 = 40 bytes for this URL.
        out << quint64(5) << QByteArray("https://example.org/news") << quint32(10);
    }
    const auto reply = chats.answerInfo("someone", 0x0B52, request);
    QVERIFY(reply);
    // The answer's command is the request's with the top bit set: 0x0B52 | 0x8000 = 0x8B52.
    QCOMPARE(reply->command, quint16(0x8B52));
    // Opaque and result code, then the preview data.
    QCOMPARE(reply->payload.mid(8, 8), QByteArray(8, '\0'));
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    const auto message = rig.model->getMessageById(addText(rig, 21, QStringLiteral("t")));
    // Skips the 8 bytes of the request number and the 8 of the result code. The rest is passed on
    // as it would be for a received preview.
    QVERIFY(rig.model->processPreview(message, reply->payload.mid(16)));
    QVERIFY(message->previewInfo->valid);
    QCOMPARE(message->previewInfo->url, QStringLiteral("https://example.org/news"));
}

// With page previews on, a link to a page on 127.0.0.1 with no preview set is answered from the
// page's meta tags, signed as set previews are; a page without them gets the refusal.
void LinkPreviewsTest::standinReadsLoopbackPages() {
    using nuvaro::standin::PreviewImageServer;
    PreviewImageServer pages;
    QVERIFY(pages.start());
    PreviewImageServer::Answer page;
    page.kind = PreviewImageServer::Answer::Body;
    page.contentType = "text/html";
    // The title contains an HTML entity on purpose: the card must show "Loopback & co", with the
    // entity decoded.
    page.body = "<html><head><meta property=\"og:title\" content=\"Loopback &amp; co\">"
                "<meta property=\"og:description\" content=\"Served here\"></head></html>";
    pages.setAnswer("/card", page);
    page.body = "<html><head><title>No card</title></head></html>";
    pages.setAnswer("/plain", page);

    nuvaro::standin::ChatService chats(control_);
    chats.setLinkPreview("https://example.org/news", samplePreview());
    // Uses request number 6, which must come back in the fetch order and in the first 8 bytes of
    // the replies below.
    const auto request = [](const QByteArray& url) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << quint64(6) << url << quint32(10);
        return bytes;
    };
    // Page previews are off by default, so even a loopback page gives nothing to fetch until they
    // are switched on.
    QVERIFY(!chats.pagePreviewToFetch(0x0B52, request(pages.url("/card"))));
    chats.setPagePreviews(true);
    QVERIFY(!chats.pagePreviewToFetch(0x0B52, request("https://example.org/news")));
    QVERIFY(!chats.pagePreviewToFetch(0x0B52, request("http://example.org/page")));
    // Elsewhere nothing is fetched: no card, and a set preview still answers.
    const auto elsewhere = chats.answerInfo("someone", 0x0B52, request("http://example.org/page"));
    QVERIFY(elsewhere);
    // The refusal is 16 bytes long: request number 6, a result code other than zero, and no
    // preview data.
    QCOMPARE(elsewhere->payload, QByteArray::fromHex("00000000000000064000002000000001"));
    const auto set = chats.answerInfo("someone", 0x0B52, request("https://example.org/news"));
    QVERIFY(set);
    QCOMPARE(set->payload.mid(8, 8), QByteArray(8, '\0'));
    QVERIFY(set->payload.size() > 16);
    // The same payload under another command is not taken for a preview request.
    QVERIFY(!chats.pagePreviewToFetch(0x0B53, request(pages.url("/card"))));
    // Yields the request number and the URL to read. The work is split in three: this call
    // decides, fetchPagePreview reads the page, and pagePreviewAnswer turns the outcome into the
    // reply.
    const auto fetch = chats.pagePreviewToFetch(0x0B52, request(pages.url("/card")));
    QVERIFY(fetch);
    QCOMPARE(fetch->first, quint64(6));
    QCOMPARE(fetch->second, pages.url("/card"));

    const auto reply = chats.pagePreviewAnswer(
        6, fetch->second, nuvaro::standin::fetchPagePreview(fetch->second));
    QCOMPARE(reply.command, quint16(0x8B52));
    // Request number 6 followed by a zero result code, after which the signed preview begins.
    QCOMPARE(reply.payload.left(16), QByteArray::fromHex("00000000000000060000000000000000"));
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    // The message text is the fetched URL itself, so that the card belongs to a link the text
    // contains.
    const auto message = rig.model->getMessageById(addText(rig, 22, QString::fromUtf8(fetch->second)));
    QVERIFY(rig.model->processPreview(message, reply.payload.mid(16)));
    QVERIFY(message->previewInfo->valid);
    QCOMPARE(message->previewInfo->title, QStringLiteral("Loopback & co"));
    QCOMPARE(message->previewInfo->description, QStringLiteral("Served here"));
    // Kept: the page is not read again for the same link.
    QVERIFY(!chats.pagePreviewToFetch(0x0B52, request(pages.url("/card"))));
    // The one request came from the explicit fetch above. Asking the chat service about the link
    // does not load the page.
    QCOMPARE(pages.received("/card"), 1);

    const QByteArray plain = pages.url("/plain");
    const auto refused = chats.pagePreviewAnswer(7, plain, nuvaro::standin::fetchPagePreview(plain));
    QCOMPARE(refused.payload, QByteArray::fromHex("00000000000000074000002000000001"));
    // A refusal is not kept, unlike a card: the same link is offered for fetching again, so a page
    // that gains its tags later can still get a preview.
    QVERIFY(chats.pagePreviewToFetch(0x0B52, request(plain)));
}

// Previews arrive with received messages, with edits, and as answers of preview requests.
void LinkPreviewsTest::previewsWithMessagesAndRequests() {
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    // The two signals tell a changed message from an edited one, and the counts below depend on
    // both spies being in place before the first message arrives.
    QSignalSpy changed(rig.model.get(), &UserMessagesModelInterface::callbackMessageChanged);
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);

    // A group message.
    rig.chatInfo->serverIds.insert(3, 300);
    DownloadedMessage in = groupLink(31, CoreApi::MIMETYPE_TEXT_WITH_PREVIEW);
    in.previewData = signedData();
    bool added = false;
    rig.model->chatMessageReceived(in, true, &added);
    QVERIFY(added);
    auto received = rig.model->getMessageBySenderMessageId(kPeer, 31);
    QVERIFY(received && received->previewInfo && received->previewInfo->valid);

    // An edit that only adds the preview is a change, not an edit.
    in.senderMessageId = 32;
    in.metaInfo.senderMessageId = 32;
    in.previewData.clear();
    // The second message has the link but no card yet, so that the edit below has something to
    // add.
    rig.model->chatMessageReceived(in, true, &added);
    auto plain = rig.model->getMessageBySenderMessageId(kPeer, 32);
    QVERIFY(plain && !plain->previewInfo);
    // Copies the message with its text and ids. Apart from the time, the card is the difference,
    // which is what makes this a change and not an edit.
    auto edit = std::make_shared<DownloadedMessage>(in);
    edit->previewData = signedData();
    edit->editTime = QDateTime::fromMSecsSinceEpoch(1700000005000);
    emit rig.transfer->callbackMessageEdited(edit);
    // The pointer obtained before the edit shows the new preview, so the edit updated the message
    // object held in memory and did not replace it.
    QVERIFY(plain->previewInfo && plain->previewInfo->valid);
    QVERIFY(!plain->edited);
    QCOMPARE(edited.count(), 0);
    QCOMPARE(changed.count(), 1);
    // Nor after a restart, and the same edit again (the sender's own devices get it while the
    // message has its preview already) leaves it so.
    emit rig.transfer->callbackMessageEdited(edit);
    QVERIFY(!plain->edited);
    QCOMPARE(edited.count(), 0);
    // Reads the edited flag from the database rows, past the model's cache. A row that is not
    // found counts as edited, so the check that message 32 is unedited also fails when it was not
    // stored.
    const auto storedEdited = [&rig](qint64 senderMessageId) {
        QList<std::shared_ptr<_Message>> stored;
        rig.store.messages.getChatMessages(3, 0, 100, stored);
        for (const auto& row : stored) {
            if (row->senderMessageId == senderMessageId) return row->edited;
        }
        return true;
    };
    QVERIFY(!storedEdited(32));
    // A new text with its preview is an edit.
    edit->data = "https://example.org/news today";
    edit->editTime = QDateTime::fromMSecsSinceEpoch(1700000009000);
    emit rig.transfer->callbackMessageEdited(edit);
    QVERIFY(plain->edited);
    QCOMPARE(edited.count(), 1);
    QVERIFY(storedEdited(32));
    changed.clear();

    // Preview requests: the request number is the message id; failures change nothing.
    const qint64 own = addText(rig, 33, QStringLiteral("https://example.org/news"));
    // A failed request must emit no change, so the view is not refreshed for nothing.
    emit rig.transfer->callbackPreviewForUrlResult(quint64(own), Api::PreviewNotDelivered,
                                                   QByteArray());
    QCOMPARE(changed.count(), 0);
    emit rig.transfer->callbackPreviewForUrlResult(quint64(own), Api::PreviewSuccess, signedData());
    QCOMPARE(changed.count(), 1);
    // The signal's second argument is the id of the message that got its preview.
    QCOMPARE(changed.last().at(1).toLongLong(), own);
    QVERIFY(rig.model->getMessageById(own)->previewInfo->valid);
    // No message has the id 99999, so even a successful answer is dropped without a signal.
    emit rig.transfer->callbackPreviewForUrlResult(99999, Api::PreviewSuccess, signedData());
    QCOMPARE(changed.count(), 1);
}

void LinkPreviewsTest::cardOfAMessageAPageBrings_data() {
    // The columns give the state in which the page delivers the message: with or without a card,
    // and with or without a time of change. The last column is the flag expected in memory and in
    // the store.
    QTest::addColumn<bool>("withCard");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("edited");
    // The sender's client adds a link's card as an edit that keeps the text, and the service
    // gives the message the time of that change; a text edit drops the card.
    QTest::newRow("card added after sending") << true << true << false;
    QTest::newRow("text edited") << false << true << true;
    // With no time of change the message is unedited for that reason alone. The first row is the
    // harder case, where a time is present and the card has to explain it.
    QTest::newRow("card sent with the message") << true << false << false;
}

// A message that reaches the chat through a page of its history (a device away while it was
// sent) comes as it is now, with the time of its last change.
void LinkPreviewsTest::cardOfAMessageAPageBrings() {
    QFETCH(bool, withCard);
    QFETCH(bool, changed);
    QFETCH(bool, edited);
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    rig.chatInfo->serverIds.insert(3, 300);
    DownloadedMessage in =
        groupLink(34, withCard ? CoreApi::MIMETYPE_TEXT_WITH_PREVIEW : CoreApi::MIMETYPE_TEXT);
    if (withCard) in.previewData = signedData();
    // Left unset when nothing changed, so that the model sees a message without an edit time.
    if (changed) in.editTime = QDateTime::fromMSecsSinceEpoch(1700000004000);
    bool added = false;
    // The second argument is false here, while the test of directly received messages passes true.
    rig.model->chatMessageReceived(in, false, &added);
    QVERIFY(added);
    const auto message = rig.model->getMessageBySenderMessageId(kPeer, 34);
    QVERIFY(message);
    QCOMPARE(bool(message->previewInfo), withCard);
    QCOMPARE(message->edited, edited);
    QList<std::shared_ptr<_Message>> stored;
    rig.store.messages.getChatMessages(3, 0, 100, stored);
    // The row count shows that the message was stored once. The flag is compared in the store as
    // well, since it would otherwise come back wrong after a restart.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first()->edited, edited);
}

// The edit that added a card comes again where the message has it already: the sender's
// program reads its own notices at its next start, and a page brings the message as it is now,
// card and all, before its edit notice is read.
void LinkPreviewsTest::cardThatComesAgain() {
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    // Signing again gives another signature; the edit carries the very bytes it was sent with.
    const QByteArray card = signedData();
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);
    rig.chatInfo->serverIds.insert(3, 300);
    DownloadedMessage in = groupLink(35, CoreApi::MIMETYPE_TEXT_WITH_PREVIEW);
    in.previewData = card;
    in.editTime = QDateTime::fromMSecsSinceEpoch(1700000004000);
    bool added = false;
    rig.model->chatMessageReceived(in, false, &added);
    QVERIFY(added);
    // Carries the same text, card bytes and edit time as the message the page brought, so applying
    // it must change nothing visible.
    auto edit = std::make_shared<DownloadedMessage>(in);
    emit rig.transfer->callbackMessageEdited(edit);
    auto message = rig.model->getMessageBySenderMessageId(kPeer, 35);
    QVERIFY(message && message->previewInfo && message->previewInfo->valid);
    QVERIFY(!message->edited);
    QCOMPARE(edited.count(), 0);

    // Read from the store, as after a restart.
    rig.model->removeChatMesagesFromCache(3, 0);
    message = rig.model->getMessageBySenderMessageId(kPeer, 35);
    QVERIFY(message && message->previewInfo);
    // The card is processed a second time on a message loaded from the store, which already has a
    // row for its preview.
    QVERIFY(rig.model->processPreview(message, card));
    // Looks at the database error separately, so that a statement that failed while storing the
    // card again is noticed, with its text in the test output.
    QVERIFY2(rig.store.messages.lastError().text().isEmpty(),
             qPrintable(rig.store.messages.lastError().text()));
    QCOMPARE(message->previewInfo->title, QStringLiteral("Morgenzeitung \u00e4"));
    QVERIFY(message->previewInfo->valid);
}

void LinkPreviewsTest::cardFollowsTheText_data() {
    // An empty edited text means that no edit takes place. The last column says whether the card
    // is shown at the end, after the edit if there is one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("editedText");
    QTest::addColumn<bool>("shown");
    const QString link = QStringLiteral("https://example.org/news");
    QTest::newRow("the link of the card") << link << false << QString() << true;
    // The comparison of link and card must ignore case, because links are taken from the
    // lower-cased text.
    QTest::newRow("the link in capitals") << link.toUpper() << false << QString() << true;
    // A sender may attach the signed card of any page to any text.
    QTest::newRow("another page's card")
        << QStringLiteral("https://bank.example/login") << false << QString() << false;
    QTest::newRow("a longer address beginning with the card's")
        << link + QStringLiteral(".evil.example/") << false << QString() << false;
    // Here the link ends at the space, so it is still the card's link although the text goes on.
    QTest::newRow("edit keeps the link")
        << link << false << link + QStringLiteral(" today") << true;
    QTest::newRow("edit takes the link out") << link << false << QStringLiteral("see you") << false;
    QTest::newRow("own edit takes the link out")
        << link << true << QStringLiteral("see you") << false;
}

// The card stands for the link in the text: with the link gone the message is a plain text,
// which opens no page the text does not show, also when read again from the store.
void LinkPreviewsTest::cardFollowsTheText() {
    QFETCH(QString, text);
    QFETCH(bool, own);
    QFETCH(QString, editedText);
    QFETCH(bool, shown);
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    auto data = messagestest::message(61, text);
    // The model edits the user's own messages through editMessage, so this row needs the user's
    // hash as sender and an outgoing type.
    if (own) {
        data.senderHash = rig.converter->getMyHash();
        data.type = CoreApi::MessageType::Outgoing;
    }
    const qint64 id = rig.add(data);
    QVERIFY(id > 0);
    // Succeeds for a card that belongs to another page too: the card is read and stored, and
    // whether it is shown is decided by comparing it with the text.
    QVERIFY(rig.model->processPreview(rig.model->getMessageById(id), signedData()));
    if (!editedText.isEmpty() && own) {
        QCOMPARE(rig.model->editMessage(id, editedText, QByteArray()), Result::Success);
    } else if (!editedText.isEmpty()) {
        // An edit by the other side arrives through the transfer's signal. The message is found by
        // sender hash and sender message id, so both must equal those of the message added above.
        // No chat id is set.
        auto edit = std::make_shared<DownloadedMessage>();
        edit->mimeType = CoreApi::MIMETYPE_TEXT;
        edit->data = editedText.toUtf8();
        edit->senderMessageId = 61;
        edit->metaInfo.senderHash = kPeer;
        edit->metaInfo.senderMessageId = 61;
        edit->editTime = QDateTime::fromMSecsSinceEpoch(1700000009000);
        emit rig.transfer->callbackMessageEdited(edit);
        QCOMPARE(rig.model->getMessageById(id)->text, editedText);
    }
    // The first pass uses the message in memory. The second drops chat 1 from the cache first, so
    // the same answers must come from the stored data.
    for (const bool fromStore : {false, true}) {
        if (fromStore) rig.model->removeChatMesagesFromCache(1, 0);
        const auto message = rig.model->getMessageById(id);
        QVERIFY(message);
        QCOMPARE(UserMessagesModel::getMimeTypeByMessage(message),
                 QByteArray(shown ? CoreApi::MIMETYPE_TEXT_WITH_PREVIEW : CoreApi::MIMETYPE_TEXT));
        CoreApi::MessagePreviewInfo info;
        QCOMPARE(rig.model->getMessagePreviewInfo(id, info),
                 shown ? Result::Success : Result::WrongMessageKind);
    }
    QSignalSpy answers(rig.model.get(), &UserMessagesModelInterface::callbackIVResult);
    rig.model->requestMessageIV(id);
    // A shown card sends one request, whose answer is still outstanding. A hidden one sends none
    // and is answered at once, so the card's page is not asked for behind the user's back.
    QCOMPARE(rig.transfer->ivRequests.size(), shown ? 1 : 0);
    QCOMPARE(answers.count(), shown ? 0 : 1);
}

void LinkPreviewsTest::previewImage() {
    Rig rig;
    QVERIFY(rig.ready);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    const qint64 bare = addText(rig, 41, QStringLiteral("no link"));
    const qint64 linked = addText(rig, 42, QStringLiteral("https://example.org/news"));
    QVERIFY(rig.model->processPreview(rig.model->getMessageById(linked), signedData()));
    // The two failures are told apart: an unknown id is MessageNotFound, while a message without a
    // preview is WrongMessageKind.
    QCOMPARE(rig.model->setMessagePreviewImage(99999, "img"), Result::MessageNotFound);
    QCOMPARE(rig.model->setMessagePreviewImage(bare, "img"), Result::WrongMessageKind);
    QCOMPARE(rig.model->setMessagePreviewImage(linked, "full image"), Result::Success);
    // Setting the image a second time must replace the first one. After the cache is emptied the
    // second image has to come back from the store.
    QCOMPARE(rig.model->setMessagePreviewImage(linked, "full image 2"), Result::Success);
    rig.model->removeChatMesagesFromCache(1, 0);
    QByteArray image;
    QString url;
    QCOMPARE(rig.model->getMessagePreviewImage(linked, image, url), Result::Success);
    QCOMPARE(image, QByteArray("full image 2"));
    // The image is returned together with the URL of the card it belongs to.
    QCOMPARE(url, QStringLiteral("https://example.org/news"));
}

// Answers carry the request number; a message without a (verified) preview answers 1 at once.
void LinkPreviewsTest::instantView() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy answers(rig.model.get(), &UserMessagesModelInterface::callbackIVResult);
    const qint64 bare = addText(rig, 51, QStringLiteral("plain"));
    rig.model->requestMessageIV(bare);
    rig.model->requestMessageIV(99999);
    // Both answers are already there without running the event loop, and nothing has gone out to
    // the transfer.
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.at(0).at(0).toLongLong(), bare);
    QCOMPARE(answers.at(0).at(1).value<CoreApi::IVForMessageResult>(),
             CoreApi::IVForMessageResult::NoPreview);
    QCOMPARE(answers.at(1).at(0).toLongLong(), qint64(99999));
    QVERIFY(rig.transfer->ivRequests.isEmpty());

    // Unverified: not shown, so not asked for either.
    const qint64 linked = addText(rig, 52, QStringLiteral("https://example.org/news"));
    // No certificate has been received yet, so this preview is stored as unverified. The request
    // for it brings the third immediate answer.
    QVERIFY(rig.model->processPreview(rig.model->getMessageById(linked), signedData()));
    rig.model->requestMessageIV(linked);
    QCOMPARE(answers.count(), 3);
    emit rig.transfer->callbackContentCertReceived(control_.contentCertificatePem());
    // A new message is used once the certificate is there, and its preview is verified while it is
    // being processed.
    const qint64 verified = addText(rig, 53, QStringLiteral("https://example.org/news"));
    QVERIFY(rig.model->processPreview(rig.model->getMessageById(verified), signedData()));
    rig.model->requestMessageIV(verified);
    // Asks for a bare URL without a message. The umlaut must leave as the UTF-8 bytes c3 a4, and
    // there is no normalised URL to send along.
    rig.model->requestUrlIV(QStringLiteral("https://example.org/\u00e4"));
    QCOMPARE(rig.transfer->ivRequests.size(), 2);
    const auto byMessage = rig.transfer->ivRequests.at(0);
    QCOMPARE(byMessage.url, QByteArray("https://example.org/news"));
    QCOMPARE(byMessage.normalizedUrl, QByteArray("example.org/news"));
    QCOMPARE(rig.transfer->ivRequests.at(1).url, QByteArray("https://example.org/\xc3\xa4"));
    QVERIFY(rig.transfer->ivRequests.at(1).normalizedUrl.isEmpty());
    QCOMPARE(rig.model->pendingIVRequestsCount(), 2);

    CoreApi::IVUrlInfo info;
    info.url = QStringLiteral("https://iv.example.org/news");
    info.urlType = 1;
    // No request has the number 12345, so this answer is ignored and the count stays at 3.
    emit rig.transfer->callbackIVResult(12345, Api::IVSuccess, info);
    QCOMPARE(answers.count(), 3);
    emit rig.transfer->callbackIVResult(byMessage.requestId, Api::IVSuccess, info);
    // The refusal is sent with a filled-in URL on purpose. The answer below must carry
    // RequestFailed and an empty URL, so nothing from a failed request reaches the caller.
    emit rig.transfer->callbackIVResult(rig.transfer->ivRequests.at(1).requestId, Api::IVRefused3,
                                        info);
    QCOMPARE(answers.count(), 5);
    QCOMPARE(answers.at(3).at(0).toLongLong(), qint64(byMessage.requestId));
    QCOMPARE(answers.at(3).at(1).value<CoreApi::IVForMessageResult>(),
             CoreApi::IVForMessageResult::Success);
    QCOMPARE(answers.at(3).at(2).value<CoreApi::IVUrlInfo>().url, info.url);
    QCOMPARE(answers.at(4).at(1).value<CoreApi::IVForMessageResult>(),
             CoreApi::IVForMessageResult::RequestFailed);
    QVERIFY(answers.at(4).at(2).value<CoreApi::IVUrlInfo>().url.isEmpty());
    // Both the success and the refusal take their request off the pending list.
    QCOMPARE(rig.model->pendingIVRequestsCount(), 0);
}

void LinkPreviewsTest::miniBubbles() {
    Rig rig;
    QVERIFY(rig.ready);
    using MB = CoreApi::MessageMiniBubbleInfoResult;
    QList<std::tuple<MB, QString, QString, QByteArray>> got;
    auto delegate = [&got] {
        // Each call makes a new delegate that appends to the same list, so the list shows which
        // requests were answered, in which order and how often.
        return UserMessagesModelInterface::MiniBubbleDelegate(
            DirectDelivery, [&got](MB r, const QString& u, const QString& t, const QByteArray& a) {
                got << std::make_tuple(r, u, t, a);
            });
    };
    const qint64 link = addText(rig, 61, QStringLiteral("https://nuvaro.test/c/abc"));
    const qint64 empty = addText(rig, 62, QString());
    // No request made, no text, no message: 1 at once.
    rig.model->requestMessageMiniBubbleInfo(link, delegate());
    rig.model->requestMessageMiniBubbleInfo(empty, delegate());
    rig.model->requestMessageMiniBubbleInfo(99999, delegate());
    QCOMPARE(got.size(), 3);
    for (const auto& answer : got) QCOMPARE(std::get<0>(answer), MB::NoRequest);
    // The link did reach the transfer, which made no request of it. The empty text and the unknown
    // message were turned away before that point.
    QCOMPARE(rig.transfer->miniBubbleUrls, QList<QByteArray>{"https://nuvaro.test/c/abc"});

    got.clear();
    // Sets the number the transfer gives to the next request. Two requests for the same message
    // thus wait under 9 and 10, each with its own delegate.
    rig.transfer->miniBubbleNumber = 9;
    rig.model->requestMessageMiniBubbleInfo(link, delegate());
    rig.transfer->miniBubbleNumber = 10;
    rig.model->requestMessageMiniBubbleInfo(link, delegate());
    QVERIFY(got.isEmpty());
    // Number 8 was not given to a request, so this answer must reach no delegate.
    emit rig.transfer->callbackMiniBubbleInfoResult(8, Api::MiniBubbleSuccess, "x", "y", "z");
    emit rig.transfer->callbackMiniBubbleInfoResult(9, Api::MiniBubbleSuccess,
                                                    "https://nuvaro.test/c/abc", "Chat", "av");
    emit rig.transfer->callbackMiniBubbleInfoResult(10, Api::MiniBubbleRefused3, "u", "t", "a");
    // The first answer to 9 has already ended that request, so a repeated one is dropped and the
    // delegate is not called again.
    emit rig.transfer->callbackMiniBubbleInfoResult(9, Api::MiniBubbleSuccess, "again", "", "");
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0), std::make_tuple(MB::Success, QStringLiteral("https://nuvaro.test/c/abc"),
                                        QStringLiteral("Chat"), QByteArray("av")));
    // The texts and image that came with the refusal are not passed on: the delegate gets empty
    // values with RequestFailed.
    QCOMPARE(got.at(1), std::make_tuple(MB::RequestFailed, QString(), QString(), QByteArray()));
    QCOMPARE(rig.model->pendingMiniBubbleRequestsCount(), 0);
}

QTEST_GUILESS_MAIN(LinkPreviewsTest)
#include "tst_linkpreviews.moc"
