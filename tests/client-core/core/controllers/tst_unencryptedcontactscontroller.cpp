#include <QtTest>

#include "../storages/storagetestsupport.h"
#include "core/controllers/unencryptedcontactscontroller.h"
#include "core/storages/local_contacts_unencrypted_storage.h"

using nuvaro::LocalContactsUnencryptedStorage;
using nuvaro::UnencryptedContactsController;
using ContactExists = CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists;

// The store is the plain database alone: no container exists, as before one is opened.
class TestUnencryptedContactsController : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answersFromTheStore_data();
    void answersFromTheStore();
    void storeMustBeReady();

private:
    // -1 when no answer came.
    int ask(const QByteArray& key) {
        int answer = -1;
        controller_->contactExists(
            key, ContactExists(DirectDelivery, [&](bool found) { answer = found; }));
        return answer;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<storagetest::PlainDatabase> db_;
    std::shared_ptr<LocalContactsUnencryptedStorage> storage_;
    std::shared_ptr<UnencryptedContactsController> controller_;
};

void TestUnencryptedContactsController::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    db_ = std::make_unique<storagetest::PlainDatabase>(dir_->filePath("unencrypted_db_file"));
    storage_ = std::make_shared<LocalContactsUnencryptedStorage>(nullptr, db_->db());
    QVERIFY(storage_->initialize());
    controller_ = std::make_shared<UnencryptedContactsController>(nullptr, storage_);
    QVERIFY(controller_->initialize());
}

void TestUnencryptedContactsController::cleanup() {
    controller_.reset();
    storage_.reset();
    db_.reset();
    dir_.reset();
}

void TestUnencryptedContactsController::answersFromTheStore_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("phase");  // 0 being inserted, 1 present, 2 being removed
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("found");
    const QByteArray key = "9f86d081884c7d659a2feaa0c55ad015";
    QTest::newRow("being inserted") << key << 0 << key << true;
    QTest::newRow("present") << key << 1 << key << true;
    QTest::newRow("being removed") << key << 2 << key << true;
    QTest::newRow("other key") << key << 1 << QByteArray("00") << false;
    // The key goes to the store as given: no case folding.
    QTest::newRow("upper case") << key << 1 << key.toUpper() << false;
    QTest::newRow("empty key, none stored") << key << 1 << QByteArray() << false;
    QTest::newRow("empty key stored") << QByteArray("") << 1 << QByteArray("") << true;
}

void TestUnencryptedContactsController::answersFromTheStore() {
    QFETCH(QByteArray, stored);
    QFETCH(int, phase);
    QFETCH(QByteArray, asked);
    QFETCH(bool, found);
    QVERIFY(storage_->insertContactP1(stored));
    if (phase >= 1) QVERIFY(storage_->insertContactP2(stored));
    if (phase == 2) QVERIFY(storage_->removeContactP1(stored));
    QCOMPARE(ask(asked), int(found));
}

void TestUnencryptedContactsController::storeMustBeReady() {
    QVERIFY(!UnencryptedContactsController(nullptr, nullptr).initialize());
    auto idle = std::make_shared<LocalContactsUnencryptedStorage>(nullptr, db_->db());
    QVERIFY(!UnencryptedContactsController(nullptr, idle).initialize());

    // Dropped while not initialised: queued calls never answer.
    controller_->deinitialize();
    int answer = -1;
    QMetaObject::invokeMethod(
        controller_.get(), "contactExists", Qt::QueuedConnection,
        Q_ARG(QByteArray, QByteArray("00")),
        Q_ARG(CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists,
              ContactExists(DirectDelivery, [&](bool f) { answer = f; })));
    QCoreApplication::processEvents();
    QCOMPARE(answer, -1);
}

QTEST_GUILESS_MAIN(TestUnencryptedContactsController)
#include "tst_unencryptedcontactscontroller.moc"
