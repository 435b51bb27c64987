// The file of exported key pairs and chat horizons: the authenticated opening of the blob and
// the reader of the document inside. The first input byte picks which one reads the rest; the
// blob is opened with one fixed derived key, so a seed sealed with it reaches the document.
//
// Properties: only a blob whose MAC matches its plaintext opens, and opening never changes it;
// an accepted document has no more key pairs or horizons than bytes and reads back the same
// after a round trip through the writer.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/models/keysexportfile.h"
#include "fuzzsupport.h"

namespace {

const QString kLogin = QStringLiteral("alice");

const QByteArray& derivedKey() {
    static const QByteArray key =
        keysexport::deriveKey("fuzz-password", QByteArray(keysexport::kSaltBytes, 's'));
    return key;
}

void checkDocument(const QByteArray& json) {
    keysexport::Document document;
    if (keysexport::readDocument(json, kLogin, &document) != CoreApi::KeysImportResult::Ok) {
        return;
    }
    FUZZ_CHECK(document.keyPairs.size() <= json.size(), "more key pairs than bytes");
    FUZZ_CHECK(document.horizons.size() <= json.size(), "more horizons than bytes");
    FUZZ_CHECK(!document.keyPairs.isEmpty(), "a document without key pairs was accepted");
    const QByteArray written = keysexport::writeDocument(document);
    keysexport::Document again;
    FUZZ_CHECK(keysexport::readDocument(written, kLogin, &again) == CoreApi::KeysImportResult::Ok,
               "a written document does not read back");
    FUZZ_CHECK(keysexport::writeDocument(again) == written, "a document changed on its way round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const bool blob = input.byte() & 1;
    const QByteArray rest = input.rest();
    if (!blob) {
        checkDocument(rest);
        return 0;
    }
    const QByteArray copy = rest;
    QByteArray plaintext;
    if (!keysexport::open(rest, derivedKey(), &plaintext)) {
        FUZZ_CHECK(plaintext.isEmpty(), "a refused blob left a plaintext behind");
        return 0;
    }
    FUZZ_CHECK(rest == copy, "opening changed the blob");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), derivedKey().constData(), keysexport::kMacBytes,
         reinterpret_cast<const unsigned char*>(plaintext.constData()), size_t(plaintext.size()),
         mac, &length);
    FUZZ_CHECK(QByteArray(reinterpret_cast<const char*>(mac), int(length)) ==
                   rest.mid(keysexport::kSaltBytes + keysexport::kIvBytes, keysexport::kMacBytes),
               "a blob opened whose MAC does not match");
    checkDocument(plaintext);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    keysexport::Document document;
    document.login = kLogin;
    KeyPair pair;
    pair.subjectKeyId = QByteArray::fromHex("0a0b0c");
    pair.privateKey = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    pair.certificate = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----\n";
    document.keyPairs << pair;
    document.horizons << ChatFirstMessagesInfo{501, 40, QStringLiteral("svc-7")};
    const QByteArray json = keysexport::writeDocument(document);
    document.horizons.clear();
    const QByteArray noChats = keysexport::writeDocument(document);
    const QByteArray salt(keysexport::kSaltBytes, 's');
    QList<QByteArray> seeds;
    seeds << QByteArray(1, '\0') + json << QByteArray(1, '\0') + noChats
          << QByteArray(1, '\1') + keysexport::seal(json, salt, derivedKey())
          << QByteArray(1, '\1') + keysexport::seal(noChats, salt, derivedKey());
    return seeds;
}
