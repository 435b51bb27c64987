/*
 * Runs the preferences class against a real INI file in a temporary folder and checks it from both
 * sides: through the object's properties and through a plain QSettings opened on the same file.
 * The table-driven tests use a property's name as its key in the file, so one string reaches the
 * getter, the setter, the change signal and the stored value. A test starts without a file,
 * because init() removes it, and ends with cleanup() pointing new QSettings at the shared folder
 * again. Objects in inner blocks are closed there on purpose, so that their values are written
 * before the next object opens the file.
 */
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "applicationsettings.h"
#include "client.h"
#include "platform/appinfo.h"

// The user's preferences in the preferences file of a temporary configuration folder: the
// defaults of a missing file, what stored values read as, which changes setters write and
// announce, the font size names, the reset after the local data are deleted, and the file of
// each profile other than the default.

namespace {

// An unknown name gives index -1 and with it an invalid property: reading that yields an invalid
// QVariant and writing it returns false, so a mistyped name in a table fails its row instead of
// crashing.
QMetaProperty propertyOf(const QObject& object, const char* name) {
    const QMetaObject* meta = object.metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// The Latin-1 bytes are a temporary that lives to the end of the full expression, which is long
// enough for the lookup by name.
QVariant read(const QObject& object, const QString& name) {
    return propertyOf(object, name.toLatin1().constData()).read(&object);
}

// A value as the type of the expected one, so that an enumeration compares with its number.
QVariant as(QVariant value, const QVariant& expected) {
    // Values read back from an INI file can arrive as strings, and an enumeration property as its
    // own type. Converted to the expected type, "false" compares equal to false and BottomRight to
    // 3.
    value.convert(expected.userType());
    return value;
}

// One spy on each property's change signal.
std::map<QString, std::unique_ptr<QSignalSpy>> spyOnEveryChange(const QObject& object) {
    // The spies sit behind pointers because a QSignalSpy is a QObject and can be neither copied
    // nor moved into the map.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = object.metaObject();
    // Starting at propertyOffset() leaves out inherited properties such as QObject's objectName,
    // so the map's size is the number of properties the class itself declares.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        spies[QLatin1String(property.name())] =
            std::make_unique<QSignalSpy>(&object, property.notifySignal());
    }
    return spies;
}

}  // namespace

class TestApplicationSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileLivesInTheOrganisationFolder();
    void missingFileGivesTheDefaults();
    void storedValuesRead_data();
    void storedValuesRead();
    void settersWriteOnlyChanges_data();
    void settersWriteOnlyChanges();
    void setThemeStoresWhatItIsGiven();
    void setFontSizeComparesTheStoredValue();
    void autoDownloadLimit_data();
    void autoDownloadLimit();
    void fontSizeNames_data();
    void fontSizeNames();
    void resetEmptiesTheFile();
    void otherProgramsWriteIsNotTakenUnannounced_data();
    void otherProgramsWriteIsNotTakenUnannounced();
    void profilesKeepTheirOwnPreferences();

private:
    // Holds every profile's file except those in profilesKeepTheirOwnPreferences(), which has a
    // folder of its own for bob and carol. It is deleted with the test object.
    QTemporaryDir config_;
};

void TestApplicationSettings::initTestCase() {
    QVERIFY(config_.isValid());
    // Before the first QSettings, which fixes the folders for the process.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // A QSettings made without arguments derives its file from these two names. They must be set
    // before the tests construct one, or the plain QSettings here and ApplicationSettings would
    // not meet in the same file.
    QCoreApplication::setOrganizationName(AppInfo::company());
    QCoreApplication::setApplicationName(AppInfo::targetName());
    // QSignalSpy records arguments by their meta type, so the enumeration must be registered
    // before a spy listens to the placement's signal.
    qRegisterMetaType<ApplicationSettings::NotificationPlacement>();
    Client::initResources();
}

// Clearing and syncing come before the removal so that nothing is pending when the QSettings is
// destroyed. A write left to its destructor would bring the file back, and the tests of a missing
// file would start with one.
void TestApplicationSettings::init() {
    QSettings file;
    file.clear();
    file.sync();
    QFile::remove(file.fileName());
}

