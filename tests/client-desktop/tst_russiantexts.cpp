/*
 * Lays out real QML items with the application's fonts and Russian catalogues loaded, then
 * compares the room their texts need with the room they get. initTestCase() adds the fonts,
 * installs the translators and only then opens the one window that the tests share.
 * dialogTitlesFit() looks each title up in the catalogues and puts it into the header, while
 * passwordRulesFit() reads the texts the rules list shows by itself. The title table is written by
 * hand, so a title is checked only if it has a row there.
 */
#include <QDir>
#include <QFontDatabase>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>
#include <memory>
#include <vector>

#include "qmlwindowtest.h"

// Russian runs longer than the English the screens were drawn for. In the application's font,
// each title of the stacked dialogs fits the header of a dialog page that has both its back and
// its close button, and each password rule fits the narrowest column that lists them, that of
// the new account's password; so none shows cut off.

namespace {

// The tests reach the two items through the aliases, as properties of the root object; QML ids
// alone cannot be read that way.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0
import "qrc:/qml/MainWindow/SecurityOptions"

Window {
    width: 400
    height: 300
    visible: true

    property alias header: header
    property alias rules: rules
    // Keeps the theme, and with it the Style, filled.
    readonly property string theme: Theme.theme

    DialogHeader {
        id: header
        // The width of a stacked dialog.
        width: 400
        canGoBack: true
        canClose: true
    }
    PasswordRequirementsList {
        id: rules
        y: 100
        // The column of the new account's password.
        width: 280
    }
}
)";

}  // namespace

class TestRussianTexts : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void dialogTitlesFit_data();
    void dialogTitlesFit();
    void passwordRulesFit();

private:
    // Installing a translator does not pass ownership, and a destroyed one drops out of the
    // application, so they are kept here as long as the test object lives.
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

void TestRussianTexts::initTestCase() {
    // The fonts the program adds at start.
    const QDir fonts(QStringLiteral(":/qml/imports/com/desktop/target/fonts/"));
    // entryList() gives bare names, so each is joined to the directory again below. Without the
    // check for an empty list, the loop would pass with no font added.
    const QStringList files = fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        QVERIFY(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0);
    }
    // Catalogues are searched from the last installed to the first, so a text present in two of
    // them comes from the later one in this list.
    for (const char* catalog : {"client-desktop_ru_RU", "_base_ru_RU", "nuvaro_ru_RU"}) {
        auto translator = std::make_unique<QTranslator>();
        QVERIFY(translator->load(QLatin1String(catalog), QStringLiteral(":/i18n")));
        QVERIFY(QCoreApplication::installTranslator(translator.get()));
        translators_.push_back(std::move(translator));
    }
    // Opened last, because the items take their translations when they are created.
    QVERIFY(openWindow(kWindow));
}

// Each row is a lookup key: context, source text and disambiguation must match the catalogue
// exactly, capitals and dots included. The context of a QML text is by default its file name
// without the extension.
void TestRussianTexts::dialogTitlesFit_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("comment");
    const QString pageTitle = QStringLiteral("page title");
    QTest::newRow("set container password") << "ContainerPasswordDialog"
                                            << "Set container password" << pageTitle;
    QTest::newRow("change container password") << "ContainerPasswordDialog"
                                               << "Change container password" << pageTitle;
    QTest::newRow("remove container password") << "ContainerPasswordDialog"
                                               << "Remove container password" << pageTitle;
    QTest::newRow("change account password") << "AccountPasswordDialog"
                                             << "Change account password" << pageTitle;
    QTest::newRow("security options") << "SecurityOptionsDialog"
                                      << "Security options" << QString();
    QTest::newRow("technical info") << "TechnicalInfoDialog"
                                    << "Technical info" << QString();
    QTest::newRow("blocked contacts") << "BlockedContactListDialog"
                                      << "Blocked contacts" << QString();
    QTest::newRow("text size") << "FontsSettings"
                               << "Text Size" << QString();
    QTest::newRow("theme color") << "ThemeColorPickerDialog"
                                 << "Theme color" << QString();
    QTest::newRow("auto-download") << "AutoDownloadDialog"
                                   << "Auto-download" << QString();
    QTest::newRow("notifications") << "NotificationSettingsDialog"
                                   << "Notifications" << QString();
    QTest::newRow("cryptocontainer") << "CryptocontainerDialog"
                                     << "Cryptocontainer" << QString();
    QTest::newRow("create backup file") << "ExportKeysDialog"
                                        << "Create backup file" << QString();
    QTest::newRow("data export") << "ExportKeysPasswordDialog"
                                 << "Data Export" << QString();
    QTest::newRow("data import") << "ImportKeysPasswordDialog"
                                 << "Data Import" << QString();
    QTest::newRow("devices") << "DevicesDialog"
                             << "Devices" << QString();
    QTest::newRow("files and media") << "FilesAndMediaDialog"
                                     << "Files and media" << QString();
    QTest::newRow("choose recipient") << "MessageForwardDialog"
                                      << "Choose recipient..." << QString();
    QTest::newRow("add members") << "AddMembersDialog"
                                 << "Add members" << QString();
    // The same English as in the row above, but another context, so its translation is looked up
    // separately and may differ in length.
    QTest::newRow("new chat members") << "NewChatMembersDialog"
                                      << "Add members" << QString();
    QTest::newRow("members") << "MembersDialog"
                             << "Members" << QString();
    QTest::newRow("calls") << "CallListDialog"
                           << "Calls" << QString();
    QTest::newRow("contacts") << "ContactsDialog"
                              << "Contacts" << QString();
}

