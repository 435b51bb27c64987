#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include "utils/trayiconpainter.h"

namespace {

QPixmap transparentIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The badge as the tray expects it, drawn with its own painter.
QImage referenceBadge(int size, const QRectF& badge, int pointSize, const QString& text) {
    QPixmap pixmap = transparentIcon(size);
    QPainter painter(&pixmap);
    painter.setPen(QColor(QStringLiteral("white")));
    painter.setBrush(QColor(255, 60, 60));
    QFont font(QStringLiteral("Lato"));
    font.setWeight(75);
    font.setPointSize(pointSize);
    painter.setFont(font);
    painter.drawEllipse(badge);
    painter.drawText(badge, Qt::AlignHCenter | Qt::AlignVCenter, text);
    painter.end();
    return pixmap.toImage();
}

QImage painted(int size, int count, const std::function<void(TrayIconPainter&)>& setup = {}) {
    QPixmap pixmap = transparentIcon(size);
    {
        TrayIconPainter painter(&pixmap);
        if (setup) {
            setup(painter);
        }
        painter.setNotificationCount(count);
    }
    return pixmap.toImage();
}

const QRectF kBadgeOf64(21, 25, 42, 38);
const int kPointSizeOf64 = 21;

}  // namespace

class TestTrayIconPainter : public QObject {
    Q_OBJECT
private slots:
    void badgeInTheBottomRightCorner();
    void countsAndTheirTexts_data();
    void countsAndTheirTexts();
    void nothingToDraw();
    void ratiosAreClamped_data();
    void ratiosAreClamped();
};

void TestTrayIconPainter::badgeInTheBottomRightCorner() {
    const QImage image = painted(64, 7);
    QCOMPARE(image.pixel(25, 44), qRgb(255, 60, 60));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(20, 44)), 0);
    QCOMPARE(qAlpha(image.pixel(42, 20)), 0);
    QCOMPARE(image, referenceBadge(64, kBadgeOf64, kPointSizeOf64, QStringLiteral("7")));

    // The worked size of the tray: a 100-pixel icon.
    QCOMPARE(painted(100, 7), referenceBadge(100, QRectF(33, 39, 66, 60), 33, QStringLiteral("7")));
}

void TestTrayIconPainter::countsAndTheirTexts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    const QString infinity(QChar(0x221E));
    QTest::newRow("1") << 1 << QStringLiteral("1");
    QTest::newRow("42") << 42 << QStringLiteral("42");
    QTest::newRow("99") << 99 << QStringLiteral("99");
    QTest::newRow("100") << 100 << infinity;
    QTest::newRow("250") << 250 << infinity;
    QTest::newRow("5000") << 5000 << infinity;
    QTest::newRow("-7") << -7 << QStringLiteral("7");
    QTest::newRow("-250 is never infinite") << -250 << QStringLiteral("250");
}

void TestTrayIconPainter::countsAndTheirTexts() {
    QFETCH(int, count);
    QFETCH(QString, text);
    const QImage image = painted(64, count);
    QCOMPARE(image, referenceBadge(64, kBadgeOf64, kPointSizeOf64, text));
    // The text differs from any other count's: "7" is not "1".
    if (text != QStringLiteral("1")) {
        QVERIFY(image != referenceBadge(64, kBadgeOf64, kPointSizeOf64, QStringLiteral("1")));
    }
}

void TestTrayIconPainter::nothingToDraw() {
    QCOMPARE(painted(64, 0), transparentIcon(64).toImage());

    QPixmap null;
    {
        TrayIconPainter painter(&null);
        painter.setTextSizeRatio(0.5);
        painter.setNotificationCount(7);
    }
    QVERIFY(null.isNull());

    TrayIconPainter withoutPixmap(nullptr);
    withoutPixmap.setNotificationCount(7);
}

void TestTrayIconPainter::ratiosAreClamped_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<QRectF>("badge");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("text 1.5 is 1") << "text" << 1.5f << kBadgeOf64 << 64;
    QTest::newRow("text 0.5") << "text" << 0.5f << kBadgeOf64 << 32;
    QTest::newRow("width -0.2 is 0") << "width" << -0.2f << QRectF(63, 25, 0, 38) << kPointSizeOf64;
    QTest::newRow("width 3 is 1") << "width" << 3.0f << QRectF(-1, 25, 64, 38) << kPointSizeOf64;
    QTest::newRow("height 2 is 1") << "height" << 2.0f << QRectF(21, -1, 42, 64) << kPointSizeOf64;
    QTest::newRow("height 0.25") << "height" << 0.25f << QRectF(21, 47, 42, 16) << kPointSizeOf64;
}

void TestTrayIconPainter::ratiosAreClamped() {
    QFETCH(QString, setter);
    QFETCH(float, ratio);
    QFETCH(QRectF, badge);
    QFETCH(int, pointSize);

    const QImage image = painted(64, 7, [&](TrayIconPainter& painter) {
        if (setter == QLatin1String("text")) {
            painter.setTextSizeRatio(ratio);
        } else if (setter == QLatin1String("width")) {
            painter.setCounterWidthRatio(ratio);
        } else {
            painter.setCounterHeightRatio(ratio);
        }
    });
    QCOMPARE(image, referenceBadge(64, badge, pointSize, QStringLiteral("7")));
}

QTEST_MAIN(TestTrayIconPainter)
#include "tst_trayiconpainter.moc"
