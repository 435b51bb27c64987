#include <QtTest>

#include "core/storages/settings.h"
#include "storagetestsupport.h"

using namespace storagetest;
using nuvaro::settings::Settings;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void keysKeepTheirOwnRows_data();
    void keysKeepTheirOwnRows();
    void storedForm();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void getConverts_data();
    void getConverts();
    void invalidValue();
    void clearRemovesEverything();
    void closedDatabase();
    void jsonTypeConversions();

    void noJsonFileRecordsMigration();
    void jsonFileIsCopiedOnce();
    void temporaryFileTakenOverOnFirstStartOnly();
    void unusableTemporaryFileIsDeleted();
    void failedCopyIsRetriedInFull();

private:
    QString jsonPath() const { return dir_->filePath(QStringLiteral("settings.json")); }
    QString dbPath() const { return dir_->filePath(QStringLiteral("unencrypted_db_file")); }
    // A store as a start makes it: created and initialised.
    std::unique_ptr<Settings> start();
    void writeFile(const QString& path, const QByteArray& content);
    QByteArray readFile(const QString& path);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<PlainDatabase> db_;
};

void TestSettings::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    db_ = std::make_unique<PlainDatabase>(dbPath());
    QVERIFY(db_->db().isOpen());
}

void TestSettings::cleanup() {
    db_.reset();
    dir_.reset();
}

std::unique_ptr<Settings> TestSettings::start() {
    auto settings = std::make_unique<Settings>(nullptr, jsonPath(), db_->db());
    settings->setObjectName(QStringLiteral("settings_"));
    if (!settings->initialize()) {
        return nullptr;
    }
    return settings;
}

void TestSettings::writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray TestSettings::readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestSettings::keysKeepTheirOwnRows_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("apostrophe") << QStringList{"a'b", "a''b", "ab"};
    QTest::newRow("line feed and backslash-n")
        << QStringList{"x\ny", "x\\ny", "x\\\\ny", "x\\\ny", "xny"};
    QTest::newRow("backslashes") << QStringList{"\\", "\\\\", "'\\'", "''"};
    QTest::newRow("sql-like") << QStringList{"k'; DELETE FROM Settings; --", "k"};
    QTest::newRow("empty and unicode") << QStringList{"", "ключ", " "};
}

void TestSettings::keysKeepTheirOwnRows() {
    QFETCH(QStringList, keys);
    auto settings = start();
    QVERIFY(settings);
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY(settings->setVariant(keys[i], i + 100));
    }
    for (int i = 0; i < keys.size(); ++i) {
        QVariant value;
        settings->getVariant(keys[i], &value);
        QCOMPARE(value, QVariant(i + 100));
    }
    // Each erase finds its own key and only that one.
    for (int i = 0; i < keys.size(); ++i) {
        settings->erase(keys[i]);
        QCOMPARE(settings->get<int>(keys[i], -1), -1);
        for (int j = i + 1; j < keys.size(); ++j) {
            QCOMPARE(settings->get<int>(keys[j], -1), j + 100);
        }
    }
    settings->setVariant(QStringLiteral("std'key"), 1);
    settings->erase(std::string("std'key"));
    QCOMPARE(settings->get<int>(QStringLiteral("std'key"), -1), -1);
}

void TestSettings::storedForm() {
    auto settings = start();
    QVERIFY(settings);
    QVERIFY(settings->setVariant(QStringLiteral("a'b"), 7));
    QCOMPARE(settings->get<int>(QStringLiteral("a'b"), 0), 7);
    QSqlDatabase db = db_->db();
    // QDataStream 16: type Int (2), not null, the value; big-endian, as lowercase hex bytes.
    QSqlQuery q(db);
    QVERIFY(
        q.exec(QStringLiteral("SELECT key, value, typeof(value) FROM Settings WHERE key <> "
                              "'MIGRATION_FROM_JSON_FILE_TO_SQLITE_COMPETED'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("a''b"));
    QCOMPARE(q.value(1).toByteArray(), QByteArray("000000020000000007"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("blob"));
    QVERIFY(!q.next());

    QVERIFY(settings->setVariant(QStringLiteral("a'b"), QStringLiteral("Hi")));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Settings WHERE key = 'a''''b'")),
             QVariant(1));
    QCOMPARE(
        scalar(db, QStringLiteral("SELECT value FROM Settings WHERE key = 'a''''b'")).toByteArray(),
        QByteArray("0000000a000000000400480069"));
    QCOMPARE(Settings::escapeKey(QStringLiteral("a\\b'c\nd")), QStringLiteral("a\\\\b''c\\nd"));
}

void TestSettings::valuesRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("int64") << QVariant(qint64(-1099511627776));
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("string") << QVariant(QStringLiteral("тест\n'x'"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("two")});
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), 3.0}});
    QTest::newRow("null string") << QVariant(QString());
}

