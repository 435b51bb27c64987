/*
 * Checks the small value types that describe a call: the debug names of the enumerations, the
 * text, equality and hashing of CallEndPoint, and the default state of CallRecordEntity. Functions
 * ending in _data build tables of rows, and Qt Test runs the function of the same name once for
 * each row. One test sends the types through Emitter, which lives on a worker thread, to show that
 * they survive a queued signal. The login hash test reads assertion output from stderr and so
 * depends on the level set in initTestCase.
 */
#include <QDebug>
#include <QThread>
#include <QtTest>

#include "core/api/calls/types/call_end_point.h"
#include "core/api/calls/types/callrecordentity.h"
#include "core/api/calls/types/calltypes.h"
#include "core/utils/cdebugtools.h"
#include "stderrcapture.h"

using namespace CoreApi;

namespace {

// The value's debug name through the type's own printer.
template <typename E>
QString printed(int value) {
    QString text;
    // The temporary stream is destroyed at the end of this statement, so text is complete before
    // it is read. QDebug may put a space after a value, which trimmed() removes.
    QDebug(&text) << static_cast<E>(value);
    return text.trimmed();
}

// Expected text of an undefined end point. It is built from UTF-32 because the first code point
// lies outside the 16-bit range: the QString holds three units, a surrogate pair and the joiner.
QString shrug() {
    return QString::fromUcs4(U"\U0001F937\u200D");
}

}  // namespace

// Emits every call type in one queued signal from its own thread.
class Emitter : public QObject {
    Q_OBJECT
signals:
    // A queued connection copies the arguments through their metatypes, which Qt may look up by
    // the type names spelled here, so the namespace qualification matters although the file has a
    // using directive.
    void values(CoreApi::CallState state, CoreApi::CallState2 state2,
                CoreApi::CalledPartyReturnCode code, CoreApi::CallError error,
                CoreApi::CallDirection direction, CoreApi::StartNewCallResult result,
                CallContextType type, CallEndPoint endPoint, CoreApi::CallRecordEntity record);
};

class TestCallTypes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void debugNames_data();
    void debugNames();
    void enumerationsTravelQueuedBetweenThreads();

    void endPointText_data();
    void endPointText();
    void endPointEquality_data();
    void endPointEquality();
    void loginHashChecksTheType_data();
    void loginHashChecksTheType();
    void groupIdIsReadUnchecked();

    void callRecordDefaults();
};

// Qt Test calls this once before the first test function; loginHashChecksTheType relies on it.
void TestCallTypes::initTestCase() {
    // Let assertion lines through to stderr, where the checks look for them.
    CDebugTools::verboseLevel.store(1);
}

// The columns hold finished text, since the enumeration is a template argument of printed() and
// cannot itself vary by row. Rows take values inside the range and the first one past its end, for
// example 8 and 9 for CallState.
void TestCallTypes::debugNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("state first") << printed<CallState>(0) << "NoConnection";
    QTest::newRow("state last") << printed<CallState>(8) << "Establishing";
    QTest::newRow("state unknown") << printed<CallState>(9) << "::CoreApi::CallState(<Invalid>)";
    // A value below the range has to be caught as well as one above it.
    QTest::newRow("state negative") << printed<CallState>(-1) << "::CoreApi::CallState(<Invalid>)";
    QTest::newRow("state2 middle") << printed<CallState2>(7) << "ConnectingToCall";
    QTest::newRow("state2 last") << printed<CallState2>(20) << "EstablishingAudioFailed";
    QTest::newRow("state2 unknown")
        << printed<CallState2>(21) << "::CoreApi::CallState2(<Invalid>)";
    QTest::newRow("code") << printed<CalledPartyReturnCode>(2) << "Unauthorized";
    QTest::newRow("code last") << printed<CalledPartyReturnCode>(8) << "AudioFailed";
    QTest::newRow("code unknown") << printed<CalledPartyReturnCode>(9)
                                  << "::CoreApi::CalledPartyReturnCode(<Invalid>)";
    QTest::newRow("error") << printed<CallError>(2) << "UnknownError";
    QTest::newRow("error unknown") << printed<CallError>(3) << "::CoreApi::CallError(<Invalid>)";
    QTest::newRow("direction") << printed<CallDirection>(1) << "Outgoing";
    QTest::newRow("direction unknown")
        << printed<CallDirection>(2) << "::CoreApi::CallDirection(<Invalid>)";
    QTest::newRow("result") << printed<StartNewCallResult>(3) << "PushSent";
    QTest::newRow("result unknown")
        << printed<StartNewCallResult>(5) << "::CoreApi::StartNewCallResult(<Invalid>)";
    QTest::newRow("side") << printed<CallContextType>(1) << "Callee";
    // The prefix has no CoreApi here because this enumeration is declared outside that namespace.
    QTest::newRow("side unknown") << printed<CallContextType>(2) << "::CallContextType(<Invalid>)";
}

