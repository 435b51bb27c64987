#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

// Gives a QML item a mouse cursor shape.
class CursorShapeSetter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(
        Qt::CursorShape cursorShape READ cursorShape WRITE setCursorShape NOTIFY cursorShapeChanged)
public:
    // A parent that is an item becomes the target.
    explicit CursorShapeSetter(QObject* parent = nullptr);

    QQuickItem* target() const;
    Qt::CursorShape cursorShape() const { return cursorShape_; }

public slots:
    void setTarget(QQuickItem* newTarget);
    void setCursorShape(Qt::CursorShape shape);

signals:
    void targetChanged();
    void cursorShapeChanged();

private:
    // Not owned.
    QPointer<QQuickItem> target_;
    Qt::CursorShape cursorShape_ = Qt::ArrowCursor;
};
