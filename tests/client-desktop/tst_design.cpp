/*
 * Checks Design against literal expectations: its colours, sizes and fonts, the signals a theme
 * switch emits, and the names shown for themes. The slots build their own Design, so a theme set
 * in one does not reach another. The order of signals is taken from Qt's private signal spy hook,
 * which is why a private header is included, while plain counts use QSignalSpy.
 */
#include <QtCore/private/qobject_p.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include "client.h"
#include "design.h"

// The colour themes: the design file as compiled in, the two-step announcement of a theme
// change and the translated display names.

namespace {

// The signals an object emits, in the order their emission begins, as QtTest's own signal
// dumper sees them: a receiver connected later hears a signal only after the receivers
// connected before it, which may emit signals of their own.
class EmissionRecorder {
public:
    // Sender and list are set before the hook is registered, so the first callback already finds
    // them ready. Both are static and the constructor resets them, so only one recorder may exist
    // at a time.
    explicit EmissionRecorder(const QObject* sender) {
        sender_ = sender;
        heard_.clear();
        // Qt keeps the pointer: the set outlives the registration.
        static QSignalSpyCallbackSet callbacks = {&EmissionRecorder::begin, nullptr, nullptr,
                                                  nullptr};
        qt_register_signal_spy_callbacks(&callbacks);
    }
    // Removes the hook, so later emissions are no longer reported. Keep a recorder in a scope that
    // ends before its sender dies: destroyed() carries a QObject pointer, which begin() would read
    // as a QString.
    ~EmissionRecorder() { qt_register_signal_spy_callbacks(nullptr); }
    QStringList heard() const { return heard_; }

private:
    // Qt calls this at the start of signal emissions of any object, hence the filter on the
    // sender. argv[0] is the place for a return value and argv[1] points to the first argument.
    // That argument is read as a QString without a check, so a recorded signal must have one
    // there.
    static void begin(QObject* caller, int index, void** argv) {
        if (caller != sender_) {
            return;
        }
        // The index counts signals only.
        const QMetaObject* meta = caller->metaObject();
        // Turns the signal index into a method, as methodCount() also covers slots and invokables.
        // QObject brings three signals and then other methods such as deleteLater, so the first
        // signal of a direct subclass has signal index 3 but a higher method index. The counter
        // moves only on signals, because && skips the increment for the rest.
        for (int i = 0, signal = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && signal++ == index) {
                heard_ << QString::fromLatin1(method.name()) + QLatin1Char(' ') +
                              *reinterpret_cast<const QString*>(argv[1]);
                return;
            }
        }
    }

    // Static because the hook takes plain function pointers and passes no context through which
    // begin() could reach an object.
    static const QObject* sender_;
    static QStringList heard_;
};

const QObject* EmissionRecorder::sender_ = nullptr;
QStringList EmissionRecorder::heard_;

}  // namespace

class TestDesign : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void designFileColours_data();
    void designFileColours();
    void designFileSizesAndFonts();
    void switchAnnouncesInOrder();
    void displayNames_data();
    void displayNames();
    void unknownThemeIsAccepted();
};

// Runs before the test slots, and so before the first Design is constructed.
void TestDesign::initTestCase() {
    Client::initResources();
}

