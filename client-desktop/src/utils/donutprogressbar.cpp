#include "utils/donutprogressbar.h"

#include <QPainter>

DonutProgressBar::DonutProgressBar(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void DonutProgressBar::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
}

void DonutProgressBar::setProgress(double progress) {
    // A NaN compares unequal, so it counts as a change.
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    update();
    emit progressChanged();
}

void DonutProgressBar::setProgressLineWidth(int width) {
    if (width == progressLineWidth_) {
        return;
    }
    progressLineWidth_ = width;
    update();
    emit progressLineWidthChanged();
}

void DonutProgressBar::setPromisingAngle(int degrees) {
    if (degrees == promisingAngle_) {
        return;
    }
    update();
    promisingAngle_ = degrees;
    emit promisingAngleChanged();
}

void DonutProgressBar::paint(QPainter* painter) {
    const double promised = promisingAngle_ / 360.0;
    const int w = progressLineWidth_;
    painter->setPen(QPen(QBrush(color_), w));
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Inset by the line width so that the ring stays inside the item.
    const QRectF rect(w, w, width() - 2 * w, height() - 2 * w);
    const double shown = promised == 0 ? progress_ : promised + (1 - promised) * progress_;
    // Angles in sixteenths of a degree; a negative span runs clockwise.
    painter->drawArc(rect, 90 * 16, int(shown * -360 * 16));
}