void TestRussianTexts::dialogTitlesFit() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, comment);
    const QByteArray disambiguation = comment.toUtf8();
    // translate() returns the source when it finds nothing, so "Devices" coming back as "Devices"
    // fails the row.
    const QString title =
        QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData(),
                                    comment.isEmpty() ? nullptr : disambiguation.constData());
    QVERIFY2(title != source, qPrintable(source + QStringLiteral(" has no Russian")));

    QQuickItem* header = qvariant_cast<QQuickItem*>(root_->property("header"));
    QVERIFY(header);
    // setProperty() returns false for a property the item does not declare, so a renamed title
    // property fails here.
    QVERIFY(header->setProperty("title", title));
    // The label of the title is the one item of the header that carries the text.
    const QList<QQuickItem*> items = header->findChildren<QQuickItem*>();
    QQuickItem* titleLabel = nullptr;
    for (QQuickItem* item : items) {
        if (item->property("text").toString() == title) {
            titleLabel = item;
        }
    }
    QVERIFY(titleLabel);
    // The row gives the title what the buttons leave, whatever the text.
    QVERIFY(titleLabel->width() > 0);
    // The widths mean something only in the application's font; with a narrower substitute, a
    // title could pass here and still be cut off in the program.
    QCOMPARE(titleLabel->property("font").value<QFont>().family(), QStringLiteral("Lato"));
    QVERIFY2(!titleLabel->property("truncated").toBool(),
             qPrintable(QStringLiteral("\"%1\" is cut off: %2 of %3 pixels")
                            .arg(title)
                            .arg(titleLabel->property("implicitWidth").toDouble())
                            .arg(titleLabel->width())));
}

void TestRussianTexts::passwordRulesFit() {
    QQuickItem* rules = qvariant_cast<QQuickItem*>(root_->property("rules"));
    QVERIFY(rules);
    // Lines that are too wide are collected, so one run can report several. With the column at
    // 280, a rule needing 300 is listed as "300 of 280 pixels", and one needing exactly 280
    // passes.
    QStringList wider;
    for (const char* name : {"lengthRule", "upperRule", "lowerRule", "otherRule"}) {
        QQuickItem* rule = rules->findChild<QQuickItem*>(QLatin1String(name));
        QVERIFY(rule);
        const QString text = rule->property("text").toString();
        // There is no English source here to compare with, so one Cyrillic letter counts as a
        // translation. Without this check, a shorter English line could pass as fitting.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\p{Cyrillic}"))),
                 qPrintable(text + QStringLiteral(" is not in Russian")));
        // A rule line takes the room its text needs; the column clips what goes past its edge.
        if (rule->implicitWidth() > rules->width()) {
            wider << QStringLiteral("%1: %2 of %3 pixels")
                         .arg(text)
                         .arg(rule->implicitWidth())
                         .arg(rules->width());
        }
    }
    QVERIFY2(wider.isEmpty(), qPrintable(wider.join(QStringLiteral("; "))));
}

int main(int argc, char** argv) {
    // Both factories build the same class, and no test object exists until one of them is called.
    return qmltest::main(
        argc, argv, [] { return std::make_unique<TestRussianTexts>(); },
        [] { return std::make_unique<TestRussianTexts>(); });
}

#include "tst_russiantexts.moc"
