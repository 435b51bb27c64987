/*
 * Checks the texts that FormatUtils makes of sizes, durations, counts, names and dates, mostly by
 * calling its static functions with a table of values. initTestCase runs first and fixes the time
 * zone, default locale and translation that the expected texts depend on. Dates are taken relative
 * to the current day, so the tables are computed and not written out. The later tests use an
 * instance instead: one looks at its timer, and two reach it from QML through a singleton
 * registered once per process.
 */
#include <time.h>

#include <QAbstractEventDispatcher>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTranslator>
#include <QtTest>

#include "utils/formatutils.h"
#include "wordposition.h"

namespace {

// The sizes are qlonglong because 3 * GiB and 1024 * GiB do not fit into an int, and because the
// "bytes" column has that type.
constexpr qlonglong KiB = 1024;
constexpr qlonglong MiB = KiB * 1024;
constexpr qlonglong GiB = MiB * 1024;

// Uses the default locale at the time of the call, so it has to run after initTestCase has set
// one.
QString shortTime(int hour, int minute) {
    return QLocale().toString(QTime(hour, minute), QLocale::ShortFormat);
}

// FormatUtils as the host registers it, once per process.
int formatUtilsType() {
    // The static makes later calls return the first id instead of registering again. Each QML
    // engine creates its own instance through the callback and owns it; the id is what
    // singletonInstance needs to find that instance.
    static const int type = qmlRegisterSingletonType<FormatUtils>(
        "com.desktop.project", 1, 0, "FormatUtils",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new FormatUtils(); });
    return type;
}

}  // namespace

class TestFormatUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void fileSize_data();
    void fileSize();
    void fileSizeOfAnId();
    void duration_data();
    void duration();
    void unreadCount_data();
    void unreadCount();
    void initialLetters_data();
    void initialLetters();

    void relativeDateTime_data();
    void relativeDateTime();
    void relativeDate_data();
    void relativeDate();
    void timeIsTheLocalClock();
    void weekdayIsCapitalised();

    void timeUpdaterFlipsOnItsOwnTimer();
    void reachableFromQmlWithDefaults();
    void nameInSentence_data();
    void nameInSentence();

private:
    // Installing a translator does not hand over ownership, so it is a member and lives as long as
    // the tests do.
    QTranslator translator_;
};

void TestFormatUtils::initTestCase() {
    // Two hours ahead of UTC all year.
    qputenv("TZ", "NVT-2");
    // Makes the C library read TZ again. In this notation the number is what must be added to
    // local time to get UTC, so -2 stands for a zone ahead of UTC.
    tzset();
    // Fixes the digit grouping, the decimal point, the day and month names and the AM/PM clock.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // If this fails, QtTest runs none of the tests, so a missing catalogue shows up here and not
    // as many wrong texts.
    QVERIFY(translator_.load(QStringLiteral(NUVARO_UTILS_TEST_CATALOGUE)));
    QVERIFY(QCoreApplication::installTranslator(&translator_));
}

void TestFormatUtils::fileSize_data() {
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0LL << 1 << "0 B";
    // Whole bytes get no decimals, whatever the precision.
    QTest::newRow("bytes grouped") << 1023LL << 1 << "1,023 B";
    QTest::newRow("one and a half KiB") << 1536LL << 1 << "1.5 KiB";
    QTest::newRow("KiB without digits") << KiB << 0 << "1 KiB";
    // The unit is chosen from the exact value: 1048575 bytes are still below one MiB. Divided by
    // 1024 that is 1023.999, which one decimal then rounds up to 1,024.0.
    QTest::newRow("unit before rounding") << MiB - 1 << 1 << "1,024.0 KiB";
    QTest::newRow("five MiB") << 5 * MiB << 1 << "5.0 MiB";
    QTest::newRow("three GiB, two digits") << 3 * GiB << 2 << "3.00 GiB";
    QTest::newRow("negative") << -1LL << 1 << "Invalid";
    // GiB is the largest unit, and the range ends before 1024 of them; this is the first value
    // refused.
    QTest::newRow("1024 GiB") << 1024 * GiB << 1 << "Invalid";
}

