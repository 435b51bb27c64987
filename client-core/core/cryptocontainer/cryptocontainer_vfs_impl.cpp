#include "cryptocontainer_vfs_impl.h"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "core/cryptocontainer/pagecodec.h"
#include "core/utils/opensslhandles.h"

namespace {

constexpr int kUnit = 4096;
constexpr int kFillPiece = 65536;
constexpr int64_t kHeaderOffset = 16;
constexpr int kHeaderLength = 193;
constexpr int64_t kSizeRecordOffset = 209;
constexpr int kTrailerLength = 16;
constexpr int kChecksumLength = 16;
// Header unit, one spare unit and the trailer: the smallest container.
constexpr int64_t kMinContainerSize = 2 * kUnit + kTrailerLength;
constexpr int64_t kDefaultCreateSize = 10485760;
constexpr int64_t kLockBytesStart = 0x40000000;
constexpr int64_t kLockBytesEnd = 0x40000200;
constexpr int kKeyMaterialLength = 80;
constexpr int kMasterKeyLength = 64;
constexpr int kMaskAOffset = 64;
constexpr int kMaskBOffset = 72;
constexpr int kKindMainDb = 1;
constexpr int kKindJournal = 2;
constexpr char kJournalSuffix[] = "-journal";
constexpr int kJournalSuffixLength = 8;
// Database units written one after another wait in memory, up to this many, and go to the file
// in one write (see queueDatabaseUnit). SQLite's unix file writes less than 128 KiB per call.
constexpr int kWaitingUnits = 31;
// Database pages read one after another are fetched from the file in windows that start at two
// units and double with every further window of the same run, up to this many bytes: SQLite
// reads a blob's overflow pages one call each.
constexpr int kReadAheadMin = 2 * 4096;
constexpr int kReadAheadMax = 256 * 1024;

// Header layout, offsets inside the 193 bytes.
constexpr int kHdrSalt = 1;
constexpr int kHdrNonce = 33;
constexpr int kHdrTweak = 65;
constexpr int kHdrCheck = 81;
constexpr int kHdrWrapped = 113;

// Mixed into the password check value; fixed for every container.
constexpr unsigned char kCheckTag[8] = {'n', 'v', 'r', 's', 'f', 's', 'c', 'k'};

namespace ossl = nuvaro::ossl;

// Wipes a stack buffer holding key bytes when it goes out of scope.
template <size_t N>
struct SecretBuffer {
    unsigned char bytes[N];
    ~SecretBuffer() { OPENSSL_cleanse(bytes, N); }
};

// ---- Records ----------------------------------------------------------------------------

struct SfsContainer {
    char* name = nullptr;
    uint32_t step = 0;
    int32_t checksums = 0;
    int32_t fcntlSync = 0;
    int64_t size = 0;         // S
    int64_t dbSize = 0;       // D
    int64_t journalSize = 0;  // J
    int32_t refCount = 0;
    sqlite3_mutex* mutex = nullptr;
    unsigned char keyMaterial[kKeyMaterialLength] = {};
    unsigned char* cache = nullptr;
    int64_t cachePos = -1;
    // The cached unit holds journal bytes not yet stored; written when the journal moves on to
    // another unit and before anything syncs, truncates, moves or reads the journal from disk.
    bool cacheDirty = false;
    int64_t cacheTweak = 0;
    // Encrypted database units that follow each other in the file and are not written yet:
    // `waitingLength` bytes for `waitingStart` on, and D as it was before the first of them.
    unsigned char* waiting = nullptr;
    int64_t waitingStart = 0;
    int waitingLength = 0;
    int64_t dbSizeBeforeWaiting = 0;
    // Stored (encrypted) bytes of the file read ahead of sequential page reads: `aheadLength`
    // bytes from `aheadStart` on. Dropped by every write, truncation, resize and lock change,
    // so that a read never sees bytes older than the file's.
    unsigned char* ahead = nullptr;
    int64_t aheadStart = 0;
    int aheadLength = 0;
    int aheadWindow = 0;
    // Where the last page read ended in the file; -1 after a drop.
    int64_t lastReadEnd = -1;
    // The unit that the last read shorter than a page decrypted: its stored bytes, then its
    // plaintext (whose checksum held), for the database offset `shortUnitOffset`; -1 when none.
    // SQLite reads page 1's change counter at the start of every transaction: while the stored
    // unit is byte for byte what it was, so is its plaintext. Emptied by every write and
    // truncation; after a lock change the comparison with the file decides.
    unsigned char* shortUnit = nullptr;
    int64_t shortUnitOffset = -1;
    // A second descriptor of the container file, only to start the write-back of database
    // units early (see flushWaitingUnits); -1 when it could not be opened.
    int writebackFd = -1;
    // Written database units whose write-back has not been started yet: `hintLength` bytes
    // from `hintStart` on.
    int64_t hintStart = 0;
    int64_t hintLength = 0;
    // From a write of the database's first page to the next sync. SQLite's commit writes its
    // pages in ascending order, always with the first one (its change counter): a write of that
    // page begins the commit's writes, and pages spilled from its cache before are not among them.
    bool committing = false;
    sqlite3_vfs* parent = nullptr;
    sqlite3_file* handle = nullptr;  // open when handleOpen
    bool handleOpen = false;
    SfsContainer* prev = nullptr;
    SfsContainer* next = nullptr;
    ossl::Cipher cipher;
    ossl::Md digest;
    nuvaro::securefs::PageCodec codec;
    ossl::MdCtx digestCtx;

    ~SfsContainer() {
        if (handleOpen) {
            handle->pMethods->xClose(handle);
        }
        sqlite3_free(handle);
        sqlite3_free(cache);
        sqlite3_free(waiting);
        sqlite3_free(ahead);
        sqlite3_free(shortUnit);
        if (writebackFd >= 0) {
            ::close(writebackFd);
        }
        if (mutex) {
            sqlite3_mutex_free(mutex);
        }
        sqlite3_free(name);
        OPENSSL_cleanse(keyMaterial, sizeof(keyMaterial));
    }
};

struct SfsFile {
    sqlite3_file base;  // methods
    int32_t kind;
    SfsContainer* container;
    sqlite3_file* underlying;
};

struct SfsTmpFile {
    sqlite3_file base;  // methods
    int32_t size;
    int32_t capacity;
    unsigned char* buffer;
};

struct SfsVfs {
    sqlite3_vfs base;
    sqlite3_mutex* mutex;
    sqlite3_vfs* parent;
    SfsContainer* head;
};

std::atomic<SfsCallbacks*> g_callbacks{nullptr};
std::mutex g_registerMutex;

SfsVfs& sfsVfs();

// ---- Small helpers ----------------------------------------------------------------------

void putBigEndian(int64_t value, unsigned char out[8]) {
    const uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    }
}

int64_t getBigEndian(const unsigned char in[8]) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | in[i];
    }
    return static_cast<int64_t>(v);
}

void putMasked(int64_t value, const unsigned char* mask, unsigned char out[8]) {
    putBigEndian(value, out);
    for (int i = 0; i < 8; ++i) {
        out[i] ^= mask[i];
    }
}

int64_t getMasked(const unsigned char in[8], const unsigned char* mask) {
    unsigned char plain[8];
    for (int i = 0; i < 8; ++i) {
        plain[i] = in[i] ^ mask[i];
    }
    return getBigEndian(plain);
}

const unsigned char* maskA(const SfsContainer* c) {
    return c->keyMaterial + kMaskAOffset;
}

const unsigned char* maskB(const SfsContainer* c) {
    return c->keyMaterial + kMaskBOffset;
}

int64_t roundUpToMultiple(int64_t value, int64_t step) {
    return ((value + step - 1) / step) * step;
}

void pageChecksum(const unsigned char* data, int length, unsigned char out[kChecksumLength]) {
    nuvaro::securefs::PageCodec::checksum(data, length, out);
}

int fileRead(sqlite3_file* f, void* buffer, int amount, int64_t offset) {
    return f->pMethods->xRead(f, buffer, amount, offset);
}

int fileWrite(sqlite3_file* f, const void* buffer, int amount, int64_t offset) {
    return f->pMethods->xWrite(f, buffer, amount, offset);
}

// One-off AES-256-XTS over a short buffer (header check value and wrapped key material).
// Returns the number of bytes produced, or -1.
int xtsOneShot(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* tweak,
               const unsigned char* in, int length, unsigned char* out, int encrypt) {
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, tweak, encrypt, nullptr) != 1) {
        return -1;
    }
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &produced, in, length) != 1) {
        return -1;
    }
    return produced;
}

// ---- Unit cipher ------------------------------------------------------------------------

int blockCipher(SfsContainer* c, int64_t tweakValue, const unsigned char* in, unsigned char* out,
                bool encrypt) {
    return encrypt ? c->codec.encrypt(tweakValue, in, out) : c->codec.decrypt(tweakValue, in, out);
}

int keyUnitContexts(SfsContainer* c) {
    return c->codec.setKey(c->keyMaterial) ? SQLITE_OK : SQLITE_ERROR;
}

// The commit's sync follows the writes of database units: the disk starts on them while the
// next units are still being encrypted, instead of all at once at the sync. A hint only: the
// sync still decides what is durable. Each start submits the range to the disk at once, which
// costs a notification of the (virtual) device: writes that follow each other are started
// together, a few MiB at a time, rather than every run of units alone.
constexpr int64_t kWritebackSpan = 4 * 1024 * 1024;
constexpr int64_t kWritebackMinRun = 64 * 1024;

void startWriteback(SfsContainer* c) {
    if (c->hintLength > 0) {
        sync_file_range(c->writebackFd, c->hintStart, c->hintLength, SYNC_FILE_RANGE_WRITE);
    }
    c->hintLength = 0;
}

