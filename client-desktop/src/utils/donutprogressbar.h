/*
 * Declares a Qt Quick item that draws itself through QPainter. Its look is held in four private
 * fields, which QML reads and writes through properties with change signals, and paint() is where
 * the scene graph asks for the picture.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// A ring-shaped progress arc running clockwise from twelve o'clock; a promising angle shows at
// least that many degrees before any progress.
class DonutProgressBar : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(int progressLineWidth READ progressLineWidth WRITE setProgressLineWidth NOTIFY
                   progressLineWidthChanged)
    Q_PROPERTY(
        int promisingAngle READ promisingAngle WRITE setPromisingAngle NOTIFY promisingAngleChanged)
public:
    explicit DonutProgressBar(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double progress() const { return progress_; }
    void setProgress(double progress);
    int progressLineWidth() const { return progressLineWidth_; }
    void setProgressLineWidth(int width);
    int promisingAngle() const { return promisingAngle_; }
    void setPromisingAngle(int degrees);

    // With a threaded render loop this runs on the render thread while the GUI thread is blocked.
    void paint(QPainter* painter) override;

signals:
    void colorChanged();
    void progressChanged();
    void progressLineWidthChanged();
    void promisingAngleChanged();

private:
    // Default-constructed, so it is an invalid colour until one is assigned.
    QColor color_;
    double progress_ = 0;
    int progressLineWidth_ = 3;
    // In degrees; 0 asks for no minimum arc.
    int promisingAngle_ = 0;
};
