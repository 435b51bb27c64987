// Damaged container files opened through the encrypting file system's one opener. The input is
// either a whole container file (first byte even) or damage to one of the containers this
// target writes itself at start (first byte odd): bit 1 picks the container (closed cleanly, or
// left with a hot journal by a writer that stopped mid-transaction), bit 2 turns the page
// checksums off, and each following five bytes flip bits of one byte (a 32-bit offset, counted
// from the end when its top bit is set, and the bits to flip).
//
// Properties: a wrong password never opens a container and never changes its file; with the
// checksums on, every row read is a row that was committed (damage shows as an error, never as
// other data); a row committed after the damage is there after reopening.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"
#include "fuzzsupport.h"

namespace {

constexpr char kPassword[] = "fuzz password";
constexpr char kWrongPassword[] = "fuzz passwore";
constexpr int kRows = 600;
constexpr int kAddedRow = 100000;
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;

// Containers made here from a fixed seed, so that damage to them means the same every run.
quint64 sRandomState = 0x9E3779B97F4A7C15u;

int fixedRandomBytes(unsigned char* out, int count) {
    for (int i = 0; i < count; ++i) {
        sRandomState ^= sRandomState << 13;
        sRandomState ^= sRandomState >> 7;
        sRandomState ^= sRandomState << 17;
        out[i] = static_cast<unsigned char>(sRandomState >> 32);
    }
    return 1;
}

int randomStatus() {
    return 1;
}

RAND_METHOD sFixedRandom = {nullptr, fixedRandomBytes, nullptr,
                            nullptr, fixedRandomBytes, randomStatus};

QByteArray expectedValue(int id) {
    return QByteArray("row ") + QByteArray::number(id) + ' ' + QByteArray(20 + id % 50, 'x');
}

QByteArray changedValue(int id) {
    return QByteArray("changed ") + QByteArray::number(id);
}

class Connection {
public:
    // extra: further URI parameters, such as the size of a container to create.
    Connection(const QString& path, const char* password, bool checksums,
               const QByteArray& extra = QByteArray()) {
        // Cheap key derivation: the fuzzer opens thousands of containers.
        const QByteArray uri = "file://" + nuvaro::securefs::encodeUriValue(path) + "?sfs_pass=" +
                               nuvaro::securefs::encodeUriValue(QString::fromLatin1(password)) +
                               "&sfs_2t=1&sfs_2m=8&sfs_2p=1&sfs_stepsize=16384&sfs_checksums=" +
                               (checksums ? "1" : "0") + extra;
        rc_ = nuvaro::securefs::openDatabase(uri.constData(), kOpenFlags, nullptr, &db_);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return rc_ == SQLITE_OK; }
    sqlite3* db() const { return db_; }
    int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

    // Every row of t; false when the read failed (damage was seen).
    bool rows(QList<QPair<int, QByteArray>>* out) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT id, v FROM t ORDER BY id", -1, &stmt, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
            out->append(
                {sqlite3_column_int(stmt, 0), QByteArray(text, sqlite3_column_bytes(stmt, 1))});
            rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    int insert(int id, const QByteArray& value) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO t(id, v) VALUES(?, ?)", -1, &stmt,
                                    nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int(stmt, 1, id);
            sqlite3_bind_blob(stmt, 2, value.constData(), value.size(), SQLITE_TRANSIENT);
            rc = sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

private:
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

QString workDirectory() {
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                     : QDir::tempPath();
}

QString workPath(const char* name) {
    return QStringLiteral("%1/nuvaro-fuzz-securefs-%2-%3.bin")
        .arg(workDirectory())
        .arg(::getpid())
        .arg(QLatin1String(name));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
        "cannot write the container file");
}

void removeWorkFiles() {
    QFile::remove(workPath("input"));
    QFile::remove(workPath("base"));
}

struct Bases {
    QByteArray clean;
    QByteArray hotJournal;
};

// The containers that damage is applied to, written by the file system itself.
const Bases& bases() {
    static const Bases made = [] {
        fuzz::quietLogs();
        RAND_set_rand_method(&sFixedRandom);
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 20240517, nullptr);
        std::atexit(removeWorkFiles);
        const QString path = workPath("base");
        QFile::remove(path);
        Bases b;
        {
            // Small, so that the file of each run is quick to write.
            Connection c(path, kPassword, true, "&sfs_size=65536");
            FUZZ_CHECK(c.isOpen(), "cannot create a container");
            c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
            c.exec("BEGIN");
            for (int id = 1; id <= kRows; ++id) {
                c.insert(id, expectedValue(id));
            }
            FUZZ_CHECK(c.exec("COMMIT") == SQLITE_OK, "cannot fill a container");
        }
        b.clean = readFile(path);
        {
            // A writer whose changes outgrow its cache writes pages before it commits: the
            // file it leaves behind holds a hot journal.
            Connection c(path, kPassword, true);
            c.exec("PRAGMA cache_size=2");
            c.exec("BEGIN");
            for (int id = 1; id <= kRows; id += 3) {
                c.insert(id, changedValue(id));
            }
            b.hotJournal = readFile(path);
            c.exec("ROLLBACK");
        }
        return b;
    }();
    return made;
}