void hintWriteback(SfsContainer* c, int64_t start, int64_t length) {
    if (c->hintLength > 0 && start != c->hintStart + c->hintLength) {
        // Pages spilled from SQLite's cache in the middle of a transaction go out one at a
        // time, far from each other and often again later: a start for each alone costs a
        // notification of the device and gains nothing before the commit's sync. A commit's
        // own runs, however short, are what its sync waits for.
        if (c->committing || c->hintLength >= kWritebackMinRun) {
            startWriteback(c);
        }
        c->hintLength = 0;
    }
    if (c->hintLength == 0) {
        c->hintStart = start;
    }
    c->hintLength += length;
    if (c->hintLength >= kWritebackSpan) {
        startWriteback(c);
    }
}

void dropReadAhead(SfsContainer* c) {
    c->aheadLength = 0;
    c->aheadWindow = 0;
    c->lastReadEnd = -1;
}

void dropShortUnit(SfsContainer* c) {
    c->shortUnitOffset = -1;
}

// Writes the waiting database units. When that fails, D goes back to what it was before them,
// as if each of them had failed; they are dropped either way.
int flushWaitingUnits(SfsContainer* c) {
    if (c->waitingLength == 0) {
        return SQLITE_OK;
    }
    dropReadAhead(c);
    const int rc = fileWrite(c->handle, c->waiting, c->waitingLength, c->waitingStart);
    if (rc != SQLITE_OK) {
        c->dbSize = std::min(c->dbSize, c->dbSizeBeforeWaiting);
    } else if (c->writebackFd >= 0) {
        hintWriteback(c, c->waitingStart, c->waitingLength);
    }
    c->waitingLength = 0;
    return rc;
}

// Every other access to the container file first writes the waiting units, so that the file
// sees the writes in the order they were made: reads find them, and a sync covers them. The
// container mutex (recursive) keeps another connection from queueing in between.
template <typename Access>
int afterWaitingUnits(SfsContainer* c, Access access) {
    sqlite3_mutex_enter(c->mutex);
    int rc = flushWaitingUnits(c);
    if (rc == SQLITE_OK) {
        rc = access(c->handle);
    }
    sqlite3_mutex_leave(c->mutex);
    return rc;
}

int containerRead(SfsContainer* c, void* buffer, int amount, int64_t offset) {
    return afterWaitingUnits(
        c, [&](sqlite3_file* handle) { return fileRead(handle, buffer, amount, offset); });
}

int containerWrite(SfsContainer* c, const void* buffer, int amount, int64_t offset) {
    return afterWaitingUnits(c, [&](sqlite3_file* handle) {
        dropReadAhead(c);
        dropShortUnit(c);
        return fileWrite(handle, buffer, amount, offset);
    });
}

int containerSync(SfsContainer* c, int flags) {
    return afterWaitingUnits(c, [&](sqlite3_file* handle) {
        // The sync writes the rest of what was held back from an early start.
        c->hintLength = 0;
        c->committing = false;
        return handle->pMethods->xSync(handle, flags);
    });
}

int containerTruncate(SfsContainer* c, int64_t size) {
    return afterWaitingUnits(c, [&](sqlite3_file* handle) {
        dropReadAhead(c);
        dropShortUnit(c);
        return handle->pMethods->xTruncate(handle, size);
    });
}

// containerRead for callers that hold the container mutex: a page read takes it once.
int heldRead(SfsContainer* c, void* buffer, int amount, int64_t offset) {
    const int rc = flushWaitingUnits(c);
    return rc != SQLITE_OK ? rc : fileRead(c->handle, buffer, amount, offset);
}

// Points `*stored` at the `amount` stored bytes of the file at `fileOffset`, a run of whole
// database units: inside the read-ahead when it holds them, else read into `out`. A read that
// follows the previous one fills the read-ahead with the next window first.
int readStoredUnits(SfsContainer* c, unsigned char* out, int amount, int64_t fileOffset,
                    const unsigned char** stored) {
    *stored = out;
    if (c->aheadLength > 0 && fileOffset >= c->aheadStart &&
        fileOffset + amount <= c->aheadStart + c->aheadLength) {
        *stored = c->ahead + (fileOffset - c->aheadStart);
        c->lastReadEnd = fileOffset + amount;
        return SQLITE_OK;
    }
    const bool sequential = fileOffset == c->lastReadEnd;
    c->lastReadEnd = fileOffset + amount;
    c->aheadLength = 0;
    if (!sequential) {
        c->aheadWindow = 0;
        return heldRead(c, out, amount, fileOffset);
    }
    c->aheadWindow =
        c->aheadWindow == 0 ? kReadAheadMin : std::min(2 * c->aheadWindow, kReadAheadMax);
    // Only the database area: the free space after it is random fill.
    const int64_t areaEnd = c->dbSize + kUnit;
    const int window = static_cast<int>(std::min<int64_t>(c->aheadWindow, areaEnd - fileOffset));
    if (window <= amount) {
        return heldRead(c, out, amount, fileOffset);
    }
    if (!c->ahead) {
        c->ahead = static_cast<unsigned char*>(sqlite3_malloc(kReadAheadMax));
        if (!c->ahead) {
            return heldRead(c, out, amount, fileOffset);
        }
    }
    const int rc = heldRead(c, c->ahead, window, fileOffset);
    if (rc != SQLITE_OK) {
        return rc;
    }
    c->aheadStart = fileOffset;
    c->aheadLength = window;
    *stored = c->ahead;
    return SQLITE_OK;
}

// Encrypts one unit and stores it at `fileOffset`.
int writeUnit(SfsContainer* c, int64_t fileOffset, int64_t tweakValue, const unsigned char* in) {
    unsigned char cipherText[kUnit];
    const int rc = blockCipher(c, tweakValue, in, cipherText, true);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return containerWrite(c, cipherText, kUnit, fileOffset);
}

// A commit writes its pages in ascending order, one call per page: the units of a run of pages
// lie side by side and go to the file in one write instead of one each. A unit that does not
// follow the waiting ones, or a full run, writes them first. Nothing but the number of writes
// changes: the same bytes reach the same places, in the same order, before the next sync.
int queueDatabaseUnit(SfsContainer* c, int64_t fileOffset, int64_t tweakValue,
                      const unsigned char* in) {
    if (!c->waiting) {
        c->waiting = static_cast<unsigned char*>(sqlite3_malloc(kWaitingUnits * kUnit));
        if (!c->waiting) {
            return writeUnit(c, fileOffset, tweakValue, in);
        }
    }
    if (c->waitingLength > 0 && (fileOffset != c->waitingStart + c->waitingLength ||
                                 c->waitingLength == kWaitingUnits * kUnit)) {
        const int rc = flushWaitingUnits(c);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    const int rc = blockCipher(c, tweakValue, in, c->waiting + c->waitingLength, true);
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (c->waitingLength == 0) {
        c->waitingStart = fileOffset;
        c->dbSizeBeforeWaiting = c->dbSize;
    }
    c->waitingLength += kUnit;
    return SQLITE_OK;
}

// ---- Key header -------------------------------------------------------------------------

struct PasswordParams {
    const char* password = nullptr;
    uint32_t timeCost = 3;
    uint32_t memoryCost = 4096;
    uint32_t parallelism = 1;
};

PasswordParams readPasswordParams(sqlite3_filename name, const char* passKey, const char* tKey,
                                  const char* mKey, const char* pKey) {
    PasswordParams p;
    p.password = sqlite3_uri_parameter(name, passKey);
    p.timeCost = static_cast<uint32_t>(sqlite3_uri_int64(name, tKey, 3));
    p.memoryCost = static_cast<uint32_t>(sqlite3_uri_int64(name, mKey, 4096));
    p.parallelism = static_cast<uint32_t>(sqlite3_uri_int64(name, pKey, 1));
    return p;
}

bool hasValue(const char* s) {
    return s && s[0] != '\0';
}

// The derivation's memory (4 MiB by default) is mapped for it alone and given back with it: from
// the heap, the wiped blocks stayed resident in the opening thread's arena for the whole run.
int mapDerivationMemory(uint8_t** memory, size_t bytes) {
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        *memory = nullptr;
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
    *memory = static_cast<uint8_t*>(mapped);
    return ARGON2_OK;
}

void unmapDerivationMemory(uint8_t* memory, size_t bytes) {
    munmap(memory, bytes);
}

// argon2i_hash_raw with the memory above.
int deriveKeyEncryptionKey(const PasswordParams& params, const unsigned char* salt,
                           unsigned char kek[64]) {
    const size_t passwordLength = std::strlen(params.password);
    if (passwordLength > ARGON2_MAX_PWD_LENGTH) {
        return SQLITE_ERROR;
    }
    argon2_context context{};
    context.out = kek;
    context.outlen = 64;
    context.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(params.password));
    context.pwdlen = static_cast<uint32_t>(passwordLength);
    context.salt = const_cast<uint8_t*>(salt);
    context.saltlen = 32;
    context.t_cost = params.timeCost;
    context.m_cost = params.memoryCost;
    context.lanes = params.parallelism;
    context.threads = params.parallelism;
    context.version = ARGON2_VERSION_NUMBER;
    context.allocate_cbk = mapDerivationMemory;
    context.free_cbk = unmapDerivationMemory;
    context.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&context, Argon2_i) == ARGON2_OK ? SQLITE_OK : SQLITE_ERROR;
}

int checkDigest(const EVP_MD* md, EVP_MD_CTX* ctx, const unsigned char* nonce,
                unsigned char out[32], unsigned int* length) {
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, nonce, 32) != 1 ||
        EVP_DigestUpdate(ctx, kCheckTag, sizeof(kCheckTag)) != 1) {
        return SQLITE_ERROR;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (EVP_DigestFinal_ex(ctx, digest, length) != 1 || *length != 32) {
        return SQLITE_ERROR;
    }
    std::memcpy(out, digest, 32);
    return SQLITE_OK;
}

