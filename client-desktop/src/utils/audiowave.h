#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantList>

// The waveform of a voice message from its levels (percentages of half the height), the played
// part in the progress colour and the rest in the background colour.
class AudioWave : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QVariantList levels READ levels WRITE setLevels NOTIFY levelsChanged)
    Q_PROPERTY(
        QColor progressColor READ progressColor WRITE setProgressColor NOTIFY progressColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY
                   backgroundColorChanged)
public:
    explicit AudioWave(QQuickItem* parent = nullptr);

    double progress() const { return progress_; }
    // A fraction from 0 to 1 of the played length.
    void setProgress(double progress);
    QVariantList levels() const { return levels_; }
    void setLevels(const QVariantList& levels);
    QColor progressColor() const { return progressColor_; }
    void setProgressColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void progressChanged();
    void levelsChanged();
    void progressColorChanged();
    void backgroundColorChanged();

private:
    void composePath();

    double progress_ = 0;
    // The outline of the band, made at the first paint after the levels change.
    QPainterPath path_;
    QVariantList levels_;
    QColor progressColor_ = QColor(0, 0, 0, 0);
    QColor backgroundColor_ = QColor(0, 0, 0, 0);
};