void TestFormatUtils::fileSize() {
    QFETCH(qlonglong, bytes);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QCOMPARE(FormatUtils::formatFileSize(bytes, uchar(precision)), text);
}

// The overload for Int64 is called without a precision and gives one decimal. A negative value is
// refused here too.
void TestFormatUtils::fileSizeOfAnId() {
    QCOMPARE(FormatUtils::formatFileSize(Int64(qint64(1536))), QStringLiteral("1.5 KiB"));
    QCOMPARE(FormatUtils::formatFileSize(Int64(qint64(-3))), QStringLiteral("Invalid"));
}

void TestFormatUtils::duration_data() {
    QTest::addColumn<int>("msecs");
    QTest::addColumn<QString>("text");

    QTest::newRow("one second") << 1000 << "1 sec";
    QTest::newRow("minutes and seconds") << 125000 << "2 mins 5 secs";
    // One takes the singular for minutes and seconds alike; zero takes the plural, as the next row
    // shows.
    QTest::newRow("one and one") << 61000 << "1 min 1 sec";
    QTest::newRow("zero") << 0 << "0 secs";
    QTest::newRow("under a second") << 999 << "0 secs";
    // The division drops the fraction, so -999 becomes 0 seconds. At -1000 the result is -1, and
    // the text is empty.
    QTest::newRow("truncates toward zero") << -999 << "0 secs";
    QTest::newRow("negative") << -1000 << "";
    // Minutes are not carried into hours, however many there are.
    QTest::newRow("no hours") << 3600000 << "60 mins 0 secs";
}

void TestFormatUtils::duration() {
    QFETCH(int, msecs);
    QFETCH(QString, text);
    QCOMPARE(FormatUtils::formatDurationFromMSecs(msecs), text);
}

void TestFormatUtils::unreadCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0 << "";
    QTest::newRow("negative") << -5 << "";
    QTest::newRow("some") << 42 << "42";
    QTest::newRow("most digits") << 999 << "999";
    QTest::newRow("one thousand") << 1000 << "1K";
    // Thousands are cut off and not rounded: 1999 / 1000 is 1.
    QTest::newRow("truncated") << 1999 << "1K";
    QTest::newRow("thousands") << 25000 << "25K";
    QTest::newRow("largest K") << 99999 << "99K";
    // From 100000 on, the number gives way to dots, which keeps the text to three characters.
    QTest::newRow("too many") << 100000 << "...";
}

void TestFormatUtils::unreadCount() {
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(FormatUtils::formatUnreadMessageCount(count), text);
}

void TestFormatUtils::initialLetters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QString>("letters");

    QTest::newRow("blanks around and between") << "  anna   maria " << 2 << "AM";
    QTest::newRow("empty") << "" << 2 << "";
    QTest::newRow("blank") << "   " << 2 << "";
    QTest::newRow("one word") << "anna" << 2 << "A";
    QTest::newRow("three words, default") << "anna maria joe" << 2 << "AM";
    QTest::newRow("three words, three") << "anna maria joe" << 3 << "AMJ";
    // A maximum of zero means no limit.
    QTest::newRow("every word") << "a b c d" << 0 << "ABCD";
    // A thumb with a skin tone is one cluster of four code units: it ends the initials.
    QTest::newRow("emoji with modifier") << QStringLiteral("\U0001F44D\U0001F3FD anna") << 2
                                         << QStringLiteral("\U0001F44D\U0001F3FD");
    // The maximum counts UTF-16 units and not letters. "E" and its accent are two units, so they
    // already fill a maximum of 2 and "martin" adds nothing; with no limit, the next row, the "M"
    // follows.
    QTest::newRow("combining accent")
        << QStringLiteral("e\u0301lise martin") << 2 << QStringLiteral("E\u0301");
    QTest::newRow("combining accent, every word")
        << QStringLiteral("e\u0301lise martin") << 0 << QStringLiteral("E\u0301M");
}