int sfsContainerSetHeader(SfsContainer* c, const PasswordParams& params,
                          const unsigned char keyMaterial[kKeyMaterialLength]) {
    unsigned char header[kHeaderLength];
    header[0] = 4;
    if (RAND_bytes(header + 1, 80) != 1) {
        return SQLITE_IOERR;
    }
    SecretBuffer<64> kek;
    if (deriveKeyEncryptionKey(params, header + kHdrSalt, kek.bytes) != SQLITE_OK) {
        return SQLITE_ERROR;
    }
    unsigned char digest[32];
    unsigned int digestLength = 0;
    if (checkDigest(c->digest.get(), c->digestCtx.get(), header + kHdrNonce, digest,
                    &digestLength) != SQLITE_OK) {
        return SQLITE_ERROR;
    }
    if (xtsOneShot(c->cipher.get(), keyMaterial, header + kHdrTweak, digest, 32, header + kHdrCheck,
                   1) != 32 ||
        xtsOneShot(c->cipher.get(), kek.bytes, header + kHdrTweak, keyMaterial, kKeyMaterialLength,
                   header + kHdrWrapped, 1) != kKeyMaterialLength) {
        return SQLITE_ERROR;
    }
    return containerWrite(c, header, kHeaderLength, kHeaderOffset);
}

// Tests the password against a header read from disk and hands out the key material it wraps.
// SQLITE_CORRUPT: the password is wrong.
int unwrapHeader(const EVP_CIPHER* cipher, const EVP_MD* md, EVP_MD_CTX* mdCtx,
                 const unsigned char header[kHeaderLength], const PasswordParams& params,
                 unsigned char keyMaterial[kKeyMaterialLength]) {
    SecretBuffer<64> kek;
    if (deriveKeyEncryptionKey(params, header + kHdrSalt, kek.bytes) != SQLITE_OK) {
        return SQLITE_ERROR;
    }
    SecretBuffer<kKeyMaterialLength> candidate;
    if (xtsOneShot(cipher, kek.bytes, header + kHdrTweak, header + kHdrWrapped, kKeyMaterialLength,
                   candidate.bytes, 0) != kKeyMaterialLength) {
        return SQLITE_ERROR;
    }
    unsigned char check[32];
    int checkLength =
        xtsOneShot(cipher, candidate.bytes, header + kHdrTweak, header + kHdrCheck, 32, check, 0);
    if (checkLength < 0) {
        checkLength = 0;
    }
    unsigned char digest[32];
    unsigned int digestLength = 0;
    if (checkDigest(md, mdCtx, header + kHdrNonce, digest, &digestLength) != SQLITE_OK ||
        static_cast<int>(digestLength) != checkLength) {
        return SQLITE_ERROR;
    }
    if (CRYPTO_memcmp(digest, check, 32) != 0) {
        return SQLITE_CORRUPT;
    }
    std::memcpy(keyMaterial, candidate.bytes, kKeyMaterialLength);
    return SQLITE_OK;
}

int sfsContainerGetHeader(SfsContainer* c, const PasswordParams& params,
                          unsigned char keyMaterial[kKeyMaterialLength]) {
    unsigned char header[kHeaderLength];
    const int rc = containerRead(c, header, kHeaderLength, kHeaderOffset);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return unwrapHeader(c->cipher.get(), c->digest.get(), c->digestCtx.get(), header, params,
                        keyMaterial);
}

// ---- Size record, trailer and container space -------------------------------------------

int writeSizeRecord(SfsContainer* c) {
    unsigned char record[16];
    putMasked(c->dbSize, maskA(c), record);
    putMasked(c->size - c->dbSize, maskA(c), record + 8);
    return containerWrite(c, record, sizeof(record), kSizeRecordOffset);
}

void makeTrailer(const SfsContainer* c, unsigned char trailer[kTrailerLength]) {
    if (c->journalSize > 0 && c->dbSize > 0) {
        putMasked(c->journalSize, maskB(c), trailer);
        putMasked(-c->dbSize, maskB(c), trailer + 8);
    } else {
        putMasked(c->dbSize, maskA(c), trailer);
        putMasked(c->dbSize, maskB(c), trailer + 8);
    }
}

int writeTrailer(SfsContainer* c) {
    unsigned char trailer[kTrailerLength];
    makeTrailer(c, trailer);
    return containerWrite(c, trailer, sizeof(trailer), c->size - kTrailerLength);
}

// The two records are two writes: a crash between them leaves the size record one step ahead
// of the trailer, which the open resolves by the trailer (readSizes).
int writeSizeRecordAndTrailer(SfsContainer* c) {
    const int rc = writeSizeRecord(c);
    return rc != SQLITE_OK ? rc : writeTrailer(c);
}

int writeUnit(SfsContainer* c, int64_t fileOffset, int64_t tweakValue, const unsigned char* in);

int flushJournalCache(SfsContainer* c) {
    if (!c->cacheDirty) {
        return SQLITE_OK;
    }
    const int rc = writeUnit(c, c->cachePos, c->cacheTweak, c->cache);
    if (rc == SQLITE_OK) {
        c->cacheDirty = false;
    }
    return rc;
}

int sfsContainerSync(SfsContainer* c, int flags) {
    sqlite3_mutex_enter(c->mutex);
    int rc = flushJournalCache(c);
    sqlite3_mutex_leave(c->mutex);
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = writeSizeRecordAndTrailer(c);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return containerSync(c, flags & ~SQLITE_SYNC_DATAONLY);
}

// Fills [start, start+length) with random bytes, leaving [skipStart, skipEnd) unwritten, and
// reports progress through the registered record. OpenSSL's generator in 64 KiB pieces: SQLite's
// in 8 KiB pieces cost a sixth of a bulk insert that grows the container.
int sfsContainerRandomize(sqlite3_file* handle, int64_t start, int64_t length,
                          int64_t skipStart = 0, int64_t skipEnd = 0, int writebackFd = -1) {
    SfsCallbacks* callbacks = g_callbacks.load();
    const bool progress = callbacks && callbacks->progress;
    const int64_t steps = progress ? std::max<int64_t>(callbacks->steps, 1) : 0;
    int64_t group = 1;
    if (progress) {
        const int64_t pieces = length / kFillPiece;
        group = std::max<int64_t>(1, (pieces + steps - 1) / steps);
    }

    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kFillPiece]);
    if (!piece) {
        return SQLITE_NOMEM;
    }
    int rc = SQLITE_OK;
    int64_t reports = 0;
    int64_t pieceIndex = 0;
    int64_t offset = start;
    const int64_t end = start + length;
    while (offset < end) {
        if (offset >= skipStart && offset < skipEnd) {
            offset = skipEnd;
            continue;
        }
        int64_t n = std::min<int64_t>(end - offset, kFillPiece);
        if (offset < skipStart && offset + n > skipStart) {
            n = skipStart - offset;
        }
        if (RAND_bytes(piece.get(), static_cast<int>(n)) != 1) {
            rc = SQLITE_IOERR;
            break;
        }
        rc = fileWrite(handle, piece.get(), static_cast<int>(n), offset);
        if (rc != SQLITE_OK) {
            break;
        }
        offset += n;
        // The sync that follows waits for all of it: the disk starts on what is filled while
        // the rest is drawn.
        if (writebackFd >= 0 && (offset - start) % kWritebackSpan < n) {
            sync_file_range(writebackFd, offset - kWritebackSpan, kWritebackSpan,
                            SYNC_FILE_RANGE_WRITE);
        }
        if (progress && pieceIndex % group == 0) {
            const int32_t stop =
                callbacks->progress(callbacks->context, static_cast<int32_t>(reports));
            ++reports;
            if (stop != 0) {
                rc = SQLITE_ABORT;
                break;
            }
        }
        ++pieceIndex;
    }
    if (rc != SQLITE_OK) {
        handle->pMethods->xTruncate(handle, start);
    }
    if (progress && reports <= steps) {
        callbacks->progress(callbacks->context, static_cast<int32_t>(steps));
    }
    return rc;
}

// Copies `length` bytes from `from` to `to` in pieces of at most one unit; `backwards` starts
// with the last piece (for a move to higher offsets).
int moveRange(sqlite3_file* handle, int64_t from, int64_t to, int64_t length, bool backwards) {
    unsigned char buffer[kUnit];
    int64_t done = 0;
    while (done < length) {
        const int64_t n = std::min<int64_t>(kUnit, length - done);
        const int64_t at = backwards ? length - done - n : done;
        int rc = fileRead(handle, buffer, static_cast<int>(n), from + at);
        if (rc != SQLITE_OK) {
            return rc;
        }
        rc = fileWrite(handle, buffer, static_cast<int>(n), to + at);
        if (rc != SQLITE_OK) {
            return rc;
        }
        done += n;
    }
    return SQLITE_OK;
}

