#include "plaintextlabels.h"

#include <QChildEvent>
#include <QQuickItem>

namespace {

// Text::PlainText.
constexpr int kPlainText = 0;
// The text this helper last gave a label, kept on the label.
const char kGivenText[] = "plainTextLabelsGiven";

}  // namespace

PlainTextLabels::PlainTextLabels(QObject* parent) : QObject(parent) {}

void PlainTextLabels::classBegin() {
    attach();
}

void PlainTextLabels::componentComplete() {
    attach();
}

void PlainTextLabels::attach() {
    if (item_ || !qobject_cast<QQuickItem*>(parent())) {
        return;
    }
    // Reached while the parent is still being made, before it makes its label.
    item_ = qobject_cast<QQuickItem*>(parent());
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
        child, &QObject::objectNameChanged, this, [this, child] { makePlain(child); },
        Qt::DirectConnection);
    makePlain(child);
}

void PlainTextLabels::makePlain(QObject* child) {
    if (child->metaObject()->indexOfProperty("textFormat") < 0) {
        return;
    }
    if (child->property("textFormat").toInt() != kPlainText) {
        child->setProperty("textFormat", kPlainText);
    }
    if (child->metaObject()->indexOfProperty("mnemonicVisible") >= 0) {
        connect(child, SIGNAL(textChanged(QString)), this, SLOT(keepAmpersands()),
                Qt::UniqueConnection);
    }
}

void PlainTextLabels::keepAmpersands() {
    QObject* label = sender();
    const QString text = label->property("text").toString();
    if (!text.contains(QLatin1Char('&')) || text == label->property(kGivenText).toString()) {
        return;
    }
    // Doubled, each shows as itself.
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    label->setProperty(kGivenText, doubled);
    label->setProperty("text", doubled);
}
