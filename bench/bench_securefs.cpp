// Runs message-like workloads through securefs and through plain SQLite side by side, and the
// page codec against OpenSSL's AES-256-XTS, and prints how much slower the container is.
//
//   bench_securefs [rows (100000)] [rounds (3)]
//
// Ratios are securefs time / plain time (lower is better), except the codec line, which is
// codec speed / XTS speed (higher is better). The disk is shared and noisy: beside the ratio of
// the medians each phase shows the lowest and highest ratio of a round's side-by-side pair.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"
#include "core/cryptocontainer/pagecodec.h"

namespace {

using Opener = std::function<sqlite3*(const QString& path)>;

// Lets through SQLITE_OK, SQLITE_DONE and SQLITE_ROW, so one test serves both sqlite3_exec and
// sqlite3_step. For other codes it prints the connection's last message, so call it before another
// call on db replaces that message. A null db is allowed and prints no message text.
bool check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s failed: %d %s\n", what, rc, db ? sqlite3_errmsg(db) : "");
        return false;
    }
    return true;
}

sqlite3* openPlain(const QString& path) {
    sqlite3* db = nullptr;
    // The toUtf8 temporary lives until the end of this full expression, so the pointer stays valid
    // throughout the call.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still has to
        // be closed. Closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Has the same signature and the same null-on-failure result as openPlain, so main can pick either
// through Opener and run identical workloads on them.
sqlite3* openSecurefs(const QString& path) {
    // The program's 50 MiB steps and checksums. The program creates 50 MiB containers; these
    // start at the VFS's default of 10 MiB, so that the one-transaction phase grows the
    // container once, as a long-used one grows.
    const QByteArray uri = "file://" + nuvaro::securefs::encodeUriValue(path) +
                           "?sfs_pass=bench&sfs_size=10485760&sfs_checksums=1"
                           "&sfs_stepsize=52428800";
    sqlite3* db = nullptr;
    if (nuvaro::securefs::openDatabase(
            uri.constData(),
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
            nullptr, &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The index on (chat, sent) lets historyPages seek into one chat and walk back in time without a
// sort. It also makes each insert update two b-trees: rows are appended to the table by id but
// land at scattered chats in the index.
const char kSchema[] =
    "CREATE TABLE messages(id INTEGER PRIMARY KEY, chat INTEGER, sent INTEGER, sender BLOB, "
    "status INTEGER, body TEXT);"
    "CREATE INDEX messages_chat ON messages(chat, sent);";

// Inserts `rows` message-like rows, `perTransaction` to a transaction; milliseconds or -1.
double insertRows(sqlite3* db, int rows, int perTransaction) {
    // There is no IF NOT EXISTS in the schema, so the database must be new: a second call on the
    // same one fails here and returns -1. It runs before the timer starts and is not part of the
    // result.
    if (!check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), db, "schema")) {
        return -1;
    }
    // The fixed seed gives plain SQLite and securefs the same rows in each round, so the times
    // differ by storage and not by data.
    QRandomGenerator random(42);
    QByteArray body(400, '\0');
    QByteArray sender(32, '\0');
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO messages(chat, sent, sender, status, body) "
                       "VALUES(?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    QElapsedTimer timer;
    // Making the random rows is timed along with the inserts, as equal work on both sides.
    timer.start();
    for (int i = 0; i < rows; ++i) {
        // With 2500 rows and 1000 to a transaction, BEGIN runs at i = 0, 1000 and 2000 and COMMIT
        // at 999, 1999 and 2499. The test for the last row below closes the short final batch.
        if (i % perTransaction == 0) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        }
        // bounded(360) gives 0 to 359, so a length is 40 to 399 and fits the 400-byte body buffer.
        const int length = 40 + int(random.bounded(360));
        for (int b = 0; b < length; ++b) {
            body[b] = char('a' + random.bounded(26));
        }
        // Eight 32-bit words fill exactly the 32 bytes of sender; change both numbers together.
        random.fillRange(reinterpret_cast<quint32*>(sender.data()), 8);
        sqlite3_bind_int(insert, 1, int(random.bounded(200)));
        // Times rise by one second a row over all chats together, and historyPages draws its upper
        // bounds from this same range.
        sqlite3_bind_int64(insert, 2, 1700000000000LL + i * 1000LL);
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. The buffers may be
        // rewritten only after the step is done, which the loop's order ensures.
        sqlite3_bind_blob(insert, 3, sender.constData(), sender.size(), SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, int(random.bounded(4)));
        sqlite3_bind_text(insert, 5, body.constData(), length, SQLITE_STATIC);
        if (!check(sqlite3_step(insert), db, "insert")) {
            return -1;
        }
        // A statement that has been stepped refuses new bindings until it is reset, so the next
        // row depends on this.
        sqlite3_reset(insert);
        if (i % perTransaction == perTransaction - 1 || i == rows - 1) {
            if (!check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit")) {
                return -1;
            }
        }
    }
    // sqlite3_close refuses to close a connection that still has statements, so this must come
    // before main closes db.
    sqlite3_finalize(insert);
    return timer.nsecsElapsed() / 1e6;
}

// 1000 random history pages of 50 rows, starting with SQLite's default cache empty.
double historyPages(sqlite3* db, int rows) {
    // The connection has just run the inserts, so its cache holds their pages until this call. The
    // operating system's file cache is left as it is.
    sqlite3_db_release_memory(db);
    QRandomGenerator random(7);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, sent, sender, status, body FROM messages WHERE chat = ? AND "
                       "sent < ? ORDER BY sent DESC LIMIT 50",
                       -1, &page, nullptr);
    QElapsedTimer timer;
    timer.start();
    long long seen = 0;
    for (int i = 0; i < 1000; ++i) {
        sqlite3_bind_int(page, 1, int(random.bounded(200)));
        // The bound falls on the time of some inserted row, given the same row count as
        // insertRows. A draw of 0 is the time of the very first row, which has nothing before it,
        // so that page is empty.
        sqlite3_bind_int64(page, 2, 1700000000000LL + qint64(random.bounded(rows)) * 1000LL);
        while (sqlite3_step(page) == SQLITE_ROW) {
            seen += sqlite3_column_bytes(page, 4);
        }
        sqlite3_reset(page);
    }
    sqlite3_finalize(page);
    const double ms = timer.nsecsElapsed() / 1e6;
    // If the statement could not be prepared, no row comes back, seen stays 0 and the result is
    // -1, which main takes as a failed phase.
    return seen > 0 ? ms : -1;
}

