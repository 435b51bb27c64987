#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

// Keeps a Qt Quick Controls text area from growing past maxLength by swallowing the key presses
// that would add characters once the limit is reached; deleting, moving, selecting, copying and
// cutting still work.
class TextAreaLimiter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength NOTIFY maxLengthChanged)
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
public:
    // A parent that is an item becomes the target.
    explicit TextAreaLimiter(QObject* parent = nullptr);

    int maxLength() const { return maxLength_; }
    QQuickItem* target() const;

public slots:
    void setMaxLength(int n);
    // Only a text area is taken; a null target detaches from the current one.
    void setTarget(QQuickItem* newTarget);

signals:
    void maxLengthChanged(int n);
    void targetChanged();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    int maxLength_ = 0;
    // Not owned: the text area may go first.
    QPointer<QQuickItem> target_;
};
