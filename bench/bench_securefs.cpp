// Writes and reads a 100k-row table through securefs and through plain SQLite, and prints how
// much slower the encrypted container is.
//
//   bench_securefs [rows] [rounds]

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Timings {
    double writeMs = 0;
    double readMs = 0;
    double lookupMs = 0;
};

bool check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s failed: %d %s\n", what, rc, db ? sqlite3_errmsg(db) : "");
        return false;
    }
    return true;
}

// The workload: one transaction inserting `rows` rows, a full scan, and 10000 point lookups.
bool runWorkload(sqlite3* db, int rows, Timings* t) {
    if (!check(sqlite3_exec(db,
                            "CREATE TABLE messages(id INTEGER PRIMARY KEY, chat INTEGER, "
                            "sent INTEGER, body TEXT);"
                            "CREATE INDEX messages_chat ON messages(chat, sent);",
                            nullptr, nullptr, nullptr),
               db, "create")) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* insert = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO messages(chat, sent, body) VALUES(?, ?, ?)", -1, &insert,
                       nullptr);
    const QByteArray body(120, 'm');
    for (int i = 0; i < rows; ++i) {
        sqlite3_bind_int(insert, 1, i % 97);
        sqlite3_bind_int64(insert, 2, 1700000000000LL + i);
        sqlite3_bind_text(insert, 3, body.constData(), body.size(), SQLITE_STATIC);
        if (!check(sqlite3_step(insert), db, "insert")) {
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (!check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit")) {
        return false;
    }
    t->writeMs = timer.nsecsElapsed() / 1e6;

    // Read with a cold page cache so that pages really come through the VFS.
    sqlite3_db_release_memory(db);
    timer.restart();
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT chat, sent, length(body) FROM messages", -1, &scan, nullptr);
    long long sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
        sum += sqlite3_column_int(scan, 2);
    }
    sqlite3_finalize(scan);
    t->readMs = timer.nsecsElapsed() / 1e6;
    if (sum != 120LL * rows) {
        std::fprintf(stderr, "scan returned the wrong data\n");
        return false;
    }

    sqlite3_db_release_memory(db);
    timer.restart();
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE id = ?", -1, &lookup, nullptr);
    for (int i = 0; i < 10000; ++i) {
        sqlite3_bind_int(lookup, 1, 1 + (i * 7919) % rows);
        if (sqlite3_step(lookup) != SQLITE_ROW) {
            std::fprintf(stderr, "lookup missed\n");
            return false;
        }
        sqlite3_reset(lookup);
    }
    sqlite3_finalize(lookup);
    t->lookupMs = timer.nsecsElapsed() / 1e6;
    return true;
}

bool runPlain(const QString& path, int rows, Timings* t) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const bool ok = check(rc, db, "plain open") && runWorkload(db, rows, t);
    sqlite3_close(db);
    return ok;
}

bool runSecurefs(const QString& path, int rows, Timings* t) {
    // The program's own parameters: 10 MiB to start, 50 MiB steps, checksums on.
    const QByteArray uri = "file://" + nuvaro::securefs::encodeUriValue(path)
                           + "?sfs_pass=bench&sfs_size=10485760&sfs_checksums=1"
                             "&sfs_stepsize=52428800";
    sqlite3* db = nullptr;
    const int rc = nuvaro::securefs::openDatabase(
        uri.constData(),
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
        nullptr, &db);
    const bool ok = check(rc, db, "securefs open") && runWorkload(db, rows, t);
    sqlite3_close(db);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    std::vector<double> plainW, plainR, plainL, sfsW, sfsR, sfsL;
    for (int round = 0; round < rounds; ++round) {
        Timings plain, secure;
        const QString plainPath = dir.filePath(QStringLiteral("plain%1.db").arg(round));
        const QString sfsPath = dir.filePath(QStringLiteral("container%1.bin").arg(round));
        if (!runPlain(plainPath, rows, &plain) || !runSecurefs(sfsPath, rows, &secure)) {
            return 1;
        }
        plainW.push_back(plain.writeMs);
        plainR.push_back(plain.readMs);
        plainL.push_back(plain.lookupMs);
        sfsW.push_back(secure.writeMs);
        sfsR.push_back(secure.readMs);
        sfsL.push_back(secure.lookupMs);
    }
    std::printf("securefs vs plain SQLite, %d rows, median of %d rounds\n", rows, rounds);
    std::printf("%-22s %12s %12s %8s\n", "phase", "plain ms", "securefs ms", "ratio");
    const struct {
        const char* name;
        double plain;
        double secure;
    } phases[] = {
        {"write (1 transaction)", median(plainW), median(sfsW)},
        {"full scan", median(plainR), median(sfsR)},
        {"10000 point lookups", median(plainL), median(sfsL)},
    };
    double plainTotal = 0;
    double sfsTotal = 0;
    for (const auto& p : phases) {
        std::printf("%-22s %12.1f %12.1f %7.2fx\n", p.name, p.plain, p.secure, p.secure / p.plain);
        plainTotal += p.plain;
        sfsTotal += p.secure;
    }
    std::printf("%-22s %12.1f %12.1f %7.2fx\n", "total", plainTotal, sfsTotal,
                sfsTotal / plainTotal);
    return 0;
}