// The full palette, one row per key with its light and dark value. A colour added to the design
// file needs a row here and a higher count in designFileColours().
void TestDesign::designFileColours_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    const char* const rows[][3] = {
        {"1", "#009fe3", "#009fe3"},       {"2", "#0287c0", "#0287c0"},
        {"3", "#9598b0", "#a6b4c6"},       {"4", "#ffffff", "#181d24"},
        {"5", "#000000", "#000000"},       {"6", "#020202", "#ffffff"},
        {"7", "#3a6d94", "#009fe3"},       {"8", "#e6f4ff", "#1e4f68"},
        {"9", "#eff3f6", "#262d35"},       {"10", "#cbe8ff", "#091c25"},
        {"11", "#b6cbdb", "#090b0e"},      {"12", "#3996ff", "#3996ff"},
        {"13", "#f44336", "#f44336"},      {"14", "#1fe77b", "#1fe77b"},
        {"15", "#ffffff", "#ffffff"},      {"16", "#9598b0", "#434a54"},
        {"17", "#000000", "#000000"},      {"18", "#181d24", "#181d24"},
        {"19", "#262d35", "#262d35"},      {"20", "#db3124", "#db3124"},
        {"21", "#13cb68", "#13cb68"},      {"22", "#8fdeff", "#0287c0"},
        {"23", "#009fe3", "#ffffff"},      {"24", "#3a3d42", "#ffffff"},
        {"25", "#3a6d94", "#ffffff"},      {"shadow", "#9d9ea8", "#000000"},
        {"other-1", "#ea8590", "#ea8590"}, {"other-2", "#f0dd51", "#e1b33e"},
        {"other-3", "#fb9d6f", "#fb9d6f"}, {"other-4", "#6cccb3", "#6cccb3"},
        {"other-5", "#e26ec0", "#e26ec0"}, {"other-6", "#63abdf", "#63abdf"},
        {"other-7", "#af95e9", "#af95e9"}, {"other-8", "#bed0d8", "#99b0bb"},
    };
    for (const auto& row : rows) {
        QTest::newRow(row[0]) << row[0] << row[1] << row[2];
    }
}

// Values are compared as text, so case counts: "#009FE3" would not match "#009fe3". A key missing
// from a theme reads as an empty string and fails too.
void TestDesign::designFileColours() {
    QFETCH(QString, key);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    const Design design;
    QCOMPARE(design.themeColors(QStringLiteral("light")).value(key).toString(), light);
    QCOMPARE(design.themeColors(QStringLiteral("dark")).value(key).toString(), dark);
    // Nothing beyond the table.
    QCOMPARE(design.themeColors(QStringLiteral("light")).size(), 34);
    QCOMPARE(design.themeColors(QStringLiteral("dark")).size(), 34);
    // QJsonObject returns its keys sorted, so dark comes before light whatever the order in the
    // file.
    QCOMPARE(design.color().toObject().keys(), (QStringList{"dark", "light"}));
}

void TestDesign::designFileSizesAndFonts() {
    const Design design;
    const QJsonObject sizes = design.fontSize().toObject();
    // Fixing the keys first also makes sure that the loop below does not run over an empty object.
    QCOMPARE(sizes.keys(), (QStringList{"bold", "medium", "normal"}));
    for (const QString& weight : sizes.keys()) {
        const QJsonObject byName = sizes.value(weight).toObject();
        // Sizes are JSON strings, not numbers: toString() on a number would give an empty string
        // and fail. The weight below is the opposite case, a number read with toInt().
        QCOMPARE(byName.value(QLatin1String("extra-large")).toString(), QStringLiteral("24"));
        QCOMPARE(byName.value(QLatin1String("large")).toString(), QStringLiteral("20"));
        QCOMPARE(byName.value(QLatin1String("medium")).toString(), QStringLiteral("16"));
        QCOMPARE(byName.value(QLatin1String("small")).toString(), QStringLiteral("14"));
        QCOMPARE(byName.value(QLatin1String("extra-small")).toString(), QStringLiteral("12"));
    }
    const QJsonObject font = design.design().object().value(QLatin1String("font")).toObject();
    // A missing step in such a chain yields an empty object rather than a crash, and the end of it
    // then gives 0 instead of 500.
    QCOMPARE(font.value(QLatin1String("weight"))
                 .toObject()
                 .value(QLatin1String("medium"))
                 .toObject()
                 .value(QLatin1String("small"))
                 .toInt(),
             500);
    QCOMPARE(font.value(QLatin1String("family"))
                 .toObject()
                 .value(QLatin1String("bold"))
                 .toObject()
                 .value(QLatin1String("large"))
                 .toString(),
             QStringLiteral("Lato, Lato-Bold"));
    QVERIFY(design.design().object().value(QLatin1String("grids")).toObject().isEmpty());
    QCOMPARE(design.design().object().value(QLatin1String("effects")).toObject().keys(),
             (QStringList{"dark", "light"}));
}