// Back to the default profile's file.
void TestApplicationSettings::cleanup() {
    // setPath() affects only QSettings made after the call; objects already open keep their file.
    // Qt Test runs this after a failed test too, so a profile folder left set by
    // profilesKeepTheirOwnPreferences() does not leak into the next test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
}

void TestApplicationSettings::fileLivesInTheOrganisationFolder() {
    ApplicationSettings settings;
    const QString path = config_.filePath(QStringLiteral("NUVARO LABS/Nuvaro.conf"));
    QCOMPARE(settings.fileName(), path);
    // Constructing the object must not create the file; only the first change does.
    QVERIFY(!QFile::exists(path));
    settings.setStayInTray(false);
    // A changed value may stay in memory until the event loop runs or the object is destroyed. The
    // explicit sync makes the raw read below see it.
    settings.sync();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // All keys at the top level of the INI file.
    QCOMPARE(file.readAll().trimmed(), QByteArray("[General]\nstayInTray=false"));
}

// The getters supply the defaults themselves and store none of them: after all these reads the
// file still has no keys, so a default changed in the code reaches users who never chose a value.
void TestApplicationSettings::missingFileGivesTheDefaults() {
    const ApplicationSettings settings;
    QCOMPARE(settings.theme(), QStringLiteral("light"));
    QCOMPARE(settings.stayInTray(), true);
    QCOMPARE(settings.showNotificationInTray(), true);
    QCOMPARE(settings.notificationPlacement(), ApplicationSettings::BottomRight);
    QCOMPARE(settings.playNotificationSound(), true);
    QCOMPARE(settings.showNotifications(), true);
    QCOMPARE(settings.showAuthorInNotification(), true);
    QCOMPARE(settings.showPreviewInNotification(), true);
    QCOMPARE(settings.notificationCount(), 3);
    QCOMPARE(settings.fontSize(), 16);
    QCOMPARE(settings.autoDownloadImages(), true);
    QCOMPARE(settings.autoDownloadFiles(), true);
    QCOMPARE(settings.autoDownloadFilesMb(), 3);
    // Derived from the limit of 3 MB above: 3 * 1048576 = 3145728 bytes.
    QCOMPARE(settings.autoDownloadFileMaxSize(), Q_INT64_C(3145728));
    QCOMPARE(settings.possibleFontSizes(), (QVariantList{14, 16, 20}));
    QVERIFY(settings.allKeys().isEmpty());
}

void TestApplicationSettings::storedValuesRead_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    // A negative placement falls back to the default corner, 3, which is BottomRight. There is no
    // such correction upwards, as the row for 7 shows.
    QTest::newRow("placement -100") << "notificationPlacement" << QVariant(-100) << QVariant(3);
    QTest::newRow("placement -1") << "notificationPlacement" << QVariant(-1) << QVariant(3);
    QTest::newRow("placement 2") << "notificationPlacement" << QVariant(2) << QVariant(2);
    // Above the last corner it reads as stored.
    QTest::newRow("placement 7") << "notificationPlacement" << QVariant(7) << QVariant(7);
    // Theme names match exactly, capitals included: "Dark" is as unknown as "blue", and both read
    // as "light".
    QTest::newRow("theme Dark") << "theme" << QVariant("Dark") << QVariant("light");
    QTest::newRow("theme blue") << "theme" << QVariant("blue") << QVariant("light");
    QTest::newRow("theme dark") << "theme" << QVariant("dark") << QVariant("dark");
    // The count has a lower bound of 1, so 0 and -3 are raised to 1 and do not fall back to the
    // default of 3.
    QTest::newRow("count 0") << "notificationCount" << QVariant(0) << QVariant(1);
    QTest::newRow("count -3") << "notificationCount" << QVariant(-3) << QVariant(1);
    QTest::newRow("count 5") << "notificationCount" << QVariant(5) << QVariant(5);
    // Any stored size stands.
    QTest::newRow("font size 18") << "fontSize" << QVariant(18) << QVariant(18);
    QTest::newRow("stay in tray") << "stayInTray" << QVariant(false) << QVariant(false);
    QTest::newRow("images") << "autoDownloadImages" << QVariant(false) << QVariant(false);
    QTest::newRow("limit") << "autoDownloadFilesMb" << QVariant(200) << QVariant(200);
}

