/*
 * Filters the timer events of a text edit's control and stops the timer that drives its cursor
 * blink. Setting a target moves the filter from the old edit's control to the new one's.
 */
#include "ui/cursorblinkfilter.h"

#include <QEvent>
#include <QQuickItem>
#include <QTimerEvent>
#include <private/qquicktextcontrol_p.h>
#include <private/qquicktextcontrol_p_p.h>
#include <private/qquicktextedit_p.h>
#include <private/qquicktextedit_p_p.h>

CursorBlinkFilter::CursorBlinkFilter(QObject* parent) : QObject(parent) {}

QQuickItem* CursorBlinkFilter::target() const { return target_; }

void CursorBlinkFilter::setTarget(QQuickItem* item) {
    if (item == target_) return;
    // Without this the previous edit, if it still lives, would go on losing its blink.
    if (control_) control_->removeEventFilter(this);
    control_.clear();
    target_ = item;
    if (auto* edit = qobject_cast<QQuickTextEdit*>(item)) {
        control_ = QQuickTextEditPrivate::get(edit)->control;
        if (control_) control_->installEventFilter(this);
    }
    emit targetChanged();
}

bool CursorBlinkFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_ && event->type() == QEvent::Timer) {
        // The edit starts its blink again at each focus change and key press; its first phase
        // stops it. Its other timers pass.
        auto* d = static_cast<QQuickTextControlPrivate*>(QObjectPrivate::get(control_.data()));
        if (static_cast<QTimerEvent*>(event)->timerId() == d->cursorBlinkTimer.timerId()) {
            d->cursorBlinkTimer.stop();
            // True ends the event here: the control does not handle the phase and marks nothing
            // for repainting.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