void TestCallTypes::debugNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(name, expected);
}

void TestCallTypes::enumerationsTravelQueuedBetweenThreads() {
    // Has to come before the first emission: Qt drops a queued call, with a warning, when it does
    // not know how to copy an argument type.
    registerCallTypes();
    QThread thread;
    Emitter emitter;
    // From here on, functors invoked on the emitter run in the event loop of the worker thread, so
    // the signals really start on another thread.
    emitter.moveToThread(&thread);
    thread.start();

    CallRecordEntity record;
    record.id = 7;
    record.dateTime = QDateTime::fromMSecsSinceEpoch(1234567, Qt::UTC);
    record.callResult = CallResult::Missed;

    QList<QVariantList> received;
    QThread* receivedOn = nullptr;
    // Lives on the test's thread and is the context of the connection. Since the signal is emitted
    // on a different thread, the automatic connection becomes a queued one.
    QObject receiver;
    connect(&emitter, &Emitter::values, &receiver,
            [&](CallState state, CallState2 state2, CalledPartyReturnCode code, CallError error,
                CallDirection direction, StartNewCallResult result, CallContextType type,
                CallEndPoint endPoint, CallRecordEntity entity) {
                // Noted at delivery and compared at the end, to show that the slot ran on the
                // receiver's thread and not on the emitter's.
                receivedOn = QThread::currentThread();
                received << QVariantList{int(state),      int(state2),           int(code),
                                         int(error),      int(direction),        int(result),
                                         int(type),       endPoint.toString(),   entity.id,
                                         entity.dateTime, int(entity.callResult)};
            });
    QMetaObject::invokeMethod(&emitter, [&emitter]() {
        emit emitter.values(CallState::Establishing, CallState2::EstablishingAudioFailed,
                            CalledPartyReturnCode::AudioFailed, CallError::UnknownError,
                            CallDirection::Outgoing, StartNewCallResult::Undefined,
                            CallContextType::Callee, CallEndPoint(qint64(-7)), CallRecordEntity());
    });
    // The record is captured by value because the functor runs later and on the other thread.
    QMetaObject::invokeMethod(&emitter, [&emitter, record]() {
        emit emitter.values(
            CallState::Reconnecting, CallState2::Ringing, CalledPartyReturnCode::Busy,
            CallError::NetworkError, CallDirection::Incoming, StartNewCallResult::Unreachable,
            CallContextType::Caller, CallEndPoint(QByteArray("\x0a\xff", 2)), record);
    });
    // Queued signals arrive only while this thread handles events, which the macro does as it
    // waits. Both emissions come from one thread to one receiver, so they arrive in the order
    // sent.
    QTRY_COMPARE(received.size(), 2);
    // The thread has to be finished before its QThread object is destroyed, and quit() only asks
    // the event loop to end, hence the wait().
    thread.quit();
    thread.wait();

    QCOMPARE(receivedOn, QThread::currentThread());
    // The first emission carried a default record, which arrives as id 0, an invalid date and
    // result 0. The second carries id 7, its date and result 5 (Missed), so lost fields would
    // show.
    QCOMPARE(received[0], (QVariantList{8, 20, 8, 2, 1, 4, 1, QStringLiteral("group_call:-7"),
                                        qint64(0), QDateTime(), 0}));
    QCOMPARE(received[1],
             (QVariantList{5, 2, 1, 1, 0, 1, 0, QStringLiteral("single_user_call:0aff"), qint64(7),
                           record.dateTime, 5}));
}

void TestCallTypes::endPointText_data() {
    QTest::addColumn<CallEndPoint>("endPoint");
    QTest::addColumn<QString>("text");
    // The length is given explicitly because the literal contains a zero byte; without it
    // QByteArray would stop there and be empty. Each byte becomes two lower-case hex digits, so
    // the leading zero byte stays visible as 00.
    QTest::newRow("single user") << CallEndPoint(QByteArray("\x00\x10\xab", 3))
                                 << "single_user_call:0010ab";
    QTest::newRow("single user, upper bytes")
        << CallEndPoint(QByteArray("\x0a\xff", 2)) << "single_user_call:0aff";
    QTest::newRow("group") << CallEndPoint(qint64(42)) << "group_call:42";
    // The qint64 cast selects the group constructor, and the sign of the id is kept in the text.
    QTest::newRow("negative group") << CallEndPoint(qint64(-7)) << "group_call:-7";
    QTest::newRow("undefined") << CallEndPoint() << shrug();
}

void TestCallTypes::endPointText() {
    QFETCH(CallEndPoint, endPoint);
    QFETCH(QString, text);
    QCOMPARE(endPoint.toString(), text);
}

