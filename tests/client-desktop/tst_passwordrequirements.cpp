/*
 * Sets passwords on one PasswordRequirementsList and reads the acceptable property of its four
 * rule indicators, found by object name, and of the list as a whole. The same list serves every
 * row, so each new password must also clear the verdicts of the one before. The wording of the
 * rules is checked apart from their logic.
 */
#include <QtTest>

#include "qmlwindowtest.h"

// The rules a new password is held to, as the list shows them: each rule on its own and the
// verdict of all four, with letters of any script counting as upper- or lower-case.

namespace {

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/qml/MainWindow/SecurityOptions"

Window {
    width: 400
    height: 300
    visible: true
    property alias list: list

    PasswordRequirementsList { id: list; width: 300 }
}
)";

}  // namespace

class TestPasswordRequirements : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(openWindow(kWindow)); }
    void rules_data();
    void rules();
    void texts();
};

// The four flags are what each indicator must say by itself; the overall verdict has no column
// because rules() works it out from them.
void TestPasswordRequirements::rules_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("length");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("other");
    QTest::newRow("empty") << "" << false << false << false << false;
    QTest::newRow("all four") << "Secret12" << true << true << true << true;
    QTest::newRow("letters only") << "SecRet" << true << true << true << false;
    QTest::newRow("no capital") << "secre1" << true << false << true << true;
    QTest::newRow("no small letter") << "SECRE1" << true << true << false << true;
    // Three characters meet every rule but the length, so only that flag is false. The next row
    // has exactly 6, the shortest length allowed.
    QTest::newRow("three") << "Ab1" << false << true << true << true;
    QTest::newRow("six") << "Abcde1" << true << true << true << true;
    // 3 characters and 29 more make 32, the longest length allowed. One more in the next row gives
    // 33 and fails the length rule only.
    QTest::newRow("32") << "Ab1" + QString(29, 'x') << true << true << true << true;
    QTest::newRow("33") << "Ab1" + QString(30, 'x') << false << true << true << true;
    // Six characters: two accented capitals, three accented small letters and a digit. A check
    // limited to A-Z and a-z would fail both letter rules here.
    QTest::newRow("accented") << QStringLiteral("ÉÀéèü7") << true << true << true << true;
    // One capital and five small letters. Letters outside the Latin alphabet must not count as
    // special characters, so the last rule stays unmet.
    QTest::newRow("cyrillic") << QStringLiteral("Пароль") << true << true << true << false;
    QTest::newRow("blank counts as other") << "Sec ret" << true << true << true << true;
}

void TestPasswordRequirements::rules() {
    QFETCH(QString, password);
    QFETCH(bool, length);
    QFETCH(bool, upper);
    QFETCH(bool, lower);
    QFETCH(bool, other);
    auto* list = qvariant_cast<QObject*>(eval(QStringLiteral("list")));
    QVERIFY(list);
    list->setProperty("password", password);
    // An indicator that is not found reads as false, which fails every row that expects its rule
    // to be met.
    const auto rule = [&](const char* name) {
        QObject* indicator = list->findChild<QObject*>(QLatin1String(name));
        return indicator ? indicator->property("acceptable").toBool() : false;
    };
    QCOMPARE(rule("lengthRule"), length);
    QCOMPARE(rule("upperRule"), upper);
    QCOMPARE(rule("lowerRule"), lower);
    QCOMPARE(rule("otherRule"), other);
    // The list accepts a password only if all four rules do: "Ab1" meets three of them and is
    // refused.
    QCOMPARE(list->property("acceptable").toBool(), length && upper && lower && other);
}

void TestPasswordRequirements::texts() {
    auto* list = qvariant_cast<QObject*>(eval(QStringLiteral("list")));
    QVERIFY(list);
    QStringList shown;
    // The names are listed in the same order as the expected texts below, since the two lists are
    // compared as wholes.
    for (const char* name : {"lengthRule", "upperRule", "lowerRule", "otherRule"}) {
        QObject* indicator = list->findChild<QObject*>(QLatin1String(name));
        QVERIFY(indicator);
        shown << indicator->property("text").toString();
    }
    QCOMPARE(shown, (QStringList{"6-32 characters", "At least one uppercase letter",
                                 "At least one lowercase letter",
                                 "At least one digit or a special character"}));
}

int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestPasswordRequirements>(); },
                         [] { return std::make_unique<TestPasswordRequirements>(); });
}

#include "tst_passwordrequirements.moc"