void TestApplicationSettings::storedValuesRead() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    {
        // Destroyed at the end of the block, which writes the value out before ApplicationSettings
        // opens the file.
        QSettings file;
        file.setValue(key, stored);
    }
    const ApplicationSettings settings;
    // The placement rows show why the conversion is needed: a stored -1 reads as the enumerator
    // BottomRight, which becomes the int 3 before it is compared.
    QCOMPARE(as(read(settings, key), expected), expected);
}

void TestApplicationSettings::settersWriteOnlyChanges_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("changes");
    // The change signal's argument; invalid for a signal without one.
    QTest::addColumn<QVariant>("announced");
    // These flags default to true. Setting true on an empty file is therefore no change and must
    // leave neither a key nor a signal, while false must leave both.
    for (const char* flag :
         {"stayInTray", "showNotificationInTray", "playNotificationSound", "showNotifications",
          "showAuthorInNotification", "showPreviewInNotification", "autoDownloadImages",
          "autoDownloadFiles"}) {
        QTest::addRow("%s kept", flag) << flag << QVariant(true) << false << QVariant();
        QTest::addRow("%s changed", flag) << flag << QVariant(false) << true << QVariant(false);
    }
    QTest::newRow("theme kept") << "theme" << QVariant("light") << false << QVariant();
    QTest::newRow("theme changed") << "theme" << QVariant("dark") << true << QVariant("dark");
    // 3 is the number of BottomRight, the default; 0 in the next row is another corner.
    QTest::newRow("placement kept")
        << "notificationPlacement" << QVariant(3) << false << QVariant();
    QTest::newRow("placement changed")
        << "notificationPlacement" << QVariant(0) << true << QVariant(0);
    QTest::newRow("count kept") << "notificationCount" << QVariant(3) << false << QVariant();
    QTest::newRow("count changed") << "notificationCount" << QVariant(5) << true << QVariant(5);
    // Announced as the count in force.
    QTest::newRow("count 0") << "notificationCount" << QVariant(0) << true << QVariant(1);
    QTest::newRow("limit kept") << "autoDownloadFilesMb" << QVariant(3) << false << QVariant();
    QTest::newRow("limit changed")
        << "autoDownloadFilesMb" << QVariant(200) << true << QVariant(200);
    // Compared with the stored value, not the default.
    QTest::newRow("font size default") << "fontSize" << QVariant(16) << true << QVariant();
    QTest::newRow("font size 14") << "fontSize" << QVariant(14) << true << QVariant();
}

void TestApplicationSettings::settersWriteOnlyChanges() {
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, changes);
    QFETCH(QVariant, announced);
    ApplicationSettings settings;
    const QMetaProperty meta = propertyOf(settings, property.toLatin1().constData());
    QSignalSpy changed(&settings, meta.notifySignal());
    // Writing through the meta property calls the setter. It returns true for a writable property
    // even if the setter finds nothing to change, so this checks only that the call was possible.
    QVERIFY(meta.write(&settings, value));
    settings.sync();

    QSettings file;
    // A kept value must leave no key at all, not merely the same value: the test started without a
    // file, so a key here can only come from the setter.
    QCOMPARE(file.contains(property), changes);
    if (changes) {
        // The file holds what was passed in, not the corrected value. For a count of 0 the file
        // has 0 while the signal below carries 1, the count the getter makes of it.
        QCOMPARE(as(file.value(property), value), value);
    }
    QCOMPARE(changed.count(), changes ? 1 : 0);
    // The font size rows have no announced value because that signal carries no argument; for them
    // only the number of signals is checked.
    if (changes && announced.isValid()) {
        QCOMPARE(as(changed.first().value(0), announced), announced);
    }
}

