#include "utils/cursorshapesetter.h"

#include <QCursor>
#include <QQuickItem>

CursorShapeSetter::CursorShapeSetter(QObject* parent) : QObject(parent) {
    if (auto* item = qobject_cast<QQuickItem*>(parent)) {
        setTarget(item);
    }
}

QQuickItem* CursorShapeSetter::target() const {
    return target_.data();
}

void CursorShapeSetter::setTarget(QQuickItem* newTarget) {
    if (newTarget == target_) {
        return;
    }
    if (target_) {
        target_->unsetCursor();
    }
    target_ = newTarget;
    if (target_) {
        // The cursor shows only over an item that takes hover events.
        target_->setAcceptHoverEvents(true);
        target_->setCursor(QCursor(cursorShape_));
    }
    emit targetChanged();
}

void CursorShapeSetter::setCursorShape(Qt::CursorShape shape) {
    if (shape == cursorShape_) {
        return;
    }
    cursorShape_ = shape;
    if (target_) {
        target_->setCursor(QCursor(cursorShape_));
    }
    emit cursorShapeChanged();
}