// Equality needs both the same type and the same content, so an empty user hash or a group id of 0
// still differs from an undefined end point.
void TestCallTypes::endPointEquality_data() {
    QTest::addColumn<CallEndPoint>("a");
    QTest::addColumn<CallEndPoint>("b");
    QTest::addColumn<bool>("equal");
    const QByteArray hash("\x00\x10\xab", 3);
    QTest::newRow("undefined") << CallEndPoint() << CallEndPoint() << true;
    QTest::newRow("same hash") << CallEndPoint(hash) << CallEndPoint(QByteArray(hash)) << true;
    QTest::newRow("other hash") << CallEndPoint(hash) << CallEndPoint(QByteArray("\x00\x10", 2))
                                << false;
    QTest::newRow("same group") << CallEndPoint(qint64(-7)) << CallEndPoint(qint64(-7)) << true;
    QTest::newRow("other group") << CallEndPoint(qint64(7)) << CallEndPoint(qint64(-7)) << false;
    // Same stored text, other type.
    QTest::newRow("user and group")
        << CallEndPoint(QByteArray("42")) << CallEndPoint(qint64(42)) << false;
    QTest::newRow("empty user and undefined")
        << CallEndPoint(QByteArray()) << CallEndPoint() << false;
    QTest::newRow("zero group and undefined") << CallEndPoint(qint64(0)) << CallEndPoint() << false;
}

// Checks equality in both directions and != as its exact opposite.
void TestCallTypes::endPointEquality() {
    QFETCH(CallEndPoint, a);
    QFETCH(CallEndPoint, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
    // Equal keys must have equal hashes or a lookup would miss them. The reverse is not checked,
    // because different keys may share a hash.
    if (equal) {
        QCOMPARE(qHash(a), qHash(b));
    }
    // Usable as the key of a hash table.
    QHash<CallEndPoint, int> table;
    table.insert(a, 1);
    table.insert(b, 2);
    // Inserting an equal key replaces the value, which leaves one entry; different keys leave two.
    QCOMPARE(table.size(), equal ? 1 : 2);
}

void TestCallTypes::loginHashChecksTheType_data() {
    QTest::addColumn<CallEndPoint>("endPoint");
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<bool>("checkFails");
    QTest::newRow("single user") << CallEndPoint(QByteArray("\x00\x10\xab", 3))
                                 << QByteArray("\x00\x10\xab", 3) << false;
    // A failed check does not change the answer: the stored text of the group id comes back, here
    // the two characters -7.
    QTest::newRow("group") << CallEndPoint(qint64(-7)) << QByteArray("-7") << true;
    QTest::newRow("undefined") << CallEndPoint() << QByteArray() << true;
}

void TestCallTypes::loginHashChecksTheType() {
    QFETCH(CallEndPoint, endPoint);
    QFETCH(QByteArray, hash);
    QFETCH(bool, checkFails);
    // Has to be in place before loginHash() is called, as the assertion line is written during
    // that call.
    StderrCapture capture;
    const QByteArray answer = endPoint.loginHash();
    const QString printedText = capture.text();
    QCOMPARE(answer, hash);
    // Exactly one assertion line is expected for a wrong type and none for a single user; the line
    // must also name the source it came from.
    QCOMPARE(printedText.count(QStringLiteral("[DCHECK ")), checkFails ? 1 : 0);
    if (checkFails) {
        QVERIFY2(printedText.contains(QStringLiteral("call_end_point")), qPrintable(printedText));
    }
}

// The id is parsed from the stored bytes whatever the type is: the user hash "123" reads as 123,
// while bytes that are no number, or no bytes, read as 0. A result of 0 therefore does not tell a
// real id from a missing one.
void TestCallTypes::groupIdIsReadUnchecked() {
    QCOMPARE(CallEndPoint(qint64(-7)).groupChatServerId(), qint64(-7));
    QCOMPARE(CallEndPoint(QByteArray("123")).groupChatServerId(), qint64(123));
    QCOMPARE(CallEndPoint(QByteArray("\x00\x10\xab", 3)).groupChatServerId(), qint64(0));
    QCOMPARE(CallEndPoint().groupChatServerId(), qint64(0));
    QCOMPARE(CallEndPoint(QByteArray("1")).type(), CallEndPoint::SingleUser);
    QCOMPARE(CallEndPoint(qint64(1)).type(), CallEndPoint::Group);
    QCOMPARE(CallEndPoint().type(), CallEndPoint::Undefined);
}

void TestCallTypes::callRecordDefaults() {
    const CallRecordEntity record;
    QCOMPARE(record.id, qint64(0));
    QCOMPARE(record.chatId, qint64(0));
    QCOMPARE(record.messageId, qint64(0));
    // An invalid date, not the epoch, marks a record whose time was not set.
    QVERIFY(!record.dateTime.isValid());
    QCOMPARE(record.duration, 0);
    QCOMPARE(record.isIncoming, false);
    QCOMPARE(int(record.callResult), 0);
}

// Creates a QCoreApplication, which the queued delivery needs, without requiring a display. The
// moc output is included below because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestCallTypes)
#include "tst_calltypes.moc"
