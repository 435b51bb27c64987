#pragma once

#include <QObject>
#include <QQmlParserStatus>

class QQuickItem;

// Makes the text items its parent item creates plain text before they are given their text, and
// keeps their ampersands. Qt's icon label makes its label, names it, hands it the text and lays it
// out in one go; the label reads markup by default and takes an ampersand for the mark of a
// shortcut. From QML the new label cannot be reached until it is laid out.
class PlainTextLabels : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit PlainTextLabels(QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void keepAmpersands();

private:
    void attach();
    void watch(QObject* child);
    void makePlain(QObject* child);

    // Not owned: the parent.
    QQuickItem* item_ = nullptr;
};
