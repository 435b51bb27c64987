#include "plaintextlabels.h"

#include <QChildEvent>
#include <QQuickItem>

namespace {

// Text::PlainText.
constexpr int kPlainText = 0;

}  // namespace

PlainTextLabels::PlainTextLabels(QObject* parent) : QObject(parent) {}

void PlainTextLabels::componentComplete() {
    item_ = qobject_cast<QQuickItem*>(parent());
    if (!item_) {
        return;
    }
    item_->installEventFilter(this);
    for (QObject* child : item_->children()) {
        makePlain(child);
    }
}

bool PlainTextLabels::eventFilter(QObject* watched, QEvent* event) {
    if (watched == item_ && event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent*>(event)->child());
    }
    return QObject::eventFilter(watched, event);
}

void PlainTextLabels::watch(QObject* child) {
    // The child is still being constructed: only its QObject part can be reached. The icon label
    // names its label right after making it, before the text.
    connect(
        child, &QObject::objectNameChanged, this, [child] { makePlain(child); },
        Qt::DirectConnection);
    makePlain(child);
}

void PlainTextLabels::makePlain(QObject* child) {
    const int index = child->metaObject()->indexOfProperty("textFormat");
    if (index >= 0 && child->property("textFormat").toInt() != kPlainText) {
        child->setProperty("textFormat", kPlainText);
    }
}
