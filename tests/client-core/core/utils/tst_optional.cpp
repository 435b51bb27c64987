/*
 * Tests utility::optional as a container that owns its value: access when empty, access by
 * reference, and copy, move and assignment. The lifetime tests store Tracked objects and compare
 * the number of live instances after each step, then expect zero once the inner scope has closed.
 */
#include "core/utils/optional.h"

#include <QtTest>

#include <string>

namespace {

// Counts live instances so that a lost or doubled destruction shows.
struct Tracked {
    static int live;
    explicit Tracked(std::string v) : value(std::move(v)) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    // A moved-from object is still destroyed later, so a move has to count up like a copy.
    // Assignment creates no object and leaves the count alone.
    Tracked(Tracked&& other) noexcept : value(std::move(other.value)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
    std::string value;
};
int Tracked::live = 0;

}  // namespace

class TestOptional : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, so a wrong count in one test does not spill
    // into the next.
    void init() { Tracked::live = 0; }
    void emptyThrowsBadOptionalAccess();
    void valueIsAReference();
    void copyAndMove();
    void assignmentKeepsLifetimes();
};

void TestOptional::emptyThrowsBadOptionalAccess() {
    utility::optional<QByteArray> empty;
    QVERIFY(!empty.has_value());
    QVERIFY(!empty);
    try {
        empty.value();
        QFAIL("no exception");
    } catch (const utility::bad_optional_access& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("bad optional access"));
    }
    const utility::optional<QByteArray> constEmpty;
    // The exception can also be caught as std::logic_error, and value() throws on a const object
    // too.
    QVERIFY_EXCEPTION_THROWN(constEmpty.value(), std::logic_error);
}

void TestOptional::valueIsAReference() {
    utility::optional<QByteArray> captcha(QByteArrayLiteral("png"));
    QVERIFY(captcha.has_value());
    captcha.value().append('!');
    QCOMPARE(*captcha, QByteArrayLiteral("png!"));
    QCOMPARE(captcha->size(), 4);
}

void TestOptional::copyAndMove() {
    {
        utility::optional<Tracked> source(Tracked("a"));
        // The temporary has already been destroyed, so only the stored copy counts.
        QCOMPARE(Tracked::live, 1);
        utility::optional<Tracked> copy(source);
        QCOMPARE(copy->value, std::string("a"));
        QCOMPARE(Tracked::live, 2);

        utility::optional<Tracked> moved(std::move(source));
        QCOMPARE(moved->value, std::string("a"));
        // The source still holds its moved-from value.
        QVERIFY(source.has_value());
        QCOMPARE(Tracked::live, 3);

        utility::optional<Tracked> empty;
        utility::optional<Tracked> emptyCopy(empty);
        utility::optional<Tracked> emptyMoved(std::move(empty));
        QVERIFY(!emptyCopy.has_value());
        QVERIFY(!emptyMoved.has_value());
        // Copying or moving an empty optional creates no Tracked, so the count stays at three.
        QCOMPARE(Tracked::live, 3);
    }
    QCOMPARE(Tracked::live, 0);
}

void TestOptional::assignmentKeepsLifetimes() {
    {
        utility::optional<Tracked> a(Tracked("a"));
        utility::optional<Tracked> b;
        b = a;  // into empty
        QCOMPARE(b->value, std::string("a"));
        QCOMPARE(Tracked::live, 2);
        utility::optional<Tracked> c(Tracked("c"));
        b = c;  // over a value
        QCOMPARE(b->value, std::string("c"));
        QCOMPARE(Tracked::live, 3);
        b = utility::optional<Tracked>();  // to empty
        QVERIFY(!b.has_value());
        // Assigning an empty optional destroys the value held by b; those of a and c remain.
        QCOMPARE(Tracked::live, 2);
        // Assigning to itself must not destroy the value before it is read.
        a = a;
        QCOMPARE(a->value, std::string("a"));
        a = Tracked("z");
        QCOMPARE(a->value, std::string("z"));
        QCOMPARE(Tracked::live, 2);
    }
    QCOMPARE(Tracked::live, 0);
}

QTEST_GUILESS_MAIN(TestOptional)
#include "tst_optional.moc"