void TestSettings::valuesRoundTrip() {
    QFETCH(QVariant, value);
    auto settings = start();
    QVERIFY(settings);
    QVERIFY(settings->setVariant(QStringLiteral("key"), value));
    QVariant read;
    settings->getVariant(QStringLiteral("key"), &read);
    QCOMPARE(read, value);
    QCOMPARE(read.userType(), value.userType());
}

void TestSettings::getConverts_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
    QTest::addColumn<int>("expected");
    QTest::newRow("missing gives default") << QVariant() << 55;
    QTest::newRow("int") << QVariant(9) << 9;
    QTest::newRow("string of a number") << QVariant(QStringLiteral("12")) << 12;
    QTest::newRow("string of a letter") << QVariant(QStringLiteral("x")) << 0;
    QTest::newRow("double") << QVariant(3.0) << 3;
    QTest::newRow("bool") << QVariant(true) << 1;
}

void TestSettings::getConverts() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    auto settings = start();
    QVERIFY(settings);
    if (stored.isValid()) {
        QVERIFY(settings->setVariant(QStringLiteral("n"), stored));
    }
    QCOMPARE(settings->get<int>(QStringLiteral("n"), 55), expected);
}

void TestSettings::invalidValue() {
    auto settings = start();
    QVERIFY(settings);
    StderrCapture err;
    QVERIFY(settings->setVariant(QStringLiteral("nothing"), QVariant()));
    QVERIFY(err.text().contains(QStringLiteral("]: Settings::setVariant invalid QVariant value")));
    QVariant read = 5;
    settings->getVariant(QStringLiteral("nothing"), &read);
    QVERIFY(!read.isValid());
    QCOMPARE(scalar(db_->db(), QStringLiteral("SELECT count(*) FROM Settings WHERE key = "
                                              "'nothing'")),
             QVariant(1));

    // Damaged bytes read as no value.
    QVERIFY(run(db_->db(), QStringLiteral("UPDATE Settings SET value = X'3030' WHERE key = "
                                          "'nothing'")));
    read = 5;
    settings->getVariant(QStringLiteral("nothing"), &read);
    QVERIFY(!read.isValid());

    // Nine bytes claiming a list of 2^31 - 1 values: refused before anything is reserved.
    QVERIFY(run(db_->db(), QStringLiteral("UPDATE Settings SET value = '00000009007fffffff' "
                                          "WHERE key = 'nothing'")));
    LogCapture log;
    read = 5;
    settings->getVariant(QStringLiteral("nothing"), &read);
    QVERIFY(!read.isValid());
    QVERIFY(log.contains(QStringLiteral("getVariant: unreadable value of 9 bytes")));
}

void TestSettings::clearRemovesEverything() {
    auto settings = start();
    QVERIFY(settings);
    settings->setVariant(QStringLiteral("a"), 1);
    settings->setVariant(QStringLiteral("b"), 2);
    settings->clear();
    QCOMPARE(scalar(db_->db(), QStringLiteral("SELECT count(*) FROM Settings")), QVariant(0));
}

void TestSettings::closedDatabase() {
    auto settings = start();
    QVERIFY(settings);
    QSqlDatabase db = db_->db();
    db.close();
    LogCapture log;
    QVERIFY(!settings->setVariant(QStringLiteral("a"), 1));
    QVariant read = 5;
    settings->getVariant(QStringLiteral("a"), &read);
    QVERIFY(!read.isValid());
    QVERIFY(log.contains(QStringLiteral("c.stngs.ut \"settings_\" setVariant")));
    QVERIFY(log.contains(QStringLiteral("c.stngs.ut \"settings_\" getVariant")));

    Settings closed(nullptr, jsonPath(), db);
    LogCapture log2;
    QVERIFY(!closed.initialize());
    QVERIFY(log2.contains(QStringLiteral("\"Settings\" : database is not open.")));
}

void TestSettings::jsonTypeConversions() {
    QCOMPARE(Settings::toDesiredType<int>(QJsonValue(4.0), 1), 4);
    QCOMPARE(Settings::toDesiredType<int>(QJsonValue(QStringLiteral("4")), 1), 1);
    QCOMPARE(Settings::toDesiredType<bool>(QJsonValue(), true), true);
    QCOMPARE(Settings::toDesiredType<double>(QJsonValue(1.5), 0.0), 1.5);
    QCOMPARE(Settings::toDesiredType<QString>(QJsonValue(QStringLiteral("s")), QString()),
             QStringLiteral("s"));
    QCOMPARE(Settings::fromType(7), QJsonValue(7));
    QCOMPARE(Settings::fromType(QStringLiteral("v")), QJsonValue(QStringLiteral("v")));
}