void TestFormatUtils::initialLetters() {
    QFETCH(QString, name);
    QFETCH(int, maxCount);
    QFETCH(QString, letters);
    QCOMPARE(FormatUtils::getInitialLetters(name, maxCount), letters);
}

// Today gives the time, yesterday its own word, two to six days back the name of the weekday.
// Anything older, and any day to come, gives the short date.
void TestFormatUtils::relativeDateTime_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    const QDate today = QDate::currentDate();
    const QLocale locale;
    const QString sixDaysAgo = locale.standaloneDayName(today.addDays(-6).dayOfWeek());

    QTest::newRow("today") << QVariant(QDateTime(today, QTime(0, 5))) << shortTime(0, 5);
    // 23:30 UTC yesterday is 01:30 today two hours ahead.
    QTest::newRow("UTC late yesterday")
        << QVariant(QDateTime(today.addDays(-1), QTime(23, 30), Qt::UTC)) << shortTime(1, 30);
    QTest::newRow("yesterday") << QVariant(QDateTime(today.addDays(-1), QTime(12, 0)))
                               << "Yesterday";
    QTest::newRow("six days ago") << QVariant(QDateTime(today.addDays(-6), QTime(12, 0)))
                                  << sixDaysAgo;
    QTest::newRow("seven days ago") << QVariant(QDateTime(today.addDays(-7), QTime(12, 0)))
                                    << locale.toString(today.addDays(-7), QLocale::ShortFormat);
    QTest::newRow("tomorrow") << QVariant(QDateTime(today.addDays(1), QTime(12, 0)))
                              << locale.toString(today.addDays(1), QLocale::ShortFormat);
    // An invalid date and a value that is no date at all both give an empty text.
    QTest::newRow("invalid") << QVariant(QDateTime()) << "";
    QTest::newRow("no date") << QVariant(QStringLiteral("soon")) << "";
}

void TestFormatUtils::relativeDateTime() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(FormatUtils::formatRelativeDateTime(value), text);
}

void TestFormatUtils::relativeDate_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    const QDate today = QDate::currentDate();
    const QLocale locale;
    QTest::newRow("today") << QVariant(today) << "Today";
    QTest::newRow("yesterday") << QVariant(today.addDays(-1)) << "Yesterday";
    // The UTC value is converted to local time before the day is taken, so 23:30 yesterday counts
    // as today here.
    QTest::newRow("UTC late yesterday")
        << QVariant(QDateTime(today.addDays(-1), QTime(23, 30), Qt::UTC)) << "Today";
    QTest::newRow("three days ago")
        << QVariant(today.addDays(-3)) << locale.standaloneDayName(today.addDays(-3).dayOfWeek());
    // Day and month within this year, before or after today.
    const QDate sameYear =
        today.dayOfYear() > 7 ? QDate(today.year(), 1, 1) : QDate(today.year(), 12, 31);
    // From the eighth day of the year on, January 1 is at least seven days back and past the range
    // shown as weekdays. Earlier in the year December 31 is used, which lies ahead and so gets no
    // weekday either.
    QTest::newRow("this year") << QVariant(sameYear)
                               << QString::number(sameYear.day()) + QLatin1Char(' ') +
                                      locale.monthName(sameYear.month());
    QTest::newRow("last year") << QVariant(QDate(today.year() - 1, 3, 5))
                               << QStringLiteral("5 March %1").arg(today.year() - 1);
    QTest::newRow("invalid") << QVariant(QDate()) << "";
}

void TestFormatUtils::relativeDate() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(FormatUtils::formatRelativeDate(value), text);
}

