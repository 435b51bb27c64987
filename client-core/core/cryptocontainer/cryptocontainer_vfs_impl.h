#pragma once

// Entry points of the encrypting SQLite VFS "securefs" and the one opener through which every
// connection to an encrypted container is made.
//
// securefs keeps one SQLite database and its rollback journal inside a single pre-allocated,
// randomly filled container file: pages are AES-256-XTS encrypted in 4096-byte units, the
// master key is wrapped under an Argon2i key derived from the password, and each page may carry
// a CityHash128 checksum in its last 16 bytes.

#include <cstdint>

struct sqlite3;
class QByteArray;
class QString;

extern "C" {

// Progress record handed to sfs_register. The VFS keeps only the pointer (the most recent
// registration wins), so the record must outlive every open that may fill a container.
struct SfsCallbacks {
    int32_t flag;                                      // not read by the VFS; set it to 1
    int32_t (*progress)(void* context, int32_t step);  // non-zero result aborts the fill
    int32_t steps;                                     // >= 1 whenever progress is set
    void* context;
};

// Stores `callbacks` (may be null) process-wide, replacing any earlier record, and on the first
// call registers "securefs" on top of SQLite's default VFS without making it the default.
// Returns an SQLite result code (SQLITE_OK when the VFS was already registered).
int sfs_register(SfsCallbacks* callbacks);

}  // extern "C"

namespace nuvaro {
namespace securefs {

// Name under which the VFS is registered with SQLite.
extern const char* const kVfsName;

// Bytes every database page keeps free at its end for the page checksum.
constexpr int kReservedBytes = 16;

// The one opener for connections to an encrypted container. In this order it:
//   1. calls sfs_register(callbacks);
//   2. calls sqlite3_open_v2(uri, db, flags, "securefs");
//   3. reserves kReservedBytes at the end of every page, before anything is written:
//        int n = 16; sqlite3_file_control(*db, "main", SQLITE_FCNTL_RESERVE_BYTES, &n);
//      (SQLITE_TESTCTRL_RESERVE does nothing on SQLite 3.40; without the reserve every
//      checksum would overwrite page data);
//   4. runs "PRAGMA foreign_keys=ON" (off by default in Debian's SQLite).
//
// `uri` is a "file:" URI (include SQLITE_OPEN_URI in `flags`) whose values are percent-encoded
// with encodeUriValue(), e.g.
//   "file://" + encodeUriValue(path) + "?sfs_pass=" + encodeUriValue(password) + "&sfs_size=0"
//   + "&sfs_checksums=1&sfs_stepsize=52428800"
// `flags` are sqlite3_open_v2 flags, e.g. SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
// SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI.
//
// Returns SQLITE_OK or the first failing SQLite result code: from the open itself
// SQLITE_CORRUPT (11) for a wrong password, SQLITE_FULL (13) for a new container that cannot
// get its size, SQLITE_MISUSE (21) without "sfs_pass", SQLITE_ABORT (4) when the progress
// callback stopped the fill. Like sqlite3_open_v2, *db may hold a connection also on failure:
// the caller reads sqlite3_errmsg(*db) and then sqlite3_close(*db). On SQLITE_OK the caller
// owns an open connection.
int openDatabase(const char* uri, int flags, SfsCallbacks* callbacks, sqlite3** db);

// Whether `password` (with the default Argon2i costs) unwraps the key of the container file at
// `path`. Only the key header is read; nothing is written. SQLITE_OK: it does; SQLITE_CORRUPT:
// it does not; other codes: the header could not be read. An open answers SQLITE_CORRUPT both
// for a wrong password and for a damaged page or journal; this tells the two apart.
int checkPassword(const char* path, const char* password);

// Percent-encodes one value (path, password) for the "file:" URI, so that '&', '=', '#', '%'
// or '?' in it can neither cut the value short nor add parameters. SQLite decodes it again
// before the VFS reads it. '/' is kept as is so that paths stay readable.
QByteArray encodeUriValue(const QString& value);

}  // namespace securefs
}  // namespace nuvaro