void TestDesign::switchAnnouncesInOrder() {
    Design design;
    QCOMPARE(design.theme(), QStringLiteral("light"));
    QCOMPARE(design.themeName(), QStringLiteral("Light"));
    // Moves away from the initial light theme, so that setting light in the next block is a real
    // change.
    design.setTheme(QStringLiteral("dark"));
    QCOMPARE(design.themeName(), QStringLiteral("Dark"));

    {
        const EmissionRecorder recorder(&design);
        design.setTheme(QStringLiteral("light"));
        // Pins both the order and the arguments: the first two signals carry the theme's key, the
        // last its display name.
        QCOMPARE(recorder.heard(), (QStringList{"preloadTheme light", "themeChanged light",
                                                "themeNameChanged Light"}));
    }
    QCOMPARE(design.theme(), QStringLiteral("light"));
    QCOMPARE(design.themeName(), QStringLiteral("Light"));
    // A receiver of the change reads the new name already.
    QString nameSeen;
    // themeChanged is emitted before themeNameChanged, so this checks that themeName() does not
    // lag behind in between. The connection is direct, so the lambda has run by the time
    // setTheme() returns.
    connect(&design, &Design::themeChanged, this, [&] { nameSeen = design.themeName(); });
    design.setTheme(QStringLiteral("dark"));
    QCOMPARE(nameSeen, QStringLiteral("Dark"));
    {
        const EmissionRecorder recorder(&design);
        // Setting the current theme again must emit nothing at all.
        design.setTheme(QStringLiteral("dark"));
        QCOMPARE(recorder.heard(), QStringList());
    }
}

// Names match by exact case, so "DARK" and "Dark" are as unknown as an empty string. The last
// column tells whether the lookup also logs a critical message.
void TestDesign::displayNames_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("logged");
    QTest::newRow("light") << "light"
                           << "Light" << false;
    QTest::newRow("dark") << "dark"
                          << "Dark" << false;
    QTest::newRow("DARK") << "DARK"
                          << "Invalid" << true;
    QTest::newRow("Dark") << "Dark"
                          << "Invalid" << true;
    QTest::newRow("empty") << ""
                           << "Invalid" << true;
}

void TestDesign::displayNames() {
    QFETCH(QString, theme);
    QFETCH(QString, name);
    QFETCH(bool, logged);
    const Design design;
    if (logged) {
        // Must be set up before the call that logs. QtTest fails the row if the message never
        // comes, so this demands the message as well as hiding it. For DARK the pattern ends in
        // the quoted name "DARK".
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^themeDisplayNameByName "
                                                               "Invalid theme name: \"%1\"$")
                                                    .arg(theme)));
    }
    QCOMPARE(design.themeDisplayNameByName(theme), name);
}

// An unknown key is stored as given and announced like any other. Only what is derived from it
// shows the difference: the display name becomes Invalid and the colour set is empty.
void TestDesign::unknownThemeIsAccepted() {
    Design design;
    QSignalSpy changed(&design, &Design::themeChanged);
    QSignalSpy named(&design, &Design::themeNameChanged);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Invalid theme name")));
    design.setTheme(QStringLiteral("blue"));
    QCOMPARE(design.theme(), QStringLiteral("blue"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(design.themeName(), QStringLiteral("Invalid"));
    // The name went from Light to Invalid, which is one change.
    QCOMPARE(named.count(), 1);
    QVERIFY(design.themeColors(QStringLiteral("blue")).isEmpty());
}

// A QCoreApplication is enough and no display is needed, since colours are handled here as text
// and nothing is drawn.
QTEST_GUILESS_MAIN(TestDesign)
#include "tst_design.moc"
