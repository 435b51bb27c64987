/*
 * Paints AudioWave and DonutProgressBar into an image in memory and checks the pixels, so most
 * tests need no window. A test sets the size and properties, calls paintedImage(), then probes
 * single pixels or the painted rows of a column. Signal spies check how the setters announce
 * themselves, which differs between the two items: the wave signals on repeated values, the donut
 * on changes. Two tests go further, one creating the items from QML and one showing a wave in a
 * window to see that new colours cause a repaint.
 */
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

#include "utils/audiowave.h"
#include "utils/donutprogressbar.h"

namespace {

// Opaque colours, so painted pixels can be compared exactly; 200 is c8 in hex, which makes the
// first two equal to the "#c80000" and "#0000c8" of the QML test.
const QColor kPlayed(200, 0, 0);
const QColor kUnplayed(0, 0, 200);
const QColor kRing(0, 150, 0);

// Calls paint() directly, without a scene. The image starts fully transparent, so a pixel with any
// alpha was painted by the item. The item needs its size beforehand, as the image is made from it.
QImage paintedImage(QQuickPaintedItem& item) {
    QImage image(int(item.width()), int(item.height()), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    painter.end();
    return image;
}

// Only an alpha of exactly 0 is clear; a faint pixel at a smoothed edge counts as painted.
bool isClear(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) == 0;
}

// The rows of a column that hold any colour, as [first, last].
QPair<int, int> paintedRows(const QImage& image, int x) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (!isClear(image, x, y)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    // A column with no colour gives {-1, -1}. Gaps between the first and last row do not show in
    // the result, so a hollow shape needs a check of its own.
    return {first, last};
}

}  // namespace

class TestPaintedItems : public QObject {
    Q_OBJECT
private slots:
    void waveOfSilenceIsAThinBand();
    void waveSplitsAtTheProgress_data();
    void waveSplitsAtTheProgress();
    void waveWithoutLevelsPaintsNothing();
    void waveKeepsItsOutlineUntilTheLevelsAreSetAgain();
    void waveWritersAlwaysAnnounce();
    void donutDrawsItsShareOfTheRing_data();
    void donutDrawsItsShareOfTheRing();
    void donutStaysInsideTheItem();
    void donutWritersAnnounceChangesOnly();
    void itemsTakeTheirPropertiesFromQml();
    void waveTakesNewColoursOnScreen();
};

void TestPaintedItems::waveOfSilenceIsAThinBand() {
    AudioWave wave;
    wave.setSize(QSizeF(100, 40));
    // The outline is built from the height at this moment, so setSize() has to come first. A level
    // of 0 still gives six rows, 17 to 22, around the middle of the 40.
    wave.setLevels({0, 0, 0});
    wave.setBackgroundColor(kUnplayed);
    const QImage image = paintedImage(wave);
    for (int x : {0, 1, 33, 50, 67, 98, 99}) {
        QCOMPARE(paintedRows(image, x), qMakePair(17, 22));
        for (int y = 17; y <= 22; ++y) {
            QCOMPARE(image.pixelColor(x, y), kUnplayed);
        }
    }

    // A level of 100 reaches both edges; the amplitude follows each level in between.
    wave.setLevels({100, 100, 50, 50});
    const QImage loud = paintedImage(wave);
    QCOMPARE(paintedRows(loud, 10), qMakePair(0, 39));
    // The last column belongs to a level of 50: half of the 40 rows, 20 in all, centred as 10 to
    // 29.
    QCOMPARE(paintedRows(loud, 99), qMakePair(10, 29));
}

void TestPaintedItems::waveSplitsAtTheProgress_data() {
    QTest::addColumn<double>("progress");
    QTest::addColumn<int>("split");

    QTest::newRow("not played") << 0.0 << 0;
    QTest::newRow("half played") << 0.5 << 50;
    // The split is the first unplayed column: 0.333 of 100 gives 33.3, so columns 0 to 32 are
    // played and 33 onwards are not.
    QTest::newRow("a third") << 0.333 << 33;
    QTest::newRow("all played") << 1.0 << 100;
}

void TestPaintedItems::waveSplitsAtTheProgress() {
    QFETCH(double, progress);
    QFETCH(int, split);

    AudioWave wave;
    wave.setSize(QSizeF(100, 40));
    wave.setLevels({0, 0, 0});
    wave.setBackgroundColor(kUnplayed);
    wave.setProgressColor(kPlayed);
    wave.setProgress(progress);
    const QImage image = paintedImage(wave);
    for (int x = 0; x < 100; ++x) {
        QCOMPARE(image.pixelColor(x, 20), x < split ? kPlayed : kUnplayed);
        // Rows 16 and 23 lie just outside the silent band, so neither colour may spread beyond the
        // outline.
        QVERIFY(isClear(image, x, 16));
        QVERIFY(isClear(image, x, 23));
    }
}

