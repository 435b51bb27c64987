#include "utils/audiowave.h"

#include <QPainter>
#include <algorithm>

AudioWave::AudioWave(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void AudioWave::setProgress(double progress) {
    progress_ = progress;
    update();
    emit progressChanged();
}

void AudioWave::setLevels(const QVariantList& levels) {
    levels_ = levels;
    path_ = QPainterPath();
    update();
    emit levelsChanged();
}

// A theme change sets the colours of waves already drawn: they are drawn again in them.
void AudioWave::setProgressColor(const QColor& color) {
    progressColor_ = color;
    update();
    emit progressColorChanged();
}

void AudioWave::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
    emit backgroundColorChanged();
}

void AudioWave::paint(QPainter* painter) {
    if (levels_.isEmpty()) {
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (path_.isEmpty()) {
        composePath();
    }
    painter->setClipPath(path_, Qt::ReplaceClip);
    const int w = int(width());
    const int h = int(height());
    painter->fillRect(QRect(0, 0, w, h), QBrush(backgroundColor_));
    painter->fillRect(QRect(0, 0, int(width() * progress_), h), QBrush(progressColor_));
}

void AudioWave::composePath() {
    const double w = width();
    const double mid = height() * 0.5;
    const double step = w / levels_.size();
    // Every bar keeps at least this much on each side of the middle.
    const auto amplitude = [mid](const QVariant& level) {
        return std::max(3.0, level.toInt() * mid / 100);
    };

    QPainterPath lower;
    path_ = QPainterPath(QPointF(0, mid));
    lower.moveTo(0, mid);
    for (int i = 0; i < levels_.size(); ++i) {
        const double a = amplitude(levels_.at(i));
        path_.lineTo(i * step, mid + a);
        lower.lineTo(i * step, mid - a);
    }
    const double a = amplitude(levels_.last());
    path_.lineTo(w, mid + a);
    lower.lineTo(w, mid - a);
    path_.connectPath(lower.toReversed());
}
