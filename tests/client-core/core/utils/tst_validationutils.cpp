/*
 * Checks the validators for user names, phone numbers, display names and email addresses, the
 * clean-up of display names, and the boolean wrappers around such checks. The validators return a
 * code: 0 for accepted, 1 for too short or incomplete, 2 for too long, 3 for a forbidden character
 * or form. The data tables sit close to the limits, where a change of order or of a bound shows
 * first.
 */
#include <QtTest>

#include "core/utils/validations.h"
#include "core/utils/validationutils.h"

using CoreApi::ValidationUtils;

class TestValidationUtils : public QObject {
    Q_OBJECT
private slots:
    void username_data();
    void username();
    void phoneNumber_data();
    void phoneNumber();
    void displayName_data();
    void displayName();
    void cleanupDisplayName_data();
    void cleanupDisplayName();
    void email_data();
    void email();
    void booleanWrappers();
};

// Accepted names have 3 to 250 characters, begin with a letter and do not end in a dot or
// underscore. "ab." is long enough and so gets 3 for its ending, not 1 for its length.
void TestValidationUtils::username_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("a") << "a" << 1;
    QTest::newRow("ab") << "ab" << 1;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("a.b") << "a.b" << 0;
    QTest::newRow("a_b.c9") << "a_b.c9" << 0;
    QTest::newRow("trailing dot") << "ab." << 3;
    QTest::newRow("trailing underscore") << "abc_" << 3;
    QTest::newRow("leading digit") << "1ab" << 3;
    QTest::newRow("hyphen") << "ab-c" << 3;
    QTest::newRow("non-ASCII letter") << QStringLiteral("abé") << 3;
    // In many regular expression dialects $ also matches before a final line feed, so a pattern
    // anchored that way would let this name pass.
    QTest::newRow("trailing line feed") << "abc\n" << 3;
    QTest::newRow("250 letters") << QString(250, QLatin1Char('a')) << 0;
    QTest::newRow("251 letters") << QString(251, QLatin1Char('a')) << 2;
}

void TestValidationUtils::username() {
    QFETCH(QString, name);
    QFETCH(int, expected);
    QCOMPARE(ValidationUtils::checkUsername(name), expected);
}

// A number is a plus sign followed by 8 to 15 digits.
void TestValidationUtils::phoneNumber_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("+ and 7 digits") << "+1234567" << 1;
    QTest::newRow("+ and 8 digits") << "+12345678" << 0;
    QTest::newRow("+ and 15 digits") << "+123456789012345" << 0;
    QTest::newRow("+ and 16 digits") << "+1234567890123456" << 2;
    QTest::newRow("11 digits, no plus") << "12345678901" << 3;
    QTest::newRow("letter") << "+1234a5678" << 3;
    QTest::newRow("blank") << "+1234 5678" << 3;
    QTest::newRow("second plus") << "+12345+678" << 3;
    // Nine digits outside ASCII are accepted, so digits are recognised by their Unicode class.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("+٠١٢٣٤٥٦٧٨") << 0;
    // Too short as well as malformed: the length is judged first, so the code is 1 and not 3.
    QTest::newRow("short and bad") << "+12a" << 1;
}

void TestValidationUtils::phoneNumber() {
    QFETCH(QString, phone);
    QFETCH(int, expected);
    QCOMPARE(ValidationUtils::checkPhoneNumber(phone), expected);
}

void TestValidationUtils::displayName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("Ann") << "Ann" << 0;
    // Outer blanks do not count towards the length: two letters remain, one below the minimum of
    // 3.
    QTest::newRow("An in blanks") << "   An   " << 1;
    // Simplifying would turn the tab into a blank and hide it, so control characters have to be
    // looked for in the text as typed.
    QTest::newRow("tab, long enough") << "Ann\tSmith" << 3;
    QTest::newRow("line feed") << "Ann\nSmith" << 3;
    QTest::newRow("bell") << "Ann\aSmith" << 3;
    QTest::newRow("vertical tab") << "Ann\vSmith" << 3;
    // The run of blanks shrinks to one, leaving "A n" with exactly 3 characters.
    QTest::newRow("inner blanks collapse") << "A    n" << 0;
    QTest::newRow("50 letters") << QString(50, QLatin1Char('x')) << 0;
    QTest::newRow("51 letters") << QString(51, QLatin1Char('x')) << 2;
}

void TestValidationUtils::displayName() {
    QFETCH(QString, name);
    QFETCH(int, expected);
    QCOMPARE(ValidationUtils::checkDisplayName(name), expected);
}