void TestPaintedItems::waveWithoutLevelsPaintsNothing() {
    AudioWave wave;
    wave.setSize(QSizeF(100, 40));
    wave.setBackgroundColor(kUnplayed);
    wave.setProgressColor(kPlayed);
    // Colours and progress are all set, which leaves the missing levels as the one reason for an
    // empty image.
    wave.setProgress(0.5);
    const QImage image = paintedImage(wave);
    QImage clear(image.size(), image.format());
    clear.fill(Qt::transparent);
    QCOMPARE(image, clear);
}

void TestPaintedItems::waveKeepsItsOutlineUntilTheLevelsAreSetAgain() {
    AudioWave wave;
    wave.setSize(QSizeF(100, 40));
    const QVariantList levels{0, 0};
    wave.setLevels(levels);
    wave.setBackgroundColor(kUnplayed);
    QCOMPARE(paintedRows(paintedImage(wave), 50), qMakePair(17, 22));

    // A resize keeps the outline made for the old height.
    wave.setHeight(80);
    QCOMPARE(paintedRows(paintedImage(wave), 50), qMakePair(17, 22));

    // The same list again still makes it anew.
    QSignalSpy changed(&wave, &AudioWave::levelsChanged);
    wave.setLevels(levels);
    QCOMPARE(changed.count(), 1);
    // The new middle is 40, so the band moves to rows 37 to 42. It is still six rows high: the
    // thickness of silence does not grow with the item.
    QCOMPARE(paintedRows(paintedImage(wave), 50), qMakePair(37, 42));
}

void TestPaintedItems::waveWritersAlwaysAnnounce() {
    AudioWave wave;
    // The wave's colours start as transparent black, which is a valid colour, unlike the donut's,
    // which starts invalid.
    QCOMPARE(wave.progressColor(), QColor(0, 0, 0, 0));
    QCOMPARE(wave.backgroundColor(), QColor(0, 0, 0, 0));
    QSignalSpy progress(&wave, &AudioWave::progressChanged);
    QSignalSpy played(&wave, &AudioWave::progressColorChanged);
    QSignalSpy unplayed(&wave, &AudioWave::backgroundColorChanged);
    // The second round sets the same values again and is announced too, hence the counts of 2.
    for (int i = 0; i < 2; ++i) {
        wave.setProgress(0.25);
        wave.setProgressColor(kPlayed);
        wave.setBackgroundColor(kUnplayed);
    }
    QCOMPARE(progress.count(), 2);
    QCOMPARE(played.count(), 2);
    QCOMPARE(unplayed.count(), 2);
}

void TestPaintedItems::donutDrawsItsShareOfTheRing_data() {
    QTest::addColumn<int>("promisingAngle");
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("shown");

    QTest::newRow("nothing") << 0 << 0.0 << 0.0;
    QTest::newRow("promised quarter") << 90 << 0.0 << 0.25;
    QTest::newRow("promised tenth") << 36 << 0.0 << 0.1;
    QTest::newRow("half") << 0 << 0.5 << 0.5;
    // The promised angle is filled from the start and progress shares out the rest: 90 of 360 is
    // 0.25, and half of the remaining 0.75 adds 0.375, giving 0.625.
    QTest::newRow("promised quarter, half way") << 90 << 0.5 << 0.625;
    QTest::newRow("promised quarter, done") << 90 << 1.0 << 1.0;
    QTest::newRow("done") << 0 << 1.0 << 1.0;
}

void TestPaintedItems::donutDrawsItsShareOfTheRing() {
    QFETCH(int, promisingAngle);
    QFETCH(double, progress);
    QFETCH(double, shown);

    DonutProgressBar donut;
    donut.setSize(QSizeF(100, 100));
    donut.setColor(kRing);
    donut.setPromisingAngle(promisingAngle);
    donut.setProgress(progress);
    const QImage image = paintedImage(donut);

    // The default line of 3 runs on a circle of radius 47 around the middle; angles count
    // clockwise from twelve o'clock. Near the arc's ends (0 and the end) the caps blur the
    // answer.
    const double end = shown * 360;
    for (int angle = 3; angle < 360; angle += 6) {
        const double radians = qDegreesToRadians(double(angle));
        // Sine and cosine are swapped from the usual form to start at the top and run clockwise;
        // 90 degrees would give (97, 50), the right-hand side.
        const int x = qRound(50 + 47 * qSin(radians));
        const int y = qRound(50 - 47 * qCos(radians));
        const QString where = QStringLiteral("at %1 degrees").arg(angle);
        // For a quarter, end is 90: angles up to 81 must be painted and from 99 to 351 clear,
        // while 87 and 93 are left unjudged. The limit of 355 spares the last angle, 357, where
        // the cap at the start reaches back. An alpha above 128 allows for smoothed edges.
        if (angle < end - 5) {
            QVERIFY2(qAlpha(image.pixel(x, y)) > 128, qPrintable(where));
        } else if (angle > end + 5 && angle < 355) {
            QVERIFY2(isClear(image, x, y), qPrintable(where));
        }
    }
    QVERIFY(isClear(image, 50, 50));
}

