#pragma once

// Helpers of the securefs tests: connections through the one opener, and an independent reader
// of the container format (own Argon2i, XTS and SHA-256 calls) that checks what the VFS wrote.

#include <argon2.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"

namespace sfstest {

constexpr int kUnit = 4096;
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;

struct Connection {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }
    void close() {
        sqlite3_close(db);
        db = nullptr;
    }
};

using Params = QList<QPair<QString, QString>>;

inline QByteArray makeUri(const QString& path, const Params& params) {
    QByteArray uri = "file://" + nuvaro::securefs::encodeUriValue(path);
    char separator = '?';
    for (const auto& p : params) {
        uri += separator + p.first.toUtf8() + '=' + nuvaro::securefs::encodeUriValue(p.second);
        separator = '&';
    }
    return uri;
}

inline std::unique_ptr<Connection> open(const QString& path, const Params& params,
                                        SfsCallbacks* callbacks = nullptr) {
    auto c = std::make_unique<Connection>();
    c->rc = nuvaro::securefs::openDatabase(makeUri(path, params).constData(), kOpenFlags, callbacks,
                                           &c->db);
    return c;
}

inline int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// First column of the first row as text; "<error N>" when the statement fails.
inline QString scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    QString result;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK ? result : QStringLiteral("<error %1>").arg(rc);
}

inline sqlite3_file* mainFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    return file;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---- Independent reader of the container format --------------------------------------------

inline QByteArray bigEndian8(qint64 value) {
    QByteArray out(8, '\0');
    for (int i = 0; i < 8; ++i) {
        out[i] = char(quint64(value) >> (56 - 8 * i));
    }
    return out;
}

inline qint64 unmask(const QByteArray& bytes, const QByteArray& mask) {
    quint64 v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | quint8(bytes[i] ^ mask[i]);
    }
    return qint64(v);
}

inline QByteArray masked(qint64 value, const QByteArray& mask) {
    QByteArray bytes = bigEndian8(value);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = char(bytes[i] ^ mask[i]);
    }
    return bytes;
}

// First 16 bytes of SHA-256 over the 8-byte big-endian tweak value.
inline QByteArray unitTweak(qint64 value) {
    return QCryptographicHash::hash(bigEndian8(value), QCryptographicHash::Sha256).left(16);
}

inline QByteArray xts(const QByteArray& key, const QByteArray& tweak, const QByteArray& data,
                      bool encrypt) {
    QByteArray out(data.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    const bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_256_xts(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(tweak.constData()), encrypt) &&
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &produced,
                         reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    EVP_CIPHER_CTX_free(ctx);
    return ok && produced == data.size() ? out : QByteArray();
}

// The 80 bytes of key material unwrapped from the header, or empty when the password's check
// value does not match. The costs are the Argon2i costs the container was made with.
inline QByteArray keyMaterial(const QByteArray& file, const QByteArray& password,
                              uint32_t timeCost = 3, uint32_t memoryCost = 4096) {
    const QByteArray header = file.mid(16, 193);
    QByteArray kek(64, '\0');
    if (argon2i_hash_raw(timeCost, memoryCost, 1, password.constData(), size_t(password.size()),
                         header.constData() + 1, 32, kek.data(), 64) != ARGON2_OK) {
        return QByteArray();
    }
    const QByteArray tweak = header.mid(65, 16);
    const QByteArray material = xts(kek, tweak, header.mid(113, 80), false);
    const QByteArray check = xts(material.left(64), tweak, header.mid(81, 32), false);
    return check == QCryptographicHash::hash(header.mid(33, 32) + "nvrsfsck",
                                             QCryptographicHash::Sha256)
               ? material
               : QByteArray();
}

inline QByteArray maskA(const QByteArray& material) {
    return material.mid(64, 8);
}

inline QByteArray maskB(const QByteArray& material) {
    return material.mid(72, 8);
}

inline QByteArray decryptUnit(const QByteArray& file, const QByteArray& material,
                              qint64 containerOffset, qint64 tweakValue) {
    return xts(material.left(64), unitTweak(tweakValue), file.mid(int(containerOffset), kUnit),
               false);
}

// Database unit at database offset X.
inline QByteArray databaseUnit(const QByteArray& file, const QByteArray& material, qint64 x) {
    return decryptUnit(file, material, x + kUnit, x);
}

// Journal unit k of a container of the file's size.
inline QByteArray journalUnit(const QByteArray& file, const QByteArray& material, qint64 k) {
    return decryptUnit(file, material, file.size() - 16 - kUnit * (k + 1), kUnit * (k + 1));
}

// Journal size J from the trailer, or -1 when the trailer is in its no-journal form.
inline qint64 journalSize(const QByteArray& file, const QByteArray& material) {
    const qint64 word1 = unmask(file.right(8), maskB(material));
    if (word1 >= 0) {
        return -1;
    }
    return unmask(file.right(16).left(8), maskB(material));
}

// Container offset of journal byte j in a file of this size.
inline qint64 journalByteOffset(const QByteArray& file, qint64 j) {
    return file.size() - 16 - kUnit * (j / kUnit + 1) + j % kUnit;
}

// The journal's plaintext, J bytes.
inline QByteArray journalBytes(const QByteArray& file, const QByteArray& material, qint64 j) {
    QByteArray out;
    for (qint64 k = 0; k * kUnit < j; ++k) {
        out += journalUnit(file, material, k);
    }
    return out;
}

inline quint32 bigEndian4(const QByteArray& bytes, qint64 at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 8) | quint8(bytes[int(at) + i]);
    }
    return v;
}

// Journal ranges [first, second) of the page images of every synced record: SQLite's headers
// sit at unit boundaries, each followed by its records of page number, image and sum.
inline QList<QPair<qint64, qint64>> journalImages(const QByteArray& journal, int pageSize = kUnit) {
    static const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    QList<QPair<qint64, qint64>> images;
    qint64 header = 0;
    while (header + 28 <= journal.size() && journal.mid(int(header), 8) == magic) {
        const quint32 records = bigEndian4(journal, header + 8);
        qint64 record = header + kUnit;
        for (quint32 i = 0; i < records && record + pageSize + 8 <= journal.size(); ++i) {
            images.append({record + 4, record + 4 + pageSize});
            record += pageSize + 8;
        }
        header = (record + kUnit - 1) / kUnit * kUnit;
    }
    return images;
}

}  // namespace sfstest
