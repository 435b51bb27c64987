/*
 * Stops typing in one text area once its text has reached maxLength. setTarget hangs this object
 * on the item as an event filter, so a key press comes to eventFilter before the item sees it:
 * true there ends the press, false passes it on. The text is read afresh from the item at each
 * press, so no edit has to be tracked here.
 */
#include "utils/textarealimiter.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQuickItem>

namespace {

Q_LOGGING_CATEGORY(lcTextAreaLimiter, "app.textarealimiter", QtWarningMsg)

// What the keyboard may still do at the limit, in the order it is tested.
const QKeySequence::StandardKey kAllowedAtLimit[] = {
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
    QKeySequence::SelectAll,
};

}  // namespace

TextAreaLimiter::TextAreaLimiter(QObject* parent) : QObject(parent) {
    if (auto* item = qobject_cast<QQuickItem*>(parent)) {
        setTarget(item);
    }
}

QQuickItem* TextAreaLimiter::target() const {
    return target_.data();
}

void TextAreaLimiter::setMaxLength(int n) {
    if (n == maxLength_) {
        return;
    }
    maxLength_ = n;
    emit maxLengthChanged(n);
}

void TextAreaLimiter::setTarget(QQuickItem* newTarget) {
    if (newTarget == target_) {
        return;
    }
    // Tested by class name, which needs no header of that class and still accepts types derived
    // from it.
    if (newTarget && !newTarget->qt_metacast("QQuickTextArea")) {
        qCWarning(lcTextAreaLimiter).noquote()
            << "TextAreaLimiter target should be a QQuickTextArea, but target class is:"
            << newTarget->metaObject()->className();
        return;
    }
    // The former item has to lose the filter first, or its keys would go on being judged by the
    // new target's text.
    if (target_) {
        target_->removeEventFilter(this);
    }
    target_ = newTarget;
    if (target_) {
        target_->installEventFilter(this);
    }
    emit targetChanged();
}

bool TextAreaLimiter::eventFilter(QObject* object, QEvent* event) {
    Q_UNUSED(object)
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const QString text = target_ ? target_->property("text").toString() : QString();
    // With a maxLength of 10, a text of 9 lets the key through and one of 10 goes on to the tests
    // below.
    if (text.size() < maxLength_) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    for (QKeySequence::StandardKey allowed : kAllowedAtLimit) {
        if (keyEvent->matches(allowed)) {
            return false;
        }
    }
    // Character keys lie below Escape; editing, moving and function keys lie above it.
    return keyEvent->key() < Qt::Key_Escape;
}