// Caller holds the container mutex and ensures step > 0.
//
// Crash safety: until the new trailer is written, an open finds the old one through the size
// record (recovery), so the old journal and trailer must stay whole. The growth is therefore at
// least the journal and trailer, so that their new place never overlaps the old one, and the
// new range is on disk before the trailer that points at it.
int sfsContainerGrow(SfsContainer* c, int64_t needed, uint32_t step) {
    int64_t wanted = std::max<int64_t>(needed, 1);
    if (c->journalSize > 0) {
        wanted = std::max<int64_t>(wanted, c->journalSize + kTrailerLength);
    }
    const int64_t grow = roundUpToMultiple(wanted, step);
    const int64_t oldSize = c->size;
    // The fill and the move below go to the file directly.
    dropReadAhead(c);
    int rc = flushWaitingUnits(c);
    if (rc == SQLITE_OK) {
        rc = flushJournalCache(c);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = sfsContainerRandomize(c->handle, oldSize, grow, kLockBytesStart, kLockBytesEnd,
                               c->writebackFd);
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (c->journalSize > 0) {
        const int64_t from = oldSize - kTrailerLength - c->journalSize;
        rc = moveRange(c->handle, from, from + grow, c->journalSize, true);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    rc = containerSync(c, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) {
        return rc;
    }
    c->size = oldSize + grow;
    c->cachePos = -1;
    // The trailer first: with it in place the new size no longer depends on the size record.
    rc = writeTrailer(c);
    if (rc == SQLITE_OK) {
        rc = writeSizeRecord(c);
    }
    return rc != SQLITE_OK ? rc : containerSync(c, SQLITE_SYNC_FULL);
}

// Caller holds the container mutex.
//
// Crash safety as for growth: the journal moves down only where it does not overlap its old
// place, and the new trailer and size record are written before the file is cut, so that
// until the cut an open still finds the old trailer at the end of the file.
int sfsContainerShrink(SfsContainer* c, int64_t target, uint32_t step) {
    if (target >= c->size) {
        return SQLITE_OK;
    }
    const int64_t minimum = c->journalSize + c->dbSize + kMinContainerSize;
    if (target < minimum) {
        if (step == 0) {
            return SQLITE_FULL;
        }
        target = roundUpToMultiple(minimum, step);
        if (target >= c->size) {
            return SQLITE_OK;
        }
    }
    const int64_t oldSize = c->size;
    dropReadAhead(c);
    if (flushWaitingUnits(c) != SQLITE_OK || flushJournalCache(c) != SQLITE_OK) {
        return SQLITE_IOERR_WRITE;
    }
    if (c->journalSize > 0) {
        if (oldSize - target < c->journalSize + kTrailerLength) {
            return SQLITE_OK;  // the journal would overwrite its old copy: not now
        }
        const int64_t from = oldSize - kTrailerLength - c->journalSize;
        const int64_t to = target - kTrailerLength - c->journalSize;
        int rc = moveRange(c->handle, from, to, c->journalSize, false);
        if (rc == SQLITE_OK) {
            rc = containerSync(c, SQLITE_SYNC_NORMAL);
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    c->size = target;
    c->cachePos = -1;
    int rc = writeTrailer(c);
    if (rc == SQLITE_OK) {
        rc = writeSizeRecord(c);
    }
    if (rc == SQLITE_OK) {
        rc = containerSync(c, SQLITE_SYNC_FULL);
    }
    if (rc == SQLITE_OK) {
        rc = containerTruncate(c, target);
    }
    if (rc != SQLITE_OK) {
        c->size = oldSize;
        return rc;
    }
    return containerSync(c, SQLITE_SYNC_FULL);
}

// Grows by target - S or shrinks to target; caller holds the container mutex.
int resizeContainer(SfsContainer* c, int64_t target, bool allowShrink) {
    if (target < 0 || target == c->size) {
        return SQLITE_OK;
    }
    if (target > c->size) {
        if (c->step == 0) {
            return SQLITE_FULL;
        }
        return sfsContainerGrow(c, target - c->size, c->step);
    }
    return allowShrink ? sfsContainerShrink(c, target, c->step) : SQLITE_OK;
}

// Reads J from a trailer against D; returns false when the trailer matches neither form.
// D was checked to lie in [0, S), so its negation cannot overflow.
bool journalFromTrailer(const SfsContainer* c, const unsigned char trailer[kTrailerLength],
                        int64_t* journal) {
    const int64_t word1 = getMasked(trailer + 8, maskB(c));
    if (word1 == c->dbSize) {
        *journal = 0;
        return true;
    }
    if (word1 == -c->dbSize) {
        *journal = getMasked(trailer, maskB(c));
        return true;
    }
    return false;
}

bool validDatabaseSize(const SfsContainer* c, int64_t d) {
    return d >= 0 && d % kUnit == 0 && d < c->size;
}

// Header unit, database, journal and trailer fit the container. Written as a difference:
// 0 <= D < S, so nothing here can overflow.
bool sizesFit(const SfsContainer* c, int64_t database, int64_t journal) {
    return validDatabaseSize(c, database) && journal >= 0 && journal % kUnit == 0 &&
           journal <= c->size - kUnit - kTrailerLength - database;
}

// D and J from the trailer alone, when it holds them whole: the no-journal form keeps D twice
// (under both masks), the journal form keeps -D and J. Random bytes pass with negligible odds.
bool sizesFromTrailer(const SfsContainer* c, const unsigned char trailer[kTrailerLength],
                      int64_t* database, int64_t* journal) {
    const int64_t word1 = getMasked(trailer + 8, maskB(c));
    if (word1 >= 0) {
        *database = word1;
        *journal = 0;
        return getMasked(trailer, maskA(c)) == word1 && validDatabaseSize(c, word1);
    }
    if (word1 == std::numeric_limits<int64_t>::min()) {
        return false;
    }
    *database = -word1;
    *journal = getMasked(trailer, maskB(c));
    return *journal > 0 && sizesFit(c, *database, *journal);
}

// A growth or shrink was cut off before its size record: go back to the recorded size. The
// stored numbers come from disk: a sum that overflows is damage, never arithmetic.
int sfsContainerRecover(SfsContainer* c) {
    unsigned char word[8];
    int rc = containerRead(c, word, sizeof(word), kSizeRecordOffset + 8);
    if (rc != SQLITE_OK) {
        return rc;
    }
    int64_t recorded = 0;
    if (__builtin_add_overflow(getMasked(word, maskA(c)), c->dbSize, &recorded) ||
        recorded < kMinContainerSize) {
        return SQLITE_CORRUPT;
    }
    unsigned char trailer[kTrailerLength];
    rc = containerRead(c, trailer, sizeof(trailer), recorded - kTrailerLength);
    if (rc != SQLITE_OK) {
        return rc;
    }
    int64_t journal = 0;
    int64_t database = c->dbSize;
    if (!journalFromTrailer(c, trailer, &journal) &&
        !sizesFromTrailer(c, trailer, &database, &journal)) {
        return SQLITE_CORRUPT;
    }
    // Checked before the file is cut: a damaged record must change nothing.
    const int64_t fileSize = c->size;
    c->size = recorded;
    if (!sizesFit(c, database, journal)) {
        c->size = fileSize;
        return SQLITE_CORRUPT;
    }
    rc = containerTruncate(c, recorded);
    if (rc != SQLITE_OK) {
        c->size = fileSize;
        return rc;
    }
    c->dbSize = database;
    c->journalSize = journal;
    c->size = recorded;
    return SQLITE_OK;
}

// Reads D and J of an existing container whose S is the file size, resolving what a crash can
// leave: a growth cut off before its trailer (recovery through the size record), and a sync
// cut off between the size record and the trailer (the trailer holds the sizes). The size
// record is rewritten when it disagrees, so that a later recovery can rely on it.
int readSizes(SfsContainer* c) {
    unsigned char record[16];
    int rc = containerRead(c, record, sizeof(record), kSizeRecordOffset);
    if (rc != SQLITE_OK) {
        return rc;
    }
    unsigned char trailer[kTrailerLength];
    rc = containerRead(c, trailer, sizeof(trailer), c->size - kTrailerLength);
    if (rc != SQLITE_OK) {
        return rc;
    }
    const int64_t recordedDatabase = getMasked(record, maskA(c));
    const bool recordValid = validDatabaseSize(c, recordedDatabase);
    bool repair = false;
    int64_t journal = 0;
    int64_t database = 0;
    c->dbSize = recordedDatabase;
    if (recordValid && journalFromTrailer(c, trailer, &journal)) {
        c->journalSize = journal;
    } else if (sizesFromTrailer(c, trailer, &database, &journal)) {
        c->dbSize = database;
        c->journalSize = journal;
        repair = true;
    } else if (recordValid) {
        rc = sfsContainerRecover(c);
        if (rc != SQLITE_OK) {
            return rc;
        }
    } else {
        return SQLITE_CORRUPT;
    }
    // Sizes that do not fit the file would send reads before the header or past the end.
    if (!sizesFit(c, c->dbSize, c->journalSize)) {
        return SQLITE_CORRUPT;
    }
    int64_t recordedSize = 0;
    if (__builtin_add_overflow(getMasked(record + 8, maskA(c)), c->dbSize, &recordedSize) ||
        recordedSize != c->size) {
        repair = true;
    }
    if (repair) {
        // Best effort: if it cannot be written, the next open resolves the same way.
        if (writeSizeRecord(c) == SQLITE_OK) {
            containerSync(c, SQLITE_SYNC_FULL);
        }
    }
    return SQLITE_OK;
}

// ---- Container lifecycle ----------------------------------------------------------------

void destroyContainer(SfsContainer* c) {
    c->~SfsContainer();
    sqlite3_free(c);
}

// Caller holds the VFS mutex.
void unlinkContainer(SfsContainer* c) {
    SfsVfs& vfs = sfsVfs();
    if (c->prev) {
        c->prev->next = c->next;
    } else if (vfs.head == c) {
        vfs.head = c->next;
    }
    if (c->next) {
        c->next->prev = c->prev;
    }
    c->prev = c->next = nullptr;
}

SfsContainer* findContainer(const char* name, size_t length) {
    for (SfsContainer* c = sfsVfs().head; c; c = c->next) {
        if (std::strlen(c->name) == length && std::strncmp(c->name, name, length) == 0) {
            return c;
        }
    }
    return nullptr;
}

// Opens `name` through the parent file system into a handle of its own; on failure nothing is
// left to close or free.
int openParentFile(sqlite3_vfs* parent, sqlite3_filename name, int flags, int* outFlags,
                   sqlite3_file** result) {
    *result = nullptr;
    auto* handle = static_cast<sqlite3_file*>(sqlite3_malloc(parent->szOsFile));
    if (!handle) {
        return SQLITE_NOMEM;
    }
    std::memset(handle, 0, parent->szOsFile);
    const int rc = parent->xOpen(parent, name, handle, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A parent that failed may still have set methods that need closing.
        if (handle->pMethods) {
            handle->pMethods->xClose(handle);
        }
        sqlite3_free(handle);
        return rc;
    }
    *result = handle;
    return SQLITE_OK;
}

int createContainerRecord(sqlite3_vfs* parent, sqlite3_filename name, int flags, int* outFlags,
                          SfsContainer** result) {
    void* memory = sqlite3_malloc(sizeof(SfsContainer));
    if (!memory) {
        return SQLITE_NOMEM;
    }
    auto* c = new (memory) SfsContainer();
    std::unique_ptr<SfsContainer, void (*)(SfsContainer*)> guard(c, destroyContainer);

    c->cipher.reset(EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr));
    c->digest.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    c->digestCtx.reset(EVP_MD_CTX_new());
    if (!c->cipher || !c->digest || !c->digestCtx) {
        return SQLITE_ERROR;
    }

    c->mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
    c->name = sqlite3_mprintf("%s", name);
    if (!c->mutex || !c->name) {
        return SQLITE_NOMEM;
    }
    c->parent = parent;

    int opened = 0;
    int rc = openParentFile(parent, name, flags, &opened, &c->handle);
    if (rc != SQLITE_OK) {
        return rc;
    }
    c->handleOpen = true;
    if (outFlags) {
        *outFlags = opened;
    }
    // The parent falls back to a read-only handle when the file or its mount refuses writes.
    // Every later write, the journal's included, would then fail: refuse the open instead.
    if ((flags & SQLITE_OPEN_READWRITE) && (opened & SQLITE_OPEN_READONLY)) {
        return SQLITE_READONLY;
    }
    c->writebackFd = ::open(name, O_RDONLY | O_CLOEXEC);

    const PasswordParams pass = readPasswordParams(name, "sfs_pass", "sfs_2t", "sfs_2m", "sfs_2p");
    if (!hasValue(pass.password)) {
        return SQLITE_MISUSE;
    }
    c->step = static_cast<uint32_t>(sqlite3_uri_int64(name, "sfs_stepsize", 0));
    c->checksums = sqlite3_uri_boolean(name, "sfs_checksums", 0);
    c->fcntlSync = sqlite3_uri_boolean(name, "sfs_fcntlsync", 0);

    c->cache = static_cast<unsigned char*>(sqlite3_malloc(kUnit));
    if (!c->cache) {
        return SQLITE_NOMEM;
    }
    c->cachePos = -1;

    sqlite3_int64 fileSize = 0;
    rc = c->handle->pMethods->xFileSize(c->handle, &fileSize);
    if (rc != SQLITE_OK) {
        return rc;
    }

    if (fileSize == 0) {
        int64_t initial = sqlite3_uri_int64(name, "sfs_size", kDefaultCreateSize);
        if (initial <= 0) {
            return SQLITE_FULL;
        }
        initial = std::max(initial, kMinContainerSize);
        // The fill length is a 32-bit count.
        if (initial >= (int64_t(1) << 31)) {
            return SQLITE_FULL;
        }
        rc = sfsContainerRandomize(c->handle, 0, initial);
        if (rc != SQLITE_OK) {
            return rc;
        }
        if (RAND_bytes(c->keyMaterial, kKeyMaterialLength) != 1) {
            return SQLITE_IOERR;
        }
        rc = keyUnitContexts(c);
        if (rc == SQLITE_OK) {
            rc = sfsContainerSetHeader(c, pass, c->keyMaterial);
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
        c->size = initial;
        c->dbSize = 0;
        c->journalSize = 0;
        rc = sfsContainerSync(c, SQLITE_SYNC_FULL);
        if (rc != SQLITE_OK) {
            return rc;
        }
    } else {
        // Too short to hold the header unit and the trailer: not a container.
        if (fileSize < kMinContainerSize) {
            return SQLITE_CORRUPT;
        }
        c->size = fileSize;
        rc = sfsContainerGetHeader(c, pass, c->keyMaterial);
        if (rc != SQLITE_OK) {
            return rc;
        }
        rc = keyUnitContexts(c);
        if (rc != SQLITE_OK) {
            return rc;
        }
        rc = readSizes(c);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }

    *result = guard.release();
    return SQLITE_OK;
}

// Re-key and resize requested by a main-database open.
int sfsContainerUpdate(SfsContainer* c, sqlite3_filename name) {
    const PasswordParams newPass =
        readPasswordParams(name, "sfs_newpass", "sfs_new2t", "sfs_new2m", "sfs_new2p");
    if (hasValue(newPass.password)) {
        const PasswordParams pass =
            readPasswordParams(name, "sfs_pass", "sfs_2t", "sfs_2m", "sfs_2p");
        if (!hasValue(pass.password)) {
            return SQLITE_MISUSE;
        }
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 2; ++attempt) {
            SecretBuffer<kKeyMaterialLength> keyMaterial;
            rc = sfsContainerGetHeader(c, pass, keyMaterial.bytes);
            if (rc == SQLITE_OK) {
                rc = sfsContainerSetHeader(c, newPass, keyMaterial.bytes);
            }
            if (rc == SQLITE_OK) {
                rc = sfsContainerSync(c, SQLITE_SYNC_FULL);
            }
            if (rc == SQLITE_OK) {
                break;
            }
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
    }

    if (!sqlite3_uri_parameter(name, "sfs_size")) {
        return SQLITE_OK;
    }
    const int64_t target = sqlite3_uri_int64(name, "sfs_size", -1);
    const bool allowShrink = sqlite3_uri_boolean(name, "sfs_shrink", 0);
    if (target < 0 || target == c->size) {
        return SQLITE_OK;
    }
    sqlite3_mutex_enter(c->mutex);
    const int rc = resizeContainer(c, target, allowShrink);
    sqlite3_mutex_leave(c->mutex);
    return rc;
}

// Drops one reference; the last one closes and frees the container. Caller holds the VFS mutex.
void releaseContainer(SfsContainer* c) {
    if (--c->refCount > 0) {
        return;
    }
    unlinkContainer(c);
    destroyContainer(c);
}

// ---- io methods of main databases and journals ------------------------------------------

extern const sqlite3_io_methods sfs_io_methods;
extern const sqlite3_io_methods sfs_tmp_io_methods;

int sfsClose(sqlite3_file* file) {
    auto* f = reinterpret_cast<SfsFile*>(file);
    SfsVfs& vfs = sfsVfs();
    sqlite3_mutex_enter(vfs.mutex);
    int rc = SQLITE_OK;
    if (f->container) {
        sqlite3_mutex_enter(f->container->mutex);
        rc = flushWaitingUnits(f->container);
        if (f->kind == kKindJournal) {
            const int journalRc = flushJournalCache(f->container);
            rc = rc != SQLITE_OK ? rc : journalRc;
        }
        sqlite3_mutex_leave(f->container->mutex);
    }
    if (f->kind == kKindMainDb && f->underlying) {
        const int closeRc = f->underlying->pMethods->xClose(f->underlying);
        rc = rc != SQLITE_OK ? rc : closeRc;
        sqlite3_free(f->underlying);
    }
    f->underlying = nullptr;
    if (f->container) {
        releaseContainer(f->container);
        f->container = nullptr;
    }
    sqlite3_mutex_leave(vfs.mutex);
    return rc;
}

// The page's last kChecksumLength bytes must hold the checksum of the rest.
int verifyPageChecksum(const unsigned char* page, int length) {
    return nuvaro::securefs::PageCodec::verify(page, length) ? SQLITE_OK : SQLITE_CORRUPT;
}

// A read shorter than a page, inside the unit at database offset `unitStart`; caller holds the
// container mutex.
int shortDatabaseRead(SfsContainer* c, unsigned char* out, int amount, int64_t offset,
                      int64_t unitStart) {
    alignas(64) unsigned char stored[kUnit];
    int rc = heldRead(c, stored, kUnit, unitStart + kUnit);
    if (rc != SQLITE_OK) {
        return rc;
    }
    const size_t piece = static_cast<size_t>(offset - unitStart);
    if (c->shortUnitOffset == unitStart && std::memcmp(c->shortUnit, stored, kUnit) == 0) {
        std::memcpy(out, c->shortUnit + kUnit + piece, static_cast<size_t>(amount));
        return SQLITE_OK;
    }
    dropShortUnit(c);
    if (!c->shortUnit) {
        c->shortUnit = static_cast<unsigned char*>(sqlite3_malloc(2 * kUnit));
    }
    alignas(64) unsigned char local[kUnit];
    unsigned char* plain = c->shortUnit ? c->shortUnit + kUnit : local;
    rc = blockCipher(c, unitStart, stored, plain, false);
    if (rc != SQLITE_OK) {
        return rc;
    }
    std::memcpy(out, plain + piece, static_cast<size_t>(amount));
    rc = c->checksums ? verifyPageChecksum(plain, kUnit) : SQLITE_OK;
    if (rc == SQLITE_OK && c->shortUnit) {
        std::memcpy(c->shortUnit, stored, kUnit);
        c->shortUnitOffset = unitStart;
    }
    return rc;
}

int databaseRead(SfsContainer* c, unsigned char* out, int amount, int64_t offset) {
    if (offset < 0 || amount < 0 || offset + amount > c->dbSize) {
        std::memset(out, 0, static_cast<size_t>(std::max(amount, 0)));
        return SQLITE_IOERR_SHORT_READ;
    }
    if (amount < kUnit) {
        const int64_t unitStart = offset - offset % kUnit;
        // A piece that crosses into the next unit would overrun the unit buffer.
        if (offset - unitStart + amount > kUnit) {
            return SQLITE_IOERR_READ;
        }
        return shortDatabaseRead(c, out, amount, offset, unitStart);
    }
    // Pages are whole units at unit boundaries.
    if (offset % kUnit != 0 || amount % kUnit != 0) {
        return SQLITE_IOERR_READ;
    }
    // The page's units lie side by side: one read (or a piece of the read-ahead), decrypted into
    // the caller's buffer. A page of one unit is read into this frame's buffer, which the caches
    // hold from the last read, rather than into the caller's: read at random, the caller's page
    // is far from them, and the cipher's stores wait for it better than the read call's copy.
    // The read's time also hides loading the unit's tweak slot.
    c->codec.prefetchTweak(offset);
    alignas(64) unsigned char raw[kUnit];
    const unsigned char* stored = nullptr;
    int rc = readStoredUnits(c, amount == kUnit ? raw : out, amount, offset + kUnit, &stored);
    if (rc != SQLITE_OK) {
        return rc;
    }
    for (int i = 0; i < amount / kUnit; ++i) {
        rc = c->codec.decrypt(offset + int64_t(i) * kUnit, stored + i * kUnit, out + i * kUnit);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return c->checksums ? verifyPageChecksum(out, amount) : SQLITE_OK;
}

int databaseWrite(SfsContainer* c, const unsigned char* in, int amount, int64_t offset) {
    // Only whole units at unit boundaries can be stored; anything else would be lost while
    // reported as written.
    if (amount == 0) {
        return SQLITE_OK;
    }
    if (offset < 0 || amount < 0 || offset % kUnit != 0 || amount % kUnit != 0) {
        return SQLITE_IOERR_WRITE;
    }
    if (offset + amount + 8191 >= c->size - kTrailerLength - c->journalSize) {
        if (c->step == 0) {
            return SQLITE_FULL;
        }
        // Room for the whole write, also when it lands well past the current end.
        const int64_t shortfall =
            offset + amount + 2 * kUnit + kTrailerLength + c->journalSize - c->size;
        const int rc = sfsContainerGrow(c, std::max<int64_t>(amount, shortfall), c->step);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    if (c->checksums) {
        // The page's last bytes are reserved for the file system: SQLite never reads them, and
        // its own checksum extension likewise writes into them in the buffer it is handed.
        // The page is then encrypted from where it lies, without a copy.
        auto* page = const_cast<unsigned char*>(in);
        pageChecksum(page, amount - kChecksumLength, page + amount - kChecksumLength);
    }
    dropReadAhead(c);
    dropShortUnit(c);
    if (offset == 0) {
        c->committing = true;
    }
    const int units = amount / kUnit;
    for (int i = 0; i < units; ++i) {
        const int64_t unitOffset = offset + int64_t(i) * kUnit;
        const int rc = queueDatabaseUnit(c, unitOffset + kUnit, unitOffset, in + i * kUnit);
        if (rc != SQLITE_OK) {
            return rc;
        }
        c->dbSize = std::max<int64_t>(c->dbSize, unitOffset + kUnit);
    }
    return SQLITE_OK;
}

int64_t journalUnitOffset(const SfsContainer* c, int64_t k) {
    return c->size - kTrailerLength - int64_t(kUnit) * (k + 1);
}

// Journals stay below 2 GiB, so the tweak value is a 32-bit number.
int64_t journalTweak(int64_t k) {
    return static_cast<uint32_t>(int64_t(kUnit) * (k + 1));
}

// The part of a journal access that falls into one unit.
struct JournalPiece {
    int64_t unit;
    int within;  // bytes into the unit
    int length;
};

JournalPiece journalPiece(int64_t at, int remaining) {
    const int within = static_cast<int>(at % kUnit);
    return {at / kUnit, within, std::min(remaining, kUnit - within)};
}

int loadJournalUnit(SfsContainer* c, int64_t k, int64_t unitOffset) {
    int rc = flushJournalCache(c);
    if (rc != SQLITE_OK) {
        return rc;
    }
    unsigned char raw[kUnit];
    rc = containerRead(c, raw, kUnit, unitOffset);
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = blockCipher(c, journalTweak(k), raw, c->cache, false);
    if (rc != SQLITE_OK) {
        c->cachePos = -1;
        return rc;
    }
    c->cachePos = unitOffset;
    c->cacheTweak = journalTweak(k);
    return SQLITE_OK;
}

// SQLite's journal records are a 4-byte page number, the page image and a 4-byte sum; its
// headers sit at unit boundaries. An image is therefore the one journal access of exactly one
// page that does not start at a unit boundary.
bool isPageImage(int amount, int64_t offset) {
    return amount == kUnit && offset % kUnit != 0;
}

// The journal's own sum samples one byte in 200 and a damaged header just ends the playback, so
// SQLite alone would put a damaged journal back as if it were whole. A header begins with
// SQLite's journal magic, or with zeros while its records are not yet synced; SQLite reads it
// as 8 bytes at a unit boundary, and the first byte alone to see whether the journal is hot.
// Since a new journal starts empty (sfsOpen), every such read inside J meets a header.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

bool isHeaderStart(int amount, int64_t offset) {
    return offset % kUnit == 0 && (amount == 1 || amount == 8);
}

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool isPowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// After the magic a header holds the record count, the sum's seed and the original page count
// (any values), the sector and page sizes, then zeros. SQLite ends the playback quietly on sizes
// it cannot use, so a damaged second cipher block of a header must be caught here as well.
bool headerStartIsSound(const unsigned char* unit) {
    static const unsigned char zeros[8] = {};
    if (std::memcmp(unit, zeros, 8) == 0) {
        return true;
    }
    return std::memcmp(unit, kJournalMagic, 8) == 0 &&
           isPowerOfTwoIn(bigEndian32(unit + 20), 32, 65536) &&
           isPowerOfTwoIn(bigEndian32(unit + 24), 512, 65536) && bigEndian32(unit + 28) == 0;
}

int journalRead(SfsContainer* c, unsigned char* out, int amount, int64_t offset) {
    if (offset < 0 || amount < 0 || offset + amount > c->journalSize) {
        std::memset(out, 0, static_cast<size_t>(std::max(amount, 0)));
        return SQLITE_IOERR_SHORT_READ;
    }
    int done = 0;
    while (done < amount) {
        const auto [k, within, n] = journalPiece(offset + done, amount - done);
        const int64_t unitOffset = journalUnitOffset(c, k);
        if (c->cachePos != unitOffset) {
            const int rc = loadJournalUnit(c, k, unitOffset);
            if (rc != SQLITE_OK) {
                return rc;
            }
        }
        if (done == 0 && isHeaderStart(amount, offset) && !headerStartIsSound(c->cache)) {
            return SQLITE_CORRUPT;
        }
        std::memcpy(out + done, c->cache + within, static_cast<size_t>(n));
        done += n;
    }
    // A rollback writes the image back under a fresh checksum: check the one it carries first.
    if (c->checksums && isPageImage(amount, offset)) {
        return verifyPageChecksum(out, amount);
    }
    return SQLITE_OK;
}

int journalWrite(SfsContainer* c, const unsigned char* in, int amount, int64_t offset) {
    if (offset < 0 || amount < 0) {
        return SQLITE_IOERR_WRITE;
    }
    // SQLite's copy of a page may still hold the checksum of an older version of it: the image
    // goes into the journal with the checksum of the bytes it holds, which the rollback checks.
    unsigned char image[kUnit];
    if (c->checksums && isPageImage(amount, offset)) {
        std::memcpy(image, in, kUnit);
        pageChecksum(image, kUnit - kChecksumLength, image + kUnit - kChecksumLength);
        in = image;
    }
    int done = 0;
    while (done < amount) {
        const auto [k, within, n] = journalPiece(offset + done, amount - done);
        int64_t unitOffset = journalUnitOffset(c, k);
        if (c->dbSize + 8191 >= unitOffset) {
            if (c->step == 0) {
                return SQLITE_FULL;
            }
            const int64_t shortfall =
                c->dbSize + 2 * kUnit + kTrailerLength + int64_t(kUnit) * (k + 1) - c->size;
            const int rc = sfsContainerGrow(c, std::max<int64_t>(amount, shortfall), c->step);
            if (rc != SQLITE_OK) {
                return rc;
            }
            unitOffset = journalUnitOffset(c, k);
        }
        if (c->cachePos != unitOffset) {
            const bool exists = int64_t(kUnit) * (k + 1) <= c->journalSize;
            const int rc =
                n < kUnit && exists ? loadJournalUnit(c, k, unitOffset) : flushJournalCache(c);
            if (rc != SQLITE_OK) {
                return rc;
            }
        }
        // Stored later, once: SQLite writes a record as page number, image and sum, so a unit
        // takes several writes.
        std::memcpy(c->cache + within, in + done, static_cast<size_t>(n));
        c->cachePos = unitOffset;
        c->cacheTweak = journalTweak(k);
        c->cacheDirty = true;
        c->journalSize = std::max<int64_t>(c->journalSize, int64_t(kUnit) * (k + 1));
        done += n;
    }
    return SQLITE_OK;
}

int sfsRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = reinterpret_cast<SfsFile*>(file);
    SfsContainer* c = f->container;
    sqlite3_mutex_enter(c->mutex);
    const int rc = f->kind == kKindMainDb
                       ? databaseRead(c, static_cast<unsigned char*>(buffer), amount, offset)
                       : journalRead(c, static_cast<unsigned char*>(buffer), amount, offset);
    sqlite3_mutex_leave(c->mutex);
    return rc;
}

int sfsWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = reinterpret_cast<SfsFile*>(file);
    SfsContainer* c = f->container;
    sqlite3_mutex_enter(c->mutex);
    const int rc = f->kind == kKindMainDb
                       ? databaseWrite(c, static_cast<const unsigned char*>(buffer), amount, offset)
                       : journalWrite(c, static_cast<const unsigned char*>(buffer), amount, offset);
    sqlite3_mutex_leave(c->mutex);
    return rc;
}

int sfsTruncate(sqlite3_file* file, sqlite3_int64 size) {
    auto* f = reinterpret_cast<SfsFile*>(file);
    SfsContainer* c = f->container;
    if (f->kind == kKindMainDb) {
        sqlite3_mutex_enter(c->mutex);
        dropReadAhead(c);
        dropShortUnit(c);
        c->dbSize = std::min<int64_t>(c->dbSize, size);
        sqlite3_mutex_leave(c->mutex);
    } else {
        sqlite3_mutex_enter(c->mutex);
        const int rc = flushJournalCache(c);
        c->cachePos = -1;
        sqlite3_mutex_leave(c->mutex);
        if (rc != SQLITE_OK) {
            return rc;
        }
        // J stays a whole number of units, which the journal moves rely on.
        c->journalSize =
            std::min<int64_t>(c->journalSize, roundUpToMultiple(std::max<int64_t>(size, 0), kUnit));
    }
    return sfsContainerSync(c, SQLITE_SYNC_FULL);
}

int sfsSync(sqlite3_file* file, int flags) {
    return sfsContainerSync(reinterpret_cast<SfsFile*>(file)->container, flags);
}

int sfsFileSize(sqlite3_file* file, sqlite3_int64* size) {
    auto* f = reinterpret_cast<SfsFile*>(file);
    *size = f->kind == kKindMainDb ? f->container->dbSize : f->container->journalSize;
    return SQLITE_OK;
}

// Whoever held the lock before may have changed the file: what was read ahead goes.
void dropReadAheadOf(sqlite3_file* file) {
    SfsContainer* c = reinterpret_cast<SfsFile*>(file)->container;
    if (c) {
        sqlite3_mutex_enter(c->mutex);
        dropReadAhead(c);
        sqlite3_mutex_leave(c->mutex);
    }
}

int sfsLock(sqlite3_file* file, int level) {
    dropReadAheadOf(file);
    sqlite3_file* u = reinterpret_cast<SfsFile*>(file)->underlying;
    return u->pMethods->xLock(u, level);
}

int sfsUnlock(sqlite3_file* file, int level) {
    dropReadAheadOf(file);
    sqlite3_file* u = reinterpret_cast<SfsFile*>(file)->underlying;
    return u->pMethods->xUnlock(u, level);
}

int sfsCheckReservedLock(sqlite3_file* file, int* result) {
    sqlite3_file* u = reinterpret_cast<SfsFile*>(file)->underlying;
    return u->pMethods->xCheckReservedLock(u, result);
}

char* sizeText(const char* format, int64_t value) {
    return sqlite3_mprintf(format, static_cast<sqlite3_int64>(value));
}

// Parses like SQLite parses integer URI parameters (decimal or hexadecimal).
int parsePragmaInteger(const char* text, int64_t* value) {
    const char* params[2] = {"v", text};
    sqlite3_filename name = sqlite3_create_filename("sfs", "", "", 1, params);
    if (!name) {
        return SQLITE_NOMEM;
    }
    *value = sqlite3_uri_int64(name, "v", -1);
    sqlite3_free_filename(name);
    return SQLITE_OK;
}

int sfsFileControl(sqlite3_file* file, int op, void* arg) {
    SfsContainer* c = reinterpret_cast<SfsFile*>(file)->container;
    if (op == SQLITE_FCNTL_SYNC) {
        return c->fcntlSync ? sfsContainerSync(c, SQLITE_SYNC_FULL) : SQLITE_OK;
    }
    if (op != SQLITE_FCNTL_PRAGMA) {
        return SQLITE_OK;
    }
    char** args = static_cast<char**>(arg);
    const char* pragma = args[1];
    const char* value = args[2];
    if (sqlite3_stricmp(pragma, "sfs_size") == 0) {
        if (!value) {
            args[0] = sizeText("%lld", c->size);
            return SQLITE_OK;
        }
        int64_t target = -1;
        const int rc = parsePragmaInteger(value, &target);
        if (rc != SQLITE_OK) {
            return rc;
        }
        if (target < 0 || target == c->size) {
            return SQLITE_OK;
        }
        sqlite3_mutex_enter(c->mutex);
        const int result = target <= c->size ? sfsContainerShrink(c, target, c->step)
                                             : resizeContainer(c, target, false);
        sqlite3_mutex_leave(c->mutex);
        return result;
    }
    if (sqlite3_stricmp(pragma, "sfs_stepsize") == 0) {
        args[0] = sqlite3_mprintf("%u", c->step);
    } else if (sqlite3_stricmp(pragma, "sfs_dbsize") == 0) {
        args[0] = sizeText("%lld", c->dbSize);
    } else if (sqlite3_stricmp(pragma, "sfs_jrnlsize") == 0) {
        args[0] = sizeText("%lld", c->journalSize);
    } else if (sqlite3_stricmp(pragma, "sfs_refcount") == 0) {
        args[0] = sqlite3_mprintf("%d", c->refCount);
    } else if (sqlite3_stricmp(pragma, "sfs_checksums") == 0) {
        args[0] = sqlite3_mprintf("%u", static_cast<unsigned>(c->checksums));
    } else {
        return SQLITE_NOTFOUND;
    }
    return SQLITE_OK;
}

int sfsSectorSize(sqlite3_file*) {
    return kUnit;
}

int sfsDeviceCharacteristics(sqlite3_file*) {
    return 0;
}

const sqlite3_io_methods sfs_io_methods = {
    1,
    sfsClose,
    sfsRead,
    sfsWrite,
    sfsTruncate,
    sfsSync,
    sfsFileSize,
    sfsLock,
    sfsUnlock,
    sfsCheckReservedLock,
    sfsFileControl,
    sfsSectorSize,
    sfsDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- Memory files -----------------------------------------------------------------------

int sfsTmpClose(sqlite3_file* file) {
    auto* f = reinterpret_cast<SfsTmpFile*>(file);
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    f->size = f->capacity = 0;
    return SQLITE_OK;
}

int sfsTmpRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = reinterpret_cast<SfsTmpFile*>(file);
    if (offset < 0 || amount < 0 || offset + amount > f->size) {
        std::memset(buffer, 0, static_cast<size_t>(std::max(amount, 0)));
        return SQLITE_IOERR_SHORT_READ;
    }
    std::memcpy(buffer, f->buffer + offset, static_cast<size_t>(amount));
    return SQLITE_OK;
}

int sfsTmpWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    auto* f = reinterpret_cast<SfsTmpFile*>(file);
    // Memory files are 32-bit: refuse an end beyond that rather than wrap around.
    const int64_t maxSize = 0x7fffffff;
    if (offset < 0 || amount < 0 || offset + int64_t(amount) > maxSize) {
        return SQLITE_FULL;
    }
    const int64_t end = offset + amount;
    if (f->capacity < end) {
        const int64_t capacity = std::min<int64_t>(2 * (int64_t(f->capacity) + end), maxSize);
        auto* grown = static_cast<unsigned char*>(
            sqlite3_realloc64(f->buffer, static_cast<sqlite3_uint64>(capacity)));
        if (!grown) {
            return SQLITE_NOMEM;
        }
        std::memset(grown + f->capacity, 0, static_cast<size_t>(capacity - f->capacity));
        f->buffer = grown;
        f->capacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(f->buffer + offset, buffer, static_cast<size_t>(amount));
    f->size = static_cast<int32_t>(std::max<int64_t>(f->size, end));
    return SQLITE_OK;
}

int sfsTmpTruncate(sqlite3_file* file, sqlite3_int64 size) {
    auto* f = reinterpret_cast<SfsTmpFile*>(file);
    if (size >= 0 && size < f->size) {
        f->size = static_cast<int32_t>(size);
    }
    return SQLITE_OK;
}

int sfsTmpSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int sfsTmpFileSize(sqlite3_file* file, sqlite3_int64* size) {
    *size = reinterpret_cast<SfsTmpFile*>(file)->size;
    return SQLITE_OK;
}

int sfsTmpLock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int sfsTmpUnlock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int sfsTmpCheckReservedLock(sqlite3_file*, int* result) {
    *result = 0;
    return SQLITE_OK;
}

int sfsTmpFileControl(sqlite3_file*, int, void*) {
    return SQLITE_OK;
}

int sfsTmpSectorSize(sqlite3_file*) {
    return 0;
}

int sfsTmpDeviceCharacteristics(sqlite3_file*) {
    return 0;
}

const sqlite3_io_methods sfs_tmp_io_methods = {
    1,
    sfsTmpClose,
    sfsTmpRead,
    sfsTmpWrite,
    sfsTmpTruncate,
    sfsTmpSync,
    sfsTmpFileSize,
    sfsTmpLock,
    sfsTmpUnlock,
    sfsTmpCheckReservedLock,
    sfsTmpFileControl,
    sfsTmpSectorSize,
    sfsTmpDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- VFS methods ------------------------------------------------------------------------

bool isJournalName(const char* name, size_t* containerNameLength) {
    if (!name) {
        return false;
    }
    const size_t length = std::strlen(name);
    if (length <= kJournalSuffixLength ||
        std::strcmp(name + length - kJournalSuffixLength, kJournalSuffix) != 0) {
        return false;
    }
    *containerNameLength = length - kJournalSuffixLength;
    return true;
}

int sfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    if (!(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL))) {
        auto* tmp = reinterpret_cast<SfsTmpFile*>(file);
        tmp->base.pMethods = &sfs_tmp_io_methods;
        tmp->size = tmp->capacity = 0;
        tmp->buffer = nullptr;
        if (outFlags) {
            *outFlags = flags;
        }
        return SQLITE_OK;
    }

    auto* f = reinterpret_cast<SfsFile*>(file);
    f->base.pMethods = nullptr;
    f->kind = 0;
    f->container = nullptr;
    f->underlying = nullptr;
    if (!name) {
        return SQLITE_MISUSE;
    }

    SfsVfs& vfs = sfsVfs();
    sqlite3_mutex_enter(vfs.mutex);
    const bool mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    size_t nameLength = std::strlen(name);
    if (!mainDb) {
        if (nameLength <= kJournalSuffixLength) {
            sqlite3_mutex_leave(vfs.mutex);
            return SQLITE_MISUSE;
        }
        nameLength -= kJournalSuffixLength;
    }
    SfsContainer* c = findContainer(name, nameLength);
    const bool existed = c != nullptr;
    if (!c) {
        if (!mainDb) {
            sqlite3_mutex_leave(vfs.mutex);
            return SQLITE_MISUSE;
        }
        const int rc = createContainerRecord(vfs.parent, name, flags, outFlags, &c);
        if (rc != SQLITE_OK) {
            sqlite3_mutex_leave(vfs.mutex);
            return rc;
        }
        c->next = vfs.head;
        if (vfs.head) {
            vfs.head->prev = c;
        }
        vfs.head = c;
    }

    if (!mainDb) {
        // SQLite creates the journal only for a new write transaction, after it has rolled back
        // any hot journal: what the container still holds of an older one is dead. Dropping it
        // here means every journal byte SQLite may read was written for this journal.
        if (flags & SQLITE_OPEN_CREATE) {
            sqlite3_mutex_enter(c->mutex);
            c->journalSize = 0;
            c->cachePos = -1;
            c->cacheDirty = false;
            sqlite3_mutex_leave(c->mutex);
        }
        f->kind = kKindJournal;
        f->container = c;
        f->underlying = c->handle;
        ++c->refCount;
        f->base.pMethods = &sfs_io_methods;
        if (outFlags) {
            *outFlags = flags;
        }
        sqlite3_mutex_leave(vfs.mutex);
        return SQLITE_OK;
    }

    // The main database keeps a handle of its own, used for SQLite's locks only.
    sqlite3_file* own = nullptr;
    int rc = openParentFile(vfs.parent, name, flags, outFlags, &own);
    if (rc == SQLITE_OK && existed) {
        const PasswordParams pass =
            readPasswordParams(name, "sfs_pass", "sfs_2t", "sfs_2m", "sfs_2p");
        if (!hasValue(pass.password)) {
            rc = SQLITE_MISUSE;
        } else {
            SecretBuffer<kKeyMaterialLength> keyMaterial;
            rc = sfsContainerGetHeader(c, pass, keyMaterial.bytes);
        }
    }
    if (rc == SQLITE_OK) {
        rc = sfsContainerUpdate(c, name);
    }
    if (rc != SQLITE_OK) {
        if (own) {
            own->pMethods->xClose(own);
            sqlite3_free(own);
        }
        // A container made by this open and used by nobody else must not linger in the list.
        if (c->refCount == 0) {
            unlinkContainer(c);
            destroyContainer(c);
        }
        sqlite3_mutex_leave(vfs.mutex);
        return rc;
    }
    f->kind = kKindMainDb;
    f->container = c;
    f->underlying = own;
    ++c->refCount;
    f->base.pMethods = &sfs_io_methods;
    sqlite3_mutex_leave(vfs.mutex);
    return SQLITE_OK;
}

int sfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    size_t length = 0;
    if (!isJournalName(name, &length)) {
        return SQLITE_OK;
    }
    SfsVfs& vfs = sfsVfs();
    sqlite3_mutex_enter(vfs.mutex);
    SfsContainer* c = findContainer(name, length);
    int rc = SQLITE_OK;
    if (c) {
        sqlite3_mutex_enter(c->mutex);
        // D as the waiting units leave it.
        rc = flushWaitingUnits(c);
        // Both words of the no-journal form (word 0 is not read back, but whole it lets an
        // open tell a trailer that holds D by itself).
        unsigned char trailer[kTrailerLength];
        putMasked(c->dbSize, maskA(c), trailer);
        putMasked(c->dbSize, maskB(c), trailer + 8);
        if (rc == SQLITE_OK) {
            rc = containerWrite(c, trailer, sizeof(trailer), c->size - kTrailerLength);
        }
        if (rc == SQLITE_OK) {
            c->journalSize = 0;
            c->cachePos = -1;
            c->cacheDirty = false;
            // Ending the journal is the commit point: make it durable as an unlink would be.
            rc = containerSync(c, syncDir ? SQLITE_SYNC_FULL : SQLITE_SYNC_NORMAL);
        }
        sqlite3_mutex_leave(c->mutex);
    }
    sqlite3_mutex_leave(vfs.mutex);
    return rc;
}

int sfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    size_t length = 0;
    SfsVfs& vfs = sfsVfs();
    if (flags == SQLITE_ACCESS_EXISTS && isJournalName(name, &length)) {
        sqlite3_mutex_enter(vfs.mutex);
        const SfsContainer* c = findContainer(name, length);
        *result = 0;
        if (c) {
            // The journal's size changes under the container's own lock, on whichever
            // connection writes it.
            sqlite3_mutex_enter(c->mutex);
            *result = c->journalSize > 0 ? 1 : 0;
            sqlite3_mutex_leave(c->mutex);
        }
        sqlite3_mutex_leave(vfs.mutex);
        return SQLITE_OK;
    }
    return vfs.parent->xAccess(vfs.parent, name, flags, result);
}

int sfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xFullPathname(p, name, size, out);
}

