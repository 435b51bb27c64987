/*
 * Loads the program's fonts and the Russian catalogues, opens a window with a single DialogHeader
 * and puts one translated title after another into it. The setup runs once in initTestCase(),
 * fonts and translators before the window. A data row is a translation key, which the test looks
 * up in the installed catalogues, sets as the header's title and then judges by what the label
 * itself says about being truncated. The header is reused, so each row overwrites the title of the
 * one before.
 */
#include <QDir>
#include <QFontDatabase>
#include <QQuickItem>
#include <QTranslator>
#include <QtTest>
#include <memory>
#include <vector>

#include "qmlwindowtest.h"

// The titles of the stacked dialogs in Russian, which runs longer than the English: each one
// fits the header of a dialog page that has both its back and its close button, in the
// application's font, so none shows cut off.

namespace {

// The alias is the way in from C++: the test reads the root property `header` and gets the item.
// Both buttons stay on, as they take the most room from the title.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

Window {
    width: 400
    height: 100
    visible: true

    property alias header: header
    // Keeps the theme, and with it the Style, filled.
    readonly property string theme: Theme.theme

    DialogHeader {
        id: header
        // The width of a stacked dialog.
        width: 400
        canGoBack: true
        canClose: true
    }
}
)";

}  // namespace

class TestDialogTitles : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void russianTitlesFit_data();
    void russianTitlesFit();

private:
    // installTranslator() does not take ownership, and a destroyed translator drops out of the
    // application. They are kept here so that the catalogues last as long as the test object.
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

void TestDialogTitles::initTestCase() {
    // The fonts the program adds at start.
    const QDir fonts(QStringLiteral(":/qml/imports/com/desktop/target/fonts/"));
    const QStringList files = fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files);
    // With an empty list the loop below would add nothing and still pass.
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        // addApplicationFont() returns -1 for a font it cannot load, and ids from 0 up otherwise.
        QVERIFY(QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0);
    }
    // Qt asks the translator installed last first, so for a key found in two catalogues the later
    // one in this list wins.
    for (const char* catalog : {"client-desktop_ru_RU", "_base_ru_RU", "nuvaro_ru_RU"}) {
        auto translator = std::make_unique<QTranslator>();
        QVERIFY(translator->load(QLatin1String(catalog), QStringLiteral(":/i18n")));
        QVERIFY(QCoreApplication::installTranslator(translator.get()));
        // Moving the unique_ptr leaves the translator at its address, so the pointer given to the
        // application stays good.
        translators_.push_back(std::move(translator));
    }
    // Opened last, so that the label finds the application's fonts when it is laid out.
    QVERIFY(openWindow(kWindow));
}

// The three columns form the key of one translation. For qsTr() in QML the context is the base
// name of the file, and the source has to match letter for letter, dots and capitals included. A
// key that matches nothing comes back as the English source and fails in russianTitlesFit(), so a
// reworded title needs its row changed here too.
void TestDialogTitles::russianTitlesFit_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("comment");
    // The disambiguation is part of the key: the same words with and without it are two different
    // entries.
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
    // Same words as the row above but another context, so the two may be translated differently
    // and are measured apart.
    QTest::newRow("new chat members") << "NewChatMembersDialog"
                                      << "Add members" << QString();
    QTest::newRow("members") << "MembersDialog"
                             << "Members" << QString();
    QTest::newRow("calls") << "CallListDialog"
                           << "Calls" << QString();
    QTest::newRow("contacts") << "ContactsDialog"
                              << "Contacts" << QString();
}

void TestDialogTitles::russianTitlesFit() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, comment);
    const QByteArray disambiguation = comment.toUtf8();
    // translate() returns the source text itself when no catalogue has the key. Rows without a
    // comment pass nullptr, which is the default for that argument.
    const QString title =
        QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData(),
                                    comment.isEmpty() ? nullptr : disambiguation.constData());
    // Without this check a missing translation would pass unseen, as the shorter English text
    // would probably fit.
    QVERIFY2(title != source, qPrintable(source + QStringLiteral(" has no Russian")));

    QQuickItem* header = qvariant_cast<QQuickItem*>(root_->property("header"));
    QVERIFY(header);
    QVERIFY(header->setProperty("title", title));
    // The label of the title is the one item of the header that carries the text.
    const QList<QQuickItem*> items = header->findChildren<QQuickItem*>();
    QQuickItem* titleLabel = nullptr;
    for (QQuickItem* item : items) {
        // An item without a `text` property gives an invalid QVariant, which reads as an empty
        // string and so does not match a title.
        if (item->property("text").toString() == title) {
            titleLabel = item;
        }
    }
    QVERIFY(titleLabel);
    // The row gives the title what the buttons leave, whatever the text.
    QVERIFY(titleLabel->width() > 0);
    // The measured widths mean something only in the font the program uses, so the label has to
    // ask for it.
    QCOMPARE(titleLabel->property("font").value<QFont>().family(), QStringLiteral("Lato"));
    // implicitWidth is what the whole title would need and width is what the label got. A title
    // that needs 300 pixels in a label of 250 is reported as "300 of 250 pixels".
    QVERIFY2(!titleLabel->property("truncated").toBool(),
             qPrintable(QStringLiteral("\"%1\" is cut off: %2 of %3 pixels")
                            .arg(title)
                            .arg(titleLabel->property("implicitWidth").toDouble())
                            .arg(titleLabel->width())));
}

// Both factories build the same class, so the checks do not depend on which of them the runner
// picks.
int main(int argc, char** argv) {
    return qmltest::main(
        argc, argv, [] { return std::make_unique<TestDialogTitles>(); },
        [] { return std::make_unique<TestDialogTitles>(); });
}

#include "tst_dialogtitles.moc"
