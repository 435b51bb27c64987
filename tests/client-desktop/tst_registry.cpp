/*
 * Exercises the static Registry, which is shared by the whole process, and the answers of
 * ClientFeatures. Test objects are watched through QPointer, which turns null when its object is
 * deleted, so each test can tell what the registry deleted from what it left alone. cleanup()
 * empties the registry after every test function, so no entry reaches the next one.
 */
#include <QPointer>
#include <QtTest>

#include "clientfeatures.h"
#include "registry.h"

// The registry of shared GUI-side objects: exact-type keys, first object wins, unregistering
// deletes. And the build's feature table.

namespace {

class Repository : public QObject {
public:
    using QObject::QObject;
};
// Derived from Repository so that a lookup by exact type can be told from one that accepts derived
// classes.
class MessageRepository : public Repository {
public:
    using Repository::Repository;
};

const std::type_index kBase = std::type_index(typeid(Repository));
const std::type_index kDerived = std::type_index(typeid(MessageRepository));

}  // namespace

class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Registry::unregisterAll(); }

    void nullObjectIsIgnored() {
        Registry::registerObject(kBase, nullptr);
        QVERIFY(!Registry::hasObject(kBase));
        QCOMPARE(Registry::object(kBase), nullptr);
    }

    void firstObjectUnderAKeyStays() {
        QPointer<QObject> a = new Repository;
        QPointer<QObject> b = new Repository;
        Registry::registerObject(kBase, a);
        // The second object is refused without being deleted or taken over, so it outlives the
        // unregistering below and the test deletes it itself.
        Registry::registerObject(kBase, b);
        QCOMPARE(Registry::object(kBase), a.data());
        QVERIFY(a && b);

        Registry::unregisterObject(kBase);
        QVERIFY(!a);
        QVERIFY(b);
        QVERIFY(!Registry::hasObject(kBase));
        QCOMPARE(Registry::object(kBase), nullptr);
        delete b;
    }

    void lookupsAreByExactType() {
        auto* messages = new MessageRepository;
        // A derived object under the base key is found by that key only; its real type plays no
        // part in the lookup.
        Registry::registerObject(kBase, messages);
        QCOMPARE(Registry::object(kDerived), nullptr);
        QCOMPARE(Registry::objectAs<Repository>(), messages);
    }

    void missingKeyIsANoOp() {
        QPointer<QObject> a = new Repository;
        Registry::registerObject(kBase, a);
        Registry::unregisterObject(kDerived);
        QVERIFY(a);
        QVERIFY(Registry::hasObject(kBase));
    }

    // An object that its parent deleted first is no longer handed out, nor deleted twice.
    void objectDeletedByItsParent() {
        auto* parent = new QObject;
        Registry::registerObject(kBase, new Repository(parent));
        delete parent;
        QVERIFY(!Registry::hasObject(kBase));
        // The entry's object is already gone here, so this must neither delete it again nor leave
        // the key blocked for the next object.
        Registry::unregisterObject(kBase);
        QPointer<QObject> next = new Repository;
        Registry::registerObject(kBase, next);
        QCOMPARE(Registry::object(kBase), next.data());
    }

    void unregisterAllDeletesEverything() {
        QPointer<QObject> a = new Repository;
        QPointer<QObject> b = new MessageRepository;
        Registry::registerObject(kBase, a);
        Registry::registerObject(kDerived, b);
        Registry::unregisterAll();
        QVERIFY(!a && !b);
        QVERIFY(!Registry::hasObject(kBase) && !Registry::hasObject(kDerived));
    }

    void featureTable_data() {
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("enabled");
        // Indexed by the enum's value, so the third answer, false, belongs to the feature with
        // value 2.
        const QList<bool> answers = {true,  true,  false, true,  false, true, false, false,
                                     false, false, true,  false, true,  true, true};
        const QMetaEnum features = QMetaEnum::fromType<ClientFeatures::Feature>();
        QCOMPARE(features.keyCount(), answers.size());
        for (int i = 0; i < features.keyCount(); ++i) {
            // Values must run from 0 without gaps, or the answers would be matched to the wrong
            // features.
            QCOMPARE(features.value(i), i);
            QTest::newRow(features.key(i)) << i << answers.at(i);
        }
        // One past the last value: 15 for the 15 answers above. Numbers outside the enum count as
        // features that are off.
        QTest::newRow("beyond") << features.keyCount() << false;
        QTest::newRow("negative") << -1 << false;
    }
    void featureTable() {
        QFETCH(int, feature);
        QFETCH(bool, enabled);
        ClientFeatures features;
        QCOMPARE(features.contains(ClientFeatures::Feature(feature)), enabled);
    }
};

// No application object is created; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestRegistry)
#include "tst_registry.moc"