// The entries at one index of plain and secure come from the same round; main divides them
// pairwise, so both must grow together.
struct Phase {
    const char* name;
    std::vector<double> plain;
    std::vector<double> secure;
};

// Works on a copy, so the caller's vectors keep their round order for the pairing. For an even
// count it takes the upper middle value: {1, 2, 3, 4} gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Codec speed against XTS alone over the same 4 KiB units: both decrypt a copy of each stored
// unit; the codec also derives the tweak from the unit's number and checks the checksum.
bool codecRatio(double* codecMs, double* xtsMs) {
    constexpr int kUnits = 256;
    constexpr int kPasses = 100;
    // AES-256-XTS takes two 256-bit keys, hence 64 bytes. The codec and the bare cipher get the
    // same ones.
    unsigned char key[64];
    if (RAND_bytes(key, sizeof(key)) != 1) {
        return false;
    }
    nuvaro::securefs::PageCodec codec;
    if (!codec.setKey(key)) {
        return false;
    }
    std::vector<unsigned char> stored(size_t(kUnits) * 4096);
    // Decryption works in place, so each pass copies a unit here first and the stored units stay
    // encrypted for the next pass. The copy is timed on both sides.
    std::vector<unsigned char> work(4096);
    for (int u = 0; u < kUnits; ++u) {
        unsigned char* unit = stored.data() + size_t(u) * 4096;
        RAND_bytes(unit, 4096 - 16);
        // The last 16 bytes of a unit hold the checksum of the 4080 before them. It is made before
        // encryption and encrypted with the rest, so verify works only on a decrypted unit.
        nuvaro::securefs::PageCodec::checksum(unit, 4096 - 16, unit + 4096 - 16);
        // The position is the unit's byte offset, 12288 for unit 3, and decrypt must be given the
        // same one.
        codec.encrypt(int64_t(u) * 4096, unit, unit);
    }
    QElapsedTimer timer;
    timer.start();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int u = 0; u < kUnits; ++u) {
            std::memcpy(work.data(), stored.data() + size_t(u) * 4096, 4096);
            if (codec.decrypt(int64_t(u) * 4096, work.data(), work.data()) != 0 ||
                !nuvaro::securefs::PageCodec::verify(work.data(), 4096)) {
                std::fprintf(stderr, "codec failed\n");
                return false;
            }
        }
    }
    *codecMs = timer.nsecsElapsed() / 1e6;

    EVP_CIPHER* xts = EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Sets cipher and key once, outside the timing. The later calls pass null for both, which
    // keeps them and replaces only the tweak.
    EVP_CipherInit_ex2(ctx, xts, key, nullptr, 0, nullptr);
    unsigned char tweak[16] = {1};
    timer.restart();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int u = 0; u < kUnits; ++u) {
            std::memcpy(work.data(), stored.data() + size_t(u) * 4096, 4096);
            // One byte is enough to give each unit its own tweak while kUnits is at most 256. The
            // output is not checked here, as only the time is wanted.
            tweak[0] = static_cast<unsigned char>(u);
            int produced = 0;
            EVP_CipherInit_ex2(ctx, nullptr, nullptr, tweak, 0, nullptr);
            EVP_CipherUpdate(ctx, work.data(), &produced, work.data(), 4096);
        }
    }
    *xtsMs = timer.nsecsElapsed() / 1e6;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(xts);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Smaller values are raised and not refused: an argument of 10, or one that is not a number,
    // runs 1000 rows.
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    Phase batched{"rows, 1000 a transaction", {}, {}};
    Phase single{"rows, one transaction", {}, {}};
    Phase pages{"1000 history pages", {}, {}};
    // Numbers the database files, four to a round, so each open gets a new file for insertRows to
    // create its schema in.
    int file = 0;
    for (int round = 0; round < rounds; ++round) {
        // Plain and securefs alternate so that both see the same machine load.
        for (const bool secure : {false, true}) {
            const Opener opener = secure ? Opener(openSecurefs) : Opener(openPlain);
            auto& batchedTimes = secure ? batched.secure : batched.plain;
            auto& singleTimes = secure ? single.secure : single.plain;
            auto& pageTimes = secure ? pages.secure : pages.plain;

            sqlite3* db = opener(dir.filePath(QStringLiteral("db%1").arg(file++)));
            const double batchedMs = db ? insertRows(db, rows, 1000) : -1;
            const double pagesMs = batchedMs >= 0 ? historyPages(db, rows) : -1;
            sqlite3_close(db);
            db = opener(dir.filePath(QStringLiteral("db%1").arg(file++)));
            // A transaction size equal to the row count puts the whole fill between one BEGIN and
            // one COMMIT.
            const double singleMs = db ? insertRows(db, rows, rows) : -1;
            sqlite3_close(db);
            // Checked before any time is stored, so a failed run never leaves the plain and secure
            // vectors with different lengths.
            if (batchedMs < 0 || pagesMs < 0 || singleMs < 0) {
                return 1;
            }
            batchedTimes.push_back(batchedMs);
            singleTimes.push_back(singleMs);
            pageTimes.push_back(pagesMs);
        }
    }
    std::printf("securefs vs plain SQLite, %d message rows, median of %d rounds\n", rows, rounds);
    std::printf("%-28s %12s %12s %8s %14s\n", "phase", "plain ms", "securefs ms", "ratio",
                "pairs min-max");
    for (const Phase* p : {&batched, &single, &pages}) {
        const double plainMs = median(p->plain);
        const double secureMs = median(p->secure);
        std::vector<double> pairs;
        for (size_t i = 0; i < p->plain.size(); ++i) {
            // Rounds of 100 ms plain and 130 ms secure give 1.30. At least one round is run, so
            // front and back below have a value.
            pairs.push_back(p->secure[i] / p->plain[i]);
        }
        std::sort(pairs.begin(), pairs.end());
        std::printf("%-28s %12.1f %12.1f %7.2fx %6.2f-%.2fx\n", p->name, plainMs, secureMs,
                    secureMs / plainMs, pairs.front(), pairs.back());
    }
    std::vector<double> codecTimes;
    std::vector<double> xtsTimes;
    for (int round = 0; round < rounds; ++round) {
        double codecMs = 0;
        double xtsMs = 0;
        if (!codecRatio(&codecMs, &xtsMs)) {
            return 1;
        }
        codecTimes.push_back(codecMs);
        xtsTimes.push_back(xtsMs);
    }
    const double codecMs = median(codecTimes);
    const double xtsMs = median(xtsTimes);
    // Both sides handle the same amount of data, so the speed ratio is the inverse of the time
    // ratio: 50 ms for XTS and 100 ms for the codec print 0.50x.
    std::printf("%-28s %12.1f %12.1f %7.2fx speed\n", "page codec vs AES-256-XTS", xtsMs, codecMs,
                xtsMs / codecMs);
    return 0;
}