QByteArray damaged(fuzz::Input& input, const QByteArray& base) {
    QByteArray bytes = base;
    while (input.left() >= 5 && !bytes.isEmpty()) {
        const quint32 offset = input.u32();
        const int at = (offset & 0x80000000u)
                           ? bytes.size() - 1 - int((offset & 0x7FFFFFFFu) % quint32(bytes.size()))
                           : int(offset % quint32(bytes.size()));
        bytes[at] = char(bytes.at(at) ^ char(input.byte()));
    }
    return bytes;
}

bool isCommittedRow(int id, const QByteArray& value) {
    return (id >= 1 && id <= kRows && value == expectedValue(id)) ||
           (id == kAddedRow && value == expectedValue(kAddedRow));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bases& base = bases();
    fuzz::Input input(data, size);
    const uint8_t mode = input.byte();
    const bool checksums = !(mode & 1) || !(mode & 4);
    const QByteArray file =
        (mode & 1) ? damaged(input, (mode & 2) ? base.hotJournal : base.clean) : input.rest();
    // An empty file is where a new container is made, not a damaged one; SQLite's own file
    // layer reports a file of one byte as empty too.
    if (file.size() <= 1) {
        return 0;
    }
    const QString path = workPath("input");
    writeFile(path, file);

    {
        Connection wrong(path, kWrongPassword, checksums);
        FUZZ_CHECK(!wrong.isOpen(), "a wrong password opened the container");
    }
    FUZZ_CHECK(readFile(path) == file, "a wrong password changed the container");

    bool committed = false;
    {
        Connection c(path, kPassword, checksums);
        if (!c.isOpen()) {
            return 0;
        }
        QList<QPair<int, QByteArray>> rows;
        c.rows(&rows);
        if (checksums) {
            for (const auto& row : rows) {
                FUZZ_CHECK(isCommittedRow(row.first, row.second),
                           "damage read as rows that were never committed");
            }
        }
        c.exec("PRAGMA integrity_check");
        committed = c.exec("BEGIN") == SQLITE_OK &&
                    c.insert(kAddedRow, expectedValue(kAddedRow)) == SQLITE_OK &&
                    c.exec("COMMIT") == SQLITE_OK;
    }
    if (committed && checksums) {
        Connection c(path, kPassword, checksums);
        FUZZ_CHECK(c.isOpen(), "a container that took a commit does not open again");
        QList<QPair<int, QByteArray>> rows;
        if (c.rows(&rows)) {
            bool found = false;
            for (const auto& row : rows) {
                found = found || row.first == kAddedRow;
            }
            FUZZ_CHECK(found, "a committed row is gone");
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const Bases& base = bases();
    QList<QByteArray> seeds;
    seeds << QByteArray(1, '\0') + base.clean;
    seeds << QByteArray(1, '\0') + base.hotJournal;
    // One flipped bit in the header, the first page, the trailer and the journal's last unit.
    for (const char* damage : {"0000001001", "0000100004", "8000000080", "8000002010"}) {
        seeds << QByteArray::fromHex("01") + QByteArray::fromHex(damage);
        seeds << QByteArray::fromHex("03") + QByteArray::fromHex(damage);
    }
    seeds << QByteArray::fromHex("07") + QByteArray::fromHex("0000300055");
    return seeds;
}