void TestSettings::noJsonFileRecordsMigration() {
    {
        auto settings = start();
        QVERIFY(settings);
        QCOMPARE(settings->get<bool>(Settings::kMigratedFromJsonKey, false), true);
        QCOMPARE(scalar(db_->db(), QStringLiteral("SELECT count(*) FROM Settings")), QVariant(1));
    }
    // Later starts read neither file.
    writeFile(jsonPath(), R"({"late": 1})");
    writeFile(jsonPath() + ".tmp", R"({"later": 2})");
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(settings->get<int>(QStringLiteral("late"), -1), -1);
    QVERIFY(QFile::exists(jsonPath() + ".tmp"));
    QCOMPARE(readFile(jsonPath()), QByteArray(R"({"late": 1})"));
}

void TestSettings::jsonFileIsCopiedOnce() {
    const QByteArray json = R"({"n": 3, "s": "text", "b": true, "l": [1, "x"], "o": {"k": 2}})";
    writeFile(jsonPath(), json);
    auto settings = start();
    QVERIFY(settings);
    QVariant n;
    settings->getVariant(QStringLiteral("n"), &n);
    QCOMPARE(n.userType(), int(QMetaType::Double));
    QCOMPARE(settings->get<int>(QStringLiteral("n"), 0), 3);
    QCOMPARE(settings->get<QString>(QStringLiteral("s"), QString()), QStringLiteral("text"));
    QCOMPARE(settings->get<bool>(QStringLiteral("b"), false), true);
    QCOMPARE(settings->get<QVariantList>(QStringLiteral("l"), {}),
             (QVariantList{1.0, QStringLiteral("x")}));
    QCOMPARE(settings->get<QVariantMap>(QStringLiteral("o"), {}),
             (QVariantMap{{QStringLiteral("k"), 2.0}}));
    QCOMPARE(settings->get<bool>(Settings::kMigratedFromJsonKey, false), true);
    QCOMPARE(readFile(jsonPath()), json);  // left in place

    // A value changed since is not overwritten by a later start.
    settings->setVariant(QStringLiteral("n"), 4);
    settings.reset();
    settings = start();
    QCOMPARE(settings->get<int>(QStringLiteral("n"), 0), 4);
}

void TestSettings::temporaryFileTakenOverOnFirstStartOnly() {
    writeFile(jsonPath(), R"({"old": 1})");
    writeFile(jsonPath() + ".tmp", R"({"new": 2})");
    {
        auto first = start();
        QVERIFY(first);
        QCOMPARE(first->get<int>(QStringLiteral("new"), -1), -1);
        QCOMPARE(first->get<bool>(Settings::kMigratedFromJsonKey, false), false);
        QVERIFY(!QFile::exists(jsonPath() + ".tmp"));
        QCOMPARE(readFile(jsonPath()), QByteArray(R"({"new": 2})"));
    }
    {
        auto second = start();
        QVERIFY(second);
        QCOMPARE(second->get<int>(QStringLiteral("new"), -1), 2);
        QCOMPARE(second->get<int>(QStringLiteral("old"), -1), -1);
        QCOMPARE(second->get<bool>(Settings::kMigratedFromJsonKey, false), true);
    }
    writeFile(jsonPath() + ".tmp", R"({"newer": 3})");
    auto third = start();
    QVERIFY(third);
    QCOMPARE(third->get<int>(QStringLiteral("newer"), -1), -1);
    QCOMPARE(readFile(jsonPath()), QByteArray(R"({"new": 2})"));
}

void TestSettings::unusableTemporaryFileIsDeleted() {
    writeFile(jsonPath(), R"({"old": 1})");
    writeFile(jsonPath() + ".tmp", R"({"new": )");
    auto settings = start();
    QVERIFY(settings);
    QVERIFY(!QFile::exists(jsonPath() + ".tmp"));
    QCOMPARE(settings->get<int>(QStringLiteral("old"), -1), 1);
}

void TestSettings::failedCopyIsRetriedInFull() {
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QStringLiteral("CREATE TABLE Settings( key TEXT, value TEXT)")));
    QVERIFY(run(db, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Settings WHEN "
                                   "NEW.key = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    writeFile(jsonPath(), R"({"a": 1, "b": 2, "c": 3})");
    {
        LogCapture log;
        auto settings = start();
        QVERIFY(settings);
        QVERIFY(log.contains(QStringLiteral("migrateSettingFromJsonToDatabaseIfNeed")));
        QCOMPARE(settings->get<int>(QStringLiteral("a"), -1), 1);
        QCOMPARE(settings->get<int>(QStringLiteral("c"), -1), -1);
        QCOMPARE(settings->get<bool>(Settings::kMigratedFromJsonKey, false), false);
    }
    QVERIFY(run(db, QStringLiteral("DROP TRIGGER refuse")));
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(settings->get<int>(QStringLiteral("b"), -1), 2);
    QCOMPARE(settings->get<int>(QStringLiteral("c"), -1), 3);
    QCOMPARE(settings->get<bool>(Settings::kMigratedFromJsonKey, false), true);
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Settings")), QVariant(4));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