// The same clock reading is passed once as UTC and once as local time. Only the first is moved, by
// the two hours set in initTestCase: 10:15 becomes 12:15.
void TestFormatUtils::timeIsTheLocalClock() {
    const QDateTime utc(QDate(2024, 5, 1), QTime(10, 15), Qt::UTC);
    QCOMPARE(FormatUtils::formatTime(utc), QStringLiteral("12:15 PM"));
    QCOMPARE(FormatUtils::formatTime(QDateTime(QDate(2024, 5, 1), QTime(10, 15))),
             QStringLiteral("10:15 AM"));
    QCOMPARE(FormatUtils::formatTime(QDateTime()), QString());
}

void TestFormatUtils::weekdayIsCapitalised() {
    // Russian day names are written in lower case.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The functions read the default locale, so it has to be replaced for the two calls.
    QLocale::setDefault(russian);
    // Three days back lies within the range for which both functions give a weekday.
    const QDate day = QDate::currentDate().addDays(-3);
    const QString relativeDate = FormatUtils::formatRelativeDate(day);
    const QString relativeDateTime =
        FormatUtils::formatRelativeDateTime(QDateTime(day, QTime(9, 0)));
    // Restored before the first check, because a failing one returns at once and would leave
    // Russian set for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QString expected = russian.standaloneDayName(day.dayOfWeek());
    // Confirms the premise: were the name upper case already, the comparison would prove nothing.
    QVERIFY(expected.at(0).isLower());
    expected[0] = expected.at(0).toUpper();
    QCOMPARE(relativeDate, expected);
    QCOMPARE(relativeDateTime, expected);
}

void TestFormatUtils::timeUpdaterFlipsOnItsOwnTimer() {
    FormatUtils utils;
    QCOMPARE(utils.property("timeUpdater").toInt(), 0);
    // The dispatcher knows the timers of each object, so the object's timer can be examined
    // without waiting for it.
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(&utils);
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().interval, 30000);
    // Qt keeps coarse timers of 20 s and more as very coarse ones.
    QVERIFY(timers.first().timerType != Qt::PreciseTimer);

    QSignalSpy changed(&utils, &FormatUtils::timeUpdateHelperChanged);
    // A timer event with the object's own id is delivered by hand, and sendEvent returns after it
    // is handled, so the 30 seconds need not pass. Each such event flips the value between 0 and
    // 1.
    QTimerEvent own(timers.first().timerId);
    QCoreApplication::sendEvent(&utils, &own);
    QCOMPARE(utils.property("timeUpdater").toInt(), 1);
    QCoreApplication::sendEvent(&utils, &own);
    QCOMPARE(utils.property("timeUpdater").toInt(), 0);
    // An event with another id must change nothing, so the signal count below stays at 2.
    QTimerEvent foreign(timers.first().timerId + 1000);
    QCoreApplication::sendEvent(&utils, &foreign);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toInt(), 1);
    QCOMPARE(changed.at(1).at(0).toInt(), 0);

    // Writing the value already held emits no signal; a different one does, and it need not be 0
    // or 1.
    QVERIFY(utils.setProperty("timeUpdater", 0));
    QCOMPARE(changed.size(), 2);
    QVERIFY(utils.setProperty("timeUpdater", 7));
    QCOMPARE(changed.size(), 3);
    QCOMPARE(utils.property("timeUpdater").toInt(), 7);
}