void TestValidationUtils::cleanupDisplayName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("control characters") << "\tAnn\r\n  Smith \f"
                                        << "Ann Smith";
    QTest::newRow("60 characters")
        << QString(60, QLatin1Char('y')) << QString(50, QLatin1Char('y'));
    // 30 letters, one blank and 19 letters make 50. Cutting before simplifying would spend places
    // on the extra blanks and leave 13 of the second letter.
    QTest::newRow("cut after simplifying")
        << "  " + QString(30, QLatin1Char('a')) + "     " + QString(30, QLatin1Char('b'))
        << QString(30, QLatin1Char('a')) + " " + QString(19, QLatin1Char('b'));
    // One visible character but two UTF-16 units, and the limit of 50 counts units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 49 + 2 = 51 units. A cut at 50 would leave half a surrogate pair at the end, so the emoji
    // goes entirely and 49 units remain. In the next row 48 + 2 = 50 just fits.
    QTest::newRow("emoji cut at the limit")
        << QString(49, QLatin1Char('e')) + emoji << QString(49, QLatin1Char('e'));
    QTest::newRow("emoji at the limit")
        << QString(48, QLatin1Char('e')) + emoji << QString(48, QLatin1Char('e')) + emoji;
    // A low half at the start and a high half at the end have no partner, and both are removed.
    QTest::newRow("halves of pairs")
        << emoji.at(1) + QStringLiteral("Ann") + emoji.at(0) << QStringLiteral("Ann");
}

void TestValidationUtils::cleanupDisplayName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ValidationUtils::cleanupDisplayName(name), expected);
}

// Code 1 covers more than length: a missing at-sign, a missing dot, a one-letter local part or a
// one-letter last label gives it too, even in an address of 8 or 9 characters. Doubled at-signs or
// dots and characters out of place give 3.
void TestValidationUtils::email_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("expected");
    QTest::newRow("6 characters") << "a@b.cd" << 1;
    QTest::newRow("8 characters") << "ab@cd.ef" << 0;
    QTest::newRow("trimmed") << "  ab@cd.ef  " << 0;
    QTest::newRow("two at-signs") << "ab@cd@ef.gh" << 3;
    QTest::newRow("two dots, domain") << "ab@cd..ef" << 3;
    QTest::newRow("two dots, local part") << "a..b@cd.ef" << 3;
    QTest::newRow("one-letter last label") << "ab@cd.e" << 1;
    QTest::newRow("blank in local part") << "a b@cd.ef" << 3;
    QTest::newRow("no at-sign") << "abcd.efgh" << 1;
    QTest::newRow("no dot") << "abcd@efgh" << 1;
    QTest::newRow("one-letter local part") << "a@cde.fg" << 1;
    QTest::newRow("plus and percent") << "a+b%c@mail.example.org" << 0;
    QTest::newRow("domain starts with dot") << "ab@.cd.ef" << 3;
    // A digit within the last label is refused, though the label begins with a letter.
    QTest::newRow("last label starts with digit") << "ab@cd.e1f" << 3;
    // 200 + 1 + 51 + 4 = 256 characters, and the length decides although the form is in order.
    QTest::newRow("256 characters")
        << QString(200, QLatin1Char('a')) + "@" + QString(51, QLatin1Char('b')) + ".com" << 2;
}

void TestValidationUtils::email() {
    QFETCH(QString, email);
    QFETCH(int, expected);
    QCOMPARE(ValidationUtils::checkEmail(email), expected);
}

void TestValidationUtils::booleanWrappers() {
    QVERIFY(validations::checkEmail("ab@cd.ef"));
    QVERIFY(!validations::checkEmail("ab@cd"));
    QVERIFY(validations::checkPhone("+12345678"));
    QVERIFY(!validations::checkPhone("12345678"));

    // A login here means a user name: a phone number or an email address is refused even when it
    // is valid as such.
    QVERIFY(!validations::checkLogin("+12345678"));
    QVERIFY(!validations::checkLogin("ab@cd.ef"));
    QVERIFY(validations::checkLogin("ann.smith"));
    QVERIFY(!validations::checkLogin("an"));

    // Any text that is not empty will do, even a single blank.
    QVERIFY(validations::checkPassword(" "));
    QVERIFY(!validations::checkPassword(QString()));

    // Chat names may have 1 to 50 characters, so one letter is enough here, unlike in a display
    // name.
    QVERIFY(!validations::checkChatName(QString()));
    QVERIFY(validations::checkChatName("x"));
    QVERIFY(validations::checkChatName(QString(50, QLatin1Char('x'))));
    QVERIFY(!validations::checkChatName(QString(51, QLatin1Char('x'))));
}

QTEST_APPLESS_MAIN(TestValidationUtils)
#include "tst_validationutils.moc"
