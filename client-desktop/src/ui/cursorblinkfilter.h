#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

// Keeps a QML text edit's own cursor still while a cursor delegate blinks in its place: the
// hidden cursor's blink timer would still mark the edit for repainting at each of its phases,
// and each is a frame of the whole window. The delegate's blinking is left as it is. GUI thread
// only.
class CursorBlinkFilter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
public:
    explicit CursorBlinkFilter(QObject* parent = nullptr);

    QQuickItem* target() const;
    // A TextEdit or a control made from one; other items are kept but left alone.
    void setTarget(QQuickItem* item);

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickItem> target_;
    QPointer<QObject> control_;
};