void TestPaintedItems::donutStaysInsideTheItem() {
    DonutProgressBar donut;
    donut.setSize(QSizeF(24, 24));
    donut.setColor(kRing);
    donut.setProgressLineWidth(2);
    donut.setProgress(1);
    const QImage image = paintedImage(donut);
    // The ring runs through (2, 2, 20, 20), its line from 1 to 3 pixels inside each edge.
    QCOMPARE(paintedRows(image, 12), qMakePair(1, 22));
    // paintedRows() gives only the outermost rows, so the hollow inside is checked here, between
    // the line's inner edges at rows 3 and 20.
    for (int y = 4; y < 20; ++y) {
        QVERIFY(isClear(image, 12, y));
    }
    QVERIFY(isClear(image, 0, 12));
    QVERIFY(!isClear(image, 1, 12));
    QVERIFY(!isClear(image, 22, 12));
    QVERIFY(isClear(image, 23, 12));
}

void TestPaintedItems::donutWritersAnnounceChangesOnly() {
    DonutProgressBar donut;
    QVERIFY(!donut.color().isValid());
    QCOMPARE(donut.progressLineWidth(), 3);
    QSignalSpy color(&donut, &DonutProgressBar::colorChanged);
    QSignalSpy progress(&donut, &DonutProgressBar::progressChanged);
    QSignalSpy lineWidth(&donut, &DonutProgressBar::progressLineWidthChanged);
    QSignalSpy angle(&donut, &DonutProgressBar::promisingAngleChanged);
    // The second round repeats the values, and one signal each shows that an unchanged value is
    // dropped.
    for (int i = 0; i < 2; ++i) {
        donut.setColor(kRing);
        donut.setProgress(0.5);
        donut.setProgressLineWidth(2);
        donut.setPromisingAngle(30);
    }
    QCOMPARE(color.count(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(lineWidth.count(), 1);
    QCOMPARE(angle.count(), 1);
    QCOMPARE(donut.promisingAngle(), 30);

    // NaN is not equal to itself, so each of the two calls counts as a change: 1 signal from
    // before plus 2 makes 3.
    donut.setProgress(qQNaN());
    donut.setProgress(qQNaN());
    QCOMPARE(progress.count(), 3);
}

void TestPaintedItems::itemsTakeTheirPropertiesFromQml() {
    qmlRegisterType<AudioWave>("com.desktop.project", 1, 0, "AudioWave");
    qmlRegisterType<DonutProgressBar>("com.desktop.project", 1, 0, "DonutProgressBar");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import com.desktop.project 1.0
        Item {
            property alias wave: wave
            property alias donut: donut
            AudioWave {
                id: wave
                width: 100; height: 40
                levels: [0, 50, 100]
                progress: 0.5
                progressColor: "#c80000"
                backgroundColor: "#0000c8"
            }
            DonutProgressBar { id: donut; width: 24; height: 24; progressLineWidth: 2; color: "green" }
        }
    )",
                      QUrl());
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));

    // The wave and the donut belong to the root object, so these pointers are valid only while
    // root lives and must not be deleted.
    auto* wave = root->property("wave").value<AudioWave*>();
    QCOMPARE(wave->levels().size(), 3);
    QCOMPARE(wave->levels().at(2).toInt(), 100);
    const QImage image = paintedImage(*wave);
    // Columns 10 and 90 lie on either side of the split at 50, and row 20 is the middle of the
    // wave, painted whatever the level.
    QCOMPARE(image.pixelColor(10, 20), kPlayed);
    QCOMPARE(image.pixelColor(90, 20), kUnplayed);

    auto* donut = root->property("donut").value<DonutProgressBar*>();
    QCOMPARE(donut->progressLineWidth(), 2);
    QCOMPARE(donut->color(), QColor(QStringLiteral("green")));
}

// A wave that counts what it draws.
class CountedWave : public AudioWave {
public:
    // Counts and then hands over to the real painting, so the wave looks the same as an ordinary
    // one.
    void paint(QPainter* painter) override {
        ++paints;
        AudioWave::paint(painter);
    }
    int paints = 0;
};

// The theme's colours change while a chat's voice messages are on screen; before, their waves
// kept the old theme's colours until something else made them draw again.
void TestPaintedItems::waveTakesNewColoursOnScreen() {
    QQuickWindow window;
    window.resize(100, 40);
    CountedWave wave;
    // This puts the wave in the window's scene without giving up ownership. Being declared after
    // the window, the wave is destroyed first.
    wave.setParentItem(window.contentItem());
    wave.setSize(QSizeF(100, 40));
    wave.setLevels({100, 100});
    wave.setProgress(0.5);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The first paint has to be over before the count is noted; otherwise it could pass for the
    // answer to a new colour. Painting comes with a later frame, so the checks wait instead of
    // reading at once.
    QTRY_VERIFY(wave.paints > 0);
    int painted = wave.paints;
    wave.setProgressColor(kPlayed);
    QTRY_VERIFY(wave.paints > painted);
    painted = wave.paints;
    wave.setBackgroundColor(kUnplayed);
    QTRY_VERIFY(wave.paints > painted);
}

QTEST_MAIN(TestPaintedItems)
#include "tst_painteditems.moc"
