// The values of the settings store: each is a QVariant in data-stream form, kept as hex text
// in the unencrypted database. The input is the stream form; it is stored as the store stores
// it and read through the store.
//
// Properties: an unreadable value reads as invalid; a readable one written back and read again
// is stored in the same bytes (write(read(x)) is a fixed point).

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings& settings = store();
    const QString input = QStringLiteral("input");
    const QString first = QStringLiteral("first");
    const QString second = QStringLiteral("second");
    FUZZ_CHECK(store(input, fuzz::bytes(data, size)), "cannot store the input");
    QVariant value;
    settings.getVariant(input, &value);
    if (!value.isValid()) {
        return 0;
    }
    // Values whose type cannot be streamed are refused by the writer as well.
    if (!settings.setVariant(first, value)) {
        return 0;
    }
    const QByteArray written = storedBytes(first);
    QVariant again;
    settings.getVariant(first, &again);
    FUZZ_CHECK(again.isValid(), "a written value does not read back");
    FUZZ_CHECK(settings.setVariant(second, again), "a read value cannot be written");
    FUZZ_CHECK(storedBytes(second) == written, "a value changed on its way round");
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