void TestApplicationSettings::setThemeStoresWhatItIsGiven() {
    {
        QSettings file;
        // An unknown name that the getter reads as "light", so that the stored and the effective
        // theme differ from the start.
        file.setValue(QStringLiteral("theme"), QStringLiteral("blue"));
    }
    ApplicationSettings settings;
    QSignalSpy changed(&settings, &ApplicationSettings::themeChanged);
    // Equal to what the getter makes of the stored name: nothing written.
    settings.setTheme(QStringLiteral("light"));
    QCOMPARE(settings.value(QStringLiteral("theme")).toString(), QStringLiteral("blue"));
    QCOMPARE(changed.count(), 0);
    // The setter compares with the effective theme, "light", and does not check the new name.
    // "Blue" differs, so it is stored and announced as given, although the getter goes on
    // answering "light".
    settings.setTheme(QStringLiteral("Blue"));
    QCOMPARE(settings.value(QStringLiteral("theme")).toString(), QStringLiteral("Blue"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().value(0).toString(), QStringLiteral("Blue"));
    QCOMPARE(settings.theme(), QStringLiteral("light"));
}

void TestApplicationSettings::setFontSizeComparesTheStoredValue() {
    ApplicationSettings settings;
    QSignalSpy changed(&settings, &ApplicationSettings::fontSizeChanged);
    // On an empty file the size already reads as 16, yet the first call counts as a change because
    // no key is stored. The second call finds 16 in the file and does nothing.
    settings.setFontSize(16);
    QCOMPARE(changed.count(), 1);
    settings.setFontSize(16);
    QCOMPARE(changed.count(), 1);
    // No range check: an edited size is kept and read back.
    settings.setFontSize(18);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(settings.fontSize(), 18);
    {
        QSettings file;
        // "large" converts to the number 0. If the setter compared numbers alone, setFontSize(0)
        // below would look unchanged and leave the word in the file.
        file.setValue(QStringLiteral("fontSize"), QStringLiteral("large"));
    }
    // A stored value that is no number is not the size 0.
    ApplicationSettings edited;
    QSignalSpy editedChanged(&edited, &ApplicationSettings::fontSizeChanged);
    edited.setFontSize(0);
    QCOMPARE(editedChanged.count(), 1);
    QCOMPARE(edited.fontSize(), 0);
}

void TestApplicationSettings::autoDownloadLimit_data() {
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<qint64>("bytes");
    // The limit is kept in megabytes and multiplied by 1048576 on reading: 5 gives 5242880. At
    // 3000 the product, 3145728000, is above the int maximum of 2147483647, so the multiplication
    // has to be done in 64 bits.
    QTest::newRow("1") << 1 << Q_INT64_C(1048576);
    QTest::newRow("5") << 5 << Q_INT64_C(5242880);
    QTest::newRow("200") << 200 << Q_INT64_C(209715200);
    // Beyond what an int holds.
    QTest::newRow("3000") << 3000 << Q_INT64_C(3145728000);
    // Zero is a limit like the others and does not fall back to the default of 3.
    QTest::newRow("0") << 0 << Q_INT64_C(0);
}

void TestApplicationSettings::autoDownloadLimit() {
    QFETCH(int, megabytes);
    QFETCH(qint64, bytes);
    {
        QSettings file;
        file.setValue(QStringLiteral("autoDownloadFilesMb"), megabytes);
    }
    const ApplicationSettings settings;
    QCOMPARE(settings.autoDownloadFileMaxSize(), bytes);
}

void TestApplicationSettings::fontSizeNames_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("14") << 14 << "Small" << QString::fromUtf8("Мелкий");
    QTest::newRow("16") << 16 << "Medium" << QString::fromUtf8("Средний");
    QTest::newRow("20") << 20 << "Large" << QString::fromUtf8("Крупный");
    // A size between or beside the three offered ones has no name of its own, even though
    // setFontSize() accepts it.
    QTest::newRow("18") << 18 << "Invalid" << QString::fromUtf8("Недопустимый");
    QTest::newRow("15") << 15 << "Invalid" << QString::fromUtf8("Недопустимый");
}

