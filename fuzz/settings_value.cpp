// The values of the settings store: each is a QVariant in data-stream form, kept as hex text
// in the unencrypted database. The input is the stream form; it is stored as the store stores
// it and read through the store.
//
// Properties: a readable value can be written back, and from the second round on writing what
// was read stores the same value (write(read(x)) converges to a fixed point).

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>

#include "core/storages/settings.h"
#include "fuzzsupport.h"
#include "plaindatabase.h"

using nuvaro::settings::Settings;

namespace {

Settings& store() {
    static Settings* settings = [] {
        fuzz::quietLogs();
        auto* made = new Settings(nullptr, QString(), fuzz::memoryDatabase("fuzz-settings"));
        made->initialize();
        return made;
    }();
    return *settings;
}

QByteArray storedBytes(const QString& key) {
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("fuzz-settings"), false));
    q.prepare(QStringLiteral("SELECT value FROM Settings WHERE key = :key"));
    q.bindValue(QStringLiteral(":key"), Settings::escapeKey(key));
    return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray();
}

bool store(const QString& key, const QByteArray& streamForm) {
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("fuzz-settings"), false));
    q.prepare(QStringLiteral("REPLACE INTO Settings (key, value) VALUES (:key, :value)"));
    q.bindValue(QStringLiteral(":key"), Settings::escapeKey(key));
    q.bindValue(QStringLiteral(":value"), streamForm.toHex());
    return q.exec();
}

// A map or hash that holds one key twice swaps those entries each time it is written and read,
// as Qt's own containers do; such a value has no fixed point.
bool hasRepeatedKeys(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            return std::any_of(list.begin(), list.end(),
                               [](const QVariant& item) { return hasRepeatedKeys(item); });
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            const QStringList keys = map.keys();
            return QSet<QString>(keys.begin(), keys.end()).size() != map.size() ||
                   std::any_of(map.begin(), map.end(),
                               [](const QVariant& item) { return hasRepeatedKeys(item); });
        }
        case QMetaType::QVariantHash: {
            const QVariantHash hash = value.toHash();
            const QStringList keys = hash.keys();
            return QSet<QString>(keys.begin(), keys.end()).size() != hash.size() ||
                   std::any_of(hash.begin(), hash.end(),
                               [](const QVariant& item) { return hasRepeatedKeys(item); });
        }
        default:
            return false;
    }
}

// Reads the value under from, writes it under to and returns the bytes stored there.
QByteArray writeBack(const QString& from, const QString& to) {
    QVariant value;
    store().getVariant(from, &value);
    FUZZ_CHECK(value.isValid(), "a written value does not read back");
    FUZZ_CHECK(store().setVariant(to, value), "a value read back cannot be written");
    return storedBytes(to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings& settings = store();
    FUZZ_CHECK(store(QStringLiteral("input"), fuzz::bytes(data, size)), "cannot store the input");
    QVariant value;
    settings.getVariant(QStringLiteral("input"), &value);
    // Values whose type cannot be streamed are refused by the writer as well.
    if (!value.isValid() || !settings.setVariant(QStringLiteral("0"), value) ||
        hasRepeatedKeys(value)) {
        return 0;
    }
    // Qt may normalise a value once (a date-time at offset 0 comes back in UTC), so the stored
    // form must be a fixed point from the second round on. Keys of a hash that share a bucket
    // come out in another order each round: then the values must still be equal.
    const QByteArray once = writeBack(QStringLiteral("0"), QStringLiteral("1"));
    if (writeBack(QStringLiteral("1"), QStringLiteral("2")) != once) {
        QVariant first;
        QVariant second;
        settings.getVariant(QStringLiteral("1"), &first);
        settings.getVariant(QStringLiteral("2"), &second);
        FUZZ_CHECK(first == second, "a value changed on its way round");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    Settings& settings = store();
    const QVariantMap inner{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringList{"x"}}};
    const QList<QVariant> values{
        true,
        42,
        -(qint64(1) << 40),
        2.5,
        QStringLiteral("dark"),
        QByteArray("\x00\xff", 2),
        QStringList{QStringLiteral("one"), QString()},
        QVariantList{1, QStringLiteral("two"), QVariantList{3.5}},
        QVariantMap{{QStringLiteral("m"), inner}, {QStringLiteral("l"), QVariantList{inner}}},
        QVariantHash{{QStringLiteral("k"), QByteArray("v")}},
        QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC),
    };
    QList<QByteArray> seeds;
    for (const QVariant& value : values) {
        settings.setVariant(QStringLiteral("seed"), value);
        seeds << QByteArray::fromHex(storedBytes(QStringLiteral("seed")));
    }
    return seeds;
}
