/*
 * Checks that a LazyPtr calls its getter on first access, reuses the result without owning it, and
 * calls the getter again once the owner has let the object go. The getters count their calls and
 * capture the test's own shared_ptr by reference, so assigning to that variable decides what the
 * next fetch returns.
 */
#include "core/utils/lazyptr.h"

#include <QtTest>

namespace {
struct ChatInfo {
    explicit ChatInfo(int v) : id(v) {}
    int id;
};
}  // namespace

class TestLazyPtr : public QObject {
    Q_OBJECT
private slots:
    void fetchesOnFirstUseOnly();
    void refetchesAfterOwnerReleases();
    void emptyResultIsNotCached();
    void withoutGetterIsNull();
    void copiesCacheSeparately();
};

void TestLazyPtr::fetchesOnFirstUseOnly() {
    auto owned = std::make_shared<ChatInfo>(1);
    int fetches = 0;
    LazyPtr<ChatInfo> ptr([&] {
        ++fetches;
        return owned;
    });
    QCOMPARE(fetches, 0);
    QCOMPARE(ptr->id, 1);
    QCOMPARE(ptr.operator->(), owned.get());
    QCOMPARE(fetches, 1);
    QCOMPARE(owned.use_count(), 1L);  // the pointer never shares ownership
}

void TestLazyPtr::refetchesAfterOwnerReleases() {
    std::shared_ptr<ChatInfo> owned = std::make_shared<ChatInfo>(1);
    int fetches = 0;
    LazyPtr<ChatInfo> ptr([&] {
        ++fetches;
        return owned;
    });
    QCOMPARE(ptr->id, 1);
    owned = std::make_shared<ChatInfo>(2);  // the first object dies here
    QCOMPARE(ptr->id, 2);
    QCOMPARE(fetches, 2);
    // With no owner left the getter runs a third time and returns an empty pointer, so the access
    // gives null and not the address of the dead object.
    owned.reset();
    QVERIFY(ptr.operator->() == nullptr);
    QCOMPARE(fetches, 3);
}

void TestLazyPtr::emptyResultIsNotCached() {
    std::shared_ptr<ChatInfo> owned;
    int fetches = 0;
    LazyPtr<ChatInfo> ptr([&] {
        ++fetches;
        return owned;
    });
    QVERIFY(ptr.operator->() == nullptr);
    QVERIFY(ptr.operator->() == nullptr);
    QCOMPARE(fetches, 2);
    owned = std::make_shared<ChatInfo>(3);  // created later, as the chats model is
    QCOMPARE(ptr->id, 3);
    QCOMPARE(fetches, 3);
}

void TestLazyPtr::withoutGetterIsNull() {
    LazyPtr<ChatInfo> none;
    QVERIFY(none.operator->() == nullptr);
    // A getter that is itself empty must lead to null as well, without being called.
    LazyPtr<ChatInfo> empty{LazyPtr<ChatInfo>::Getter()};
    QVERIFY(empty.operator->() == nullptr);
}

void TestLazyPtr::copiesCacheSeparately() {
    auto owned = std::make_shared<ChatInfo>(1);
    int fetches = 0;
    LazyPtr<ChatInfo> first([&] {
        ++fetches;
        return owned;
    });
    QCOMPARE(first->id, 1);
    LazyPtr<ChatInfo> second = first;
    QCOMPARE(second->id, 1);
    QCOMPARE(fetches, 1);  // the copy took the resolved cache along
    owned = std::make_shared<ChatInfo>(2);
    QCOMPARE(second->id, 2);
    QCOMPARE(first->id, 2);
    // Replacing the owned object ended both caches, and each copy fetched again for itself: 1 + 2
    // = 3.
    QCOMPARE(fetches, 3);
}

QTEST_GUILESS_MAIN(TestLazyPtr)
#include "tst_lazyptr.moc"