void TestApplicationSettings::fontSizeNames() {
    QFETCH(int, size);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    const ApplicationSettings settings;
    // Checked before a translator is installed, so this is the source text. The same object
    // answers in Russian further down, which holds only if the name is translated at the call and
    // not kept from construction.
    QCOMPARE(settings.getFontSizeName(size), english);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("client-desktop_ru_RU"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(settings.getFontSizeName(size), russian);
    // The later rows expect English first, so the translator must not stay installed. If a check
    // above fails and returns early, the QTranslator's destructor removes it.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(settings.possibleFontSizes(), (QVariantList{14, 16, 20}));
}

void TestApplicationSettings::resetEmptiesTheFile() {
    // Six properties are moved off their defaults, so that each getter checked at the end proves a
    // real return to the default.
    ApplicationSettings settings;
    settings.setTheme(QStringLiteral("dark"));
    settings.setStayInTray(false);
    settings.setNotificationPlacement(ApplicationSettings::TopLeft);
    settings.setNotificationCount(5);
    settings.setFontSize(20);
    settings.setAutoDownloadFilesMb(50);
    // The root window's geometry shares the file.
    settings.setValue(QStringLiteral("ui/geometry"), QByteArray("window"));
    settings.sync();
    QVERIFY(QFileInfo(settings.fileName()).size() > 0);

    // Attached after the setters, so the counts below cover the signals of reset() alone.
    const auto spies = spyOnEveryChange(settings);
    // Eight flags plus theme, placement, count, font size and download limit. A property added to
    // the class changes this number and must be considered here.
    QCOMPARE(spies.size(), size_t(13));
    settings.reset();
    for (const auto& [name, spy] : spies) {
        // The other five changed properties go back to their defaults without a signal; only the
        // theme is announced, with the default name as its argument.
        QCOMPARE(spy->count(), name == QLatin1String("theme") ? 1 : 0);
    }
    QCOMPARE(spies.at(QStringLiteral("theme"))->first().value(0).toString(),
             QStringLiteral("light"));
    // Written out at once.
    QCOMPARE(QFileInfo(settings.fileName()).size(), 0);
    // An absent file has size 0 as well, so the missing keys are checked separately.
    QVERIFY(QSettings().allKeys().isEmpty());
    QCOMPARE(settings.theme(), QStringLiteral("light"));
    QCOMPARE(settings.stayInTray(), true);
    QCOMPARE(settings.notificationPlacement(), ApplicationSettings::BottomRight);
    QCOMPARE(settings.notificationCount(), 3);
    QCOMPARE(settings.fontSize(), 16);
    QCOMPARE(settings.autoDownloadFilesMb(), 3);
}

void TestApplicationSettings::otherProgramsWriteIsNotTakenUnannounced_data() {
    // An older build on a profile that shares the file: the other program's choice reaches
    // this one's copy of the file whenever this one writes, say its window's place.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("theirs");
    // Each value differs from the default the test starts with; otherwise the setter called at the
    // end would have nothing to change and no signal would come.
    QTest::newRow("theme") << "theme" << QVariant("dark");
    QTest::newRow("font size") << "fontSize" << QVariant(20);
    QTest::newRow("sound") << "playNotificationSound" << QVariant(false);
    QTest::newRow("count") << "notificationCount" << QVariant(5);
}

void TestApplicationSettings::otherProgramsWriteIsNotTakenUnannounced() {
    QFETCH(QString, property);
    QFETCH(QVariant, theirs);
    ApplicationSettings settings;
    const QMetaProperty meta = propertyOf(settings, property.toLatin1().constData());
    // Read before the other object writes: it is the value the user sees here and the one that has
    // to stay.
    const QVariant ours = meta.read(&settings);
    QSignalSpy changed(&settings, meta.notifySignal());
    {
        QSettings other;
        other.setValue(property, theirs);
        other.sync();
        // QSettings objects on one file in one process share its contents, so settings could see
        // both keys at once. This second key also shows at the end that the write from here does
        // not drop what others stored.
        other.setValue(QStringLiteral("ui/x"), 10);
    }
    // What this program shows and acts on stays what it announced.
    QCOMPARE(meta.read(&settings), ours);
    // The user then makes the same choice here: it takes effect.
    QVERIFY(meta.write(&settings, theirs));
    // The file already holds this value, so a setter comparing with the file would stay silent.
    // The one signal shows that it compares with the value in force here.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(as(meta.read(&settings), theirs), theirs);
    settings.sync();
    QCOMPARE(as(QSettings().value(property), theirs), theirs);
    QCOMPARE(QSettings().value(QStringLiteral("ui/x")).toInt(), 10);
}

// alice runs on the default profile, bob and carol each on one of their own: what one of them
// chooses, the window's place included, and the reset when one signs out stay with that one.
void TestApplicationSettings::profilesKeepTheirOwnPreferences() {
    QTemporaryDir profiles;
    QVERIFY(profiles.isValid());
    {
        ApplicationSettings alice;
        alice.setTheme(QStringLiteral("dark"));
        alice.setValue(QStringLiteral("ui/width"), 900);
    }
    // Taken while the default folder is still in force; after keepInProfile() a new QSettings
    // would name the profile's file.
    const QString aliceFile = QSettings().fileName();

    // bob used his profile with an older build, which kept his choices in the shared file.
    const QString bobFolder = profiles.filePath(QStringLiteral("bob"));
    // With true, a profile without a file of its own starts from the shared one, which is why
    // alice's dark theme and width of 900 appear below. It must be called before the
    // ApplicationSettings is made.
    ApplicationSettings::keepInProfile(bobFolder, true);
    {
        ApplicationSettings bob;
        QVERIFY(bob.fileName().startsWith(bobFolder + QLatin1Char('/')));
        QCOMPARE(bob.theme(), QStringLiteral("dark"));
        QCOMPARE(bob.value(QStringLiteral("ui/width")).toInt(), 900);
        bob.setTheme(QStringLiteral("light"));
        bob.setFontSize(20);
        bob.setValue(QStringLiteral("ui/width"), 640);
    }
    // carol's profile is new: the defaults, whatever the others chose.
    ApplicationSettings::keepInProfile(profiles.filePath(QStringLiteral("carol")), false);
    {
        // Made with false, so nothing is copied from the shared file: the theme is the default,
        // not alice's dark, and there is no window width.
        ApplicationSettings carol;
        QCOMPARE(carol.theme(), QStringLiteral("light"));
        QVERIFY(!carol.contains(QStringLiteral("ui/width")));
        carol.setNotificationCount(5);
        carol.reset();
    }
    // Called by hand to go back to the default profile in the middle of the test.
    cleanup();
    {
        ApplicationSettings alice;
        QCOMPARE(alice.fileName(), aliceFile);
        QCOMPARE(alice.theme(), QStringLiteral("dark"));
        QCOMPARE(alice.fontSize(), 16);
        QCOMPARE(alice.value(QStringLiteral("ui/width")).toInt(), 900);
        // Differs from both 900 and bob's 640, so a second copy of the shared file into bob's
        // profile would show in the last check.
        alice.setValue(QStringLiteral("ui/width"), 1000);
    }
    // bob's next start takes his own file, not the shared one again.
    ApplicationSettings::keepInProfile(bobFolder, true);
    // Although keepInProfile() was told true again, bob's existing file wins: light, 20 and 640,
    // not alice's dark, 16 and 1000.
    const ApplicationSettings bob;
    QCOMPARE(bob.theme(), QStringLiteral("light"));
    QCOMPARE(bob.fontSize(), 20);
    QCOMPARE(bob.value(QStringLiteral("ui/width")).toInt(), 640);
}

// Creates a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestApplicationSettings)
#include "tst_applicationsettings.moc"
