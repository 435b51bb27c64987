#include "utils/trayiconpainter.h"

#include <QPixmap>
#include <cmath>

namespace {

float clampRatio(float ratio) {
    return qBound(0.0f, ratio, 1.0f);
}

// The largest count written out; more shows as the infinity sign.
constexpr int kLargestShownCount = 99;

}  // namespace

TrayIconPainter::TrayIconPainter(QPixmap* pixmap) {
    if (!pixmap || pixmap->isNull()) {
        return;
    }
    painter_.begin(pixmap);
    width_ = pixmap->width();
    height_ = pixmap->height();
    painter_.setPen(QColor(QStringLiteral("white")));
    painter_.setBrush(QBrush(QColor(255, 60, 60), Qt::SolidPattern));
    QFont font(QStringLiteral("Lato"));
    font.setWeight(75);
    painter_.setFont(font);
    setFontPointSize();
}

void TrayIconPainter::setTextSizeRatio(float ratio) {
    textSizeRatio_ = clampRatio(ratio);
    setFontPointSize();
}

void TrayIconPainter::setCounterWidthRatio(float ratio) {
    counterWidthRatio_ = clampRatio(ratio);
}

void TrayIconPainter::setCounterHeightRatio(float ratio) {
    counterHeightRatio_ = clampRatio(ratio);
}

void TrayIconPainter::setFontPointSize() {
    const int pointSize = int(float(width_) * textSizeRatio_);
    // QFont refuses sizes below one point with a warning; the font is left as it is.
    if (pointSize < 1) {
        return;
    }
    QFont font = painter_.font();
    font.setPointSize(pointSize);
    painter_.setFont(font);
}

void TrayIconPainter::setNotificationCount(int count) {
    if (width_ == 0 || height_ == 0 || count == 0) {
        return;
    }
    const QString text = count > kLargestShownCount
                             ? QString(QChar(0x221E))
                             : QString::number(std::fabs(double(count)), 'g', 6);
    const int w = int(float(width_) * counterWidthRatio_);
    const int h = int(float(height_) * counterHeightRatio_);
    // One pixel clear of the right and bottom edges.
    const QRectF badge(width_ - w - 1, height_ - h - 1, w, h);
    painter_.drawEllipse(badge);
    painter_.drawText(badge, Qt::AlignHCenter | Qt::AlignVCenter, text);
}
