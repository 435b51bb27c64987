#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QRectF>
#include <QSizeF>

// Measures a text in a font for the message bubbles: the widest and the last line, bounding
// rectangles, the elided form, and a cut into a few lines of words for link previews.
class TextMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(double advanceWidth READ advanceWidth NOTIFY metricsChanged FINAL)
    Q_PROPERTY(double lastLineAdvanceWidth READ lastLineAdvanceWidth NOTIFY metricsChanged FINAL)
    Q_PROPERTY(QRectF boundingRect READ boundingRect NOTIFY metricsChanged FINAL)
    Q_PROPERTY(double width READ width NOTIFY metricsChanged FINAL)
    Q_PROPERTY(double height READ height NOTIFY metricsChanged FINAL)
    Q_PROPERTY(QRectF tightBoundingRect READ tightBoundingRect NOTIFY metricsChanged FINAL)
    Q_PROPERTY(QString elidedText READ elidedText NOTIFY metricsChanged FINAL)
    Q_PROPERTY(Qt::TextElideMode elide READ elide WRITE setElide NOTIFY elideChanged FINAL)
    Q_PROPERTY(double elideWidth READ elideWidth WRITE setElideWidth NOTIFY elideWidthChanged FINAL)
    Q_PROPERTY(QSizeF size READ size NOTIFY metricsChanged FINAL)
public:
    explicit TextMetrics(QObject* parent = nullptr);

    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QString text() const { return text_; }
    void setText(const QString& text);
    Qt::TextElideMode elide() const { return elide_; }
    void setElide(Qt::TextElideMode elide);
    double elideWidth() const { return elideWidth_; }
    void setElideWidth(double width);

    double advanceWidth() const;
    double lastLineAdvanceWidth() const;
    QRectF boundingRect() const;
    double width() const;
    double height() const;
    QRectF tightBoundingRect() const;
    QString elidedText() const;
    QSizeF size() const;

    // Lays the words of the input out over at most maxLines lines of maxWidth and returns the
    // lines joined by line breaks; the last line is narrower by lastLineExtraCut and ends with
    // the ending when words are left over.
    Q_INVOKABLE QString getWords(double maxWidth, const QString& input, int maxLines = 0,
                                 double lastLineExtraCut = 0) const;

    // A subclass may measure and end lines its own way: getWords measures with the first and
    // ends with the second, lastLineAdvanceWidth adjusts its result with the third.
    virtual double getStringWidth(const QString& text) const;
    virtual QString getEnding() const;
    virtual void fixupWidth(double* width) const;

signals:
    void fontChanged();
    void textChanged();
    void elideChanged();
    void elideWidthChanged();
    void metricsChanged();

private:
    QString text_;
    QFont font_;
    QFontMetricsF metrics_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    double elideWidth_ = 0;
};