void TestFormatUtils::reachableFromQmlWithDefaults() {
    QQmlEngine engine;
    const int type = formatUtilsType();
    QQmlComponent component(&engine);
    // The short calls rely on default arguments: one decimal for a size and two initials.
    // "evaluations" holds an object so that counting changes a field inside it, which notifies no
    // one and cannot set off the binding that counts.
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string size: FormatUtils.formatFileSize(1536)
            property string preciseSize: FormatUtils.formatFileSize(3221225472, 2)
            property var evaluations: ({count: 0})
            property string day: {
                ++evaluations.count
                return FormatUtils.formatRelativeDate(new Date(), FormatUtils.timeUpdater)
            }
            property string dayAlone: FormatUtils.formatRelativeDate(new Date())
            property string initials: FormatUtils.getInitialLetters("anna maria joe")
            property string duration: FormatUtils.formatDurationFromMSecs(61000)
        })",
                      QUrl());
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("size").toString(), QStringLiteral("1.5 KiB"));
    QCOMPARE(object->property("preciseSize").toString(), QStringLiteral("3.00 GiB"));
    QCOMPARE(object->property("day").toString(), QStringLiteral("Today"));
    QCOMPARE(object->property("dayAlone").toString(), QStringLiteral("Today"));
    QCOMPARE(object->property("initials").toString(), QStringLiteral("AM"));
    QCOMPARE(object->property("duration").toString(), QStringLiteral("1 min 1 sec"));

    // The binding that passes timeUpdater runs again when it changes.
    auto* utils = engine.singletonInstance<FormatUtils*>(type);
    QVERIFY(utils);
    const auto evaluations = [&object]() {
        return object->property("evaluations").value<QJSValue>().property("count").toInt();
    };
    const int before = evaluations();
    // One minus the current value is sure to differ from it while it is 0 or 1. Writing the same
    // value would emit nothing, and the binding would not run.
    utils->setTimeUpdateHelper(1 - utils->timeUpdateHelper());
    QCOMPARE(evaluations(), before + 1);
}

// "word" is the part of the name whose place in the line is measured. "isolated" tells whether the
// name is put between the marks U+2068 and U+2069, which happens for direction controls and
// right-to-left letters.
void TestFormatUtils::nameInSentence_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("isolated");
    const QString bob = QStringLiteral("Bob");
    QTest::newRow("override at the end") << QString::fromUtf8("Bob\u202E") << bob << true;
    QTest::newRow("override first") << QString::fromUtf8("\u202EBob") << bob << true;
    QTest::newRow("embedding") << QString::fromUtf8("\u202BBob") << bob << true;
    QTest::newRow("isolate left open") << QString::fromUtf8("Bob\u2067") << bob << true;
    const QString hebrew = QString::fromUtf8("\u05D1\u05D5\u05D1");
    QTest::newRow("Hebrew") << hebrew << hebrew << true;
    const QString arabic = QString::fromUtf8("\u0633\u0627\u0645\u064A");
    QTest::newRow("Arabic with a Latin surname") << arabic + QStringLiteral(" Haddad") << arabic
                                                 << true;
    QTest::newRow("plain") << bob << bob << false;
}

// The row of "Files and media" as QML writes it: a sender's name that turns the writing
// direction keeps it to itself, and the date and time after it read from left to right.
void TestFormatUtils::nameInSentence() {
    QFETCH(QString, name);
    QFETCH(QString, word);
    QFETCH(bool, isolated);
    QQmlEngine engine;
    // The type has to be registered before the component is compiled, or its import would fail.
    formatUtilsType();
    QQmlComponent component(&engine);
    component.setData(R"qml(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string sender
            property string details:
                qsTr("%1, %2 at %3", "File details (<sender>, <date> at <time>)")
                .arg(FormatUtils.isolatedInSentence(sender)).arg("15 Dec").arg("11:44")
        })qml",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Setting the sender after creation makes the binding of "details" run again, now with the
    // name.
    object->setProperty("sender", name);
    const QString details = object->property("details").toString();
    // Compares places on the line and not in the string: the writing direction can move words on
    // screen while their order in the string stays the same.
    const qreal date = xOfWord(details, "Dec");
    QVERIFY2(xOfWord(details, word) < date, qPrintable(details));
    QVERIFY2(xOfWord(details, "15") < date, qPrintable(details));
    QVERIFY2(date < xOfWord(details, "at"), qPrintable(details));
    QVERIFY2(xOfWord(details, "at") < xOfWord(details, "11:44"), qPrintable(details));
    // Other names go in as they are.
    const QString shown = isolated ? QChar(0x2068) + name + QChar(0x2069) : name;
    QCOMPARE(details, shown + QStringLiteral(", 15 Dec at 11:44"));
}

// Supplies the application object, which the installed translator and the timer's event dispatcher
// need.
QTEST_MAIN(TestFormatUtils)
#include "tst_formatutils.moc"