void* sfsDlOpen(sqlite3_vfs*, const char* name) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xDlOpen(p, name);
}

void sfsDlError(sqlite3_vfs*, int size, char* out) {
    sqlite3_vfs* p = sfsVfs().parent;
    p->xDlError(p, size, out);
}

void (*sfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xDlSym(p, handle, symbol);
}

void sfsDlClose(sqlite3_vfs*, void* handle) {
    sqlite3_vfs* p = sfsVfs().parent;
    p->xDlClose(p, handle);
}

int sfsRandomness(sqlite3_vfs*, int size, char* out) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xRandomness(p, size, out);
}

int sfsSleep(sqlite3_vfs*, int microseconds) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xSleep(p, microseconds);
}

int sfsCurrentTime(sqlite3_vfs*, double* now) {
    sqlite3_vfs* p = sfsVfs().parent;
    return p->xCurrentTime(p, now);
}

SfsVfs& sfsVfs() {
    static SfsVfs sfs = {
        {
            1,           // iVersion
            0,           // szOsFile, set at registration
            0,           // mxPathname, set at registration
            nullptr,     // pNext
            "securefs",  // zName
            nullptr,     // pAppData
            sfsOpen,    sfsDelete,  sfsAccess,     sfsFullPathname, sfsDlOpen,      sfsDlError,
            sfsDlSym,   sfsDlClose, sfsRandomness, sfsSleep,        sfsCurrentTime,
            nullptr,  // xGetLastError
            nullptr,    nullptr,    nullptr,       nullptr,
        },
        nullptr,
        nullptr,
        nullptr,
    };
    return sfs;
}

}  // namespace

