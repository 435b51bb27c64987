#include <openssl/evp.h>

#include <QtTest>
#include <cstring>
#include <vector>

#include "core/cryptocontainer/pagecodec.h"

using nuvaro::securefs::PageCodec;

namespace {

// AES-256-XTS of one unit with the tweak derived as the container does it: the first 16 bytes
// of SHA-256 over the big-endian tweak value.
std::vector<unsigned char> referenceUnit(const unsigned char key[64], int64_t tweakValue,
                                         const std::vector<unsigned char>& in, bool encrypt) {
    unsigned char be[8];
    for (int i = 0; i < 8; ++i) {
        be[i] = static_cast<unsigned char>(static_cast<uint64_t>(tweakValue) >> (56 - 8 * i));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(be, sizeof(be), digest, &length, EVP_sha256(), nullptr);
    std::vector<unsigned char> out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_xts(), nullptr, key, digest, encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &produced, in.data(), int(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

class TestPageCodec : public QObject {
    Q_OBJECT

private slots:
    // The codec keeps the tweaks of units it used; units far apart that share a place in that
    // store, used in turns, each keep their own tweak.
    void unitsSharingATweakSlotKeepTheirOwnTweak() {
        unsigned char key[64];
        for (int i = 0; i < 64; ++i) {
            key[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        PageCodec codec;
        QVERIFY(codec.setKey(key));
        std::vector<unsigned char> plain(PageCodec::kUnit);
        for (size_t i = 0; i < plain.size(); ++i) {
            plain[i] = static_cast<unsigned char>(i * 7);
        }
        // 0, then multiples of 64 MiB and 4 GiB: every power of two slot count up to 2^20.
        const std::vector<int64_t> tweaks = {
            0,    int64_t(1) << 26, int64_t(1) << 32, 4096, 0, int64_t(1) << 32, int64_t(1) << 26,
            4096, int64_t(1) << 26};
        for (const int64_t tweak : tweaks) {
            std::vector<unsigned char> out(plain.size());
            QCOMPARE(codec.encrypt(tweak, plain.data(), out.data()), 0);
            QVERIFY2(out == referenceUnit(key, tweak, plain, true),
                     qPrintable(QStringLiteral("encrypted with tweak %1").arg(tweak)));
            std::vector<unsigned char> back(plain.size());
            QCOMPARE(codec.decrypt(tweak, out.data(), back.data()), 0);
            QVERIFY(back == plain);
        }
    }
};

QTEST_APPLESS_MAIN(TestPageCodec)
#include "tst_pagecodec.moc"