extern "C" int sfs_register(SfsCallbacks* callbacks) {
    g_callbacks.store(callbacks);
    std::lock_guard<std::mutex> lock(g_registerMutex);
    int rc = sqlite3_initialize();
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (sqlite3_vfs_find("securefs")) {
        return SQLITE_OK;
    }
    SfsVfs& vfs = sfsVfs();
    if (!vfs.mutex) {
        vfs.mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
        if (!vfs.mutex) {
            return SQLITE_NOMEM;
        }
    }
    if (!vfs.parent) {
        vfs.parent = sqlite3_vfs_find(nullptr);
        if (!vfs.parent) {
            return SQLITE_ERROR;
        }
    }
    vfs.base.szOsFile = static_cast<int>(std::max(sizeof(SfsFile), sizeof(SfsTmpFile)));
    vfs.base.mxPathname = vfs.parent->mxPathname;
    return sqlite3_vfs_register(&vfs.base, 0);
}

namespace nuvaro {
namespace securefs {

const char* const kVfsName = "securefs";

int openDatabase(const char* uri, int flags, SfsCallbacks* callbacks, sqlite3** db) {
    *db = nullptr;
    int rc = sfs_register(callbacks);
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = sqlite3_open_v2(uri, db, flags, kVfsName);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // Must come before the first write: it decides the layout of page 1.
    int reserve = kReservedBytes;
    rc = sqlite3_file_control(*db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return sqlite3_exec(*db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

int checkPassword(const char* path, const char* password) {
    if (!path || !hasValue(password)) {
        return SQLITE_MISUSE;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        return SQLITE_CANTOPEN;
    }
    unsigned char header[kHeaderLength];
    if (std::fseek(file.get(), kHeaderOffset, SEEK_SET) != 0 ||
        std::fread(header, 1, kHeaderLength, file.get()) != size_t(kHeaderLength)) {
        return SQLITE_IOERR_SHORT_READ;
    }
    ossl::Cipher cipher(EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr));
    ossl::Md md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    ossl::MdCtx mdCtx(EVP_MD_CTX_new());
    if (!cipher || !md || !mdCtx) {
        return SQLITE_ERROR;
    }
    PasswordParams params;
    params.password = password;
    SecretBuffer<kKeyMaterialLength> keyMaterial;
    return unwrapHeader(cipher.get(), md.get(), mdCtx.get(), header, params, keyMaterial.bytes);
}

QByteArray encodeUriValue(const QString& value) {
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("/"));
}

}  // namespace securefs
}  // namespace nuvaro
