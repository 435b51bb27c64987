#pragma once

#include <QObject>
#include <QString>

// A style sheet for HTML views: the CSS template of the resources with the theme's values and
// the application font (as a data URL) filled in. Composed at the first read of css after
// setupProperties. GUI thread only.
class CssUtils : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString css READ css NOTIFY cssChanged)
public:
    explicit CssUtils(QObject* parent = nullptr);

    // "" until setupProperties has run, and while the template cannot be read.
    Q_INVOKABLE QString css();
    // Reads the theme values from the style object's properties; only the first call counts.
    Q_INVOKABLE void setupProperties(QObject* properties);

signals:
    void cssChanged();

private:
    void compose();

    bool propertiesSet_ = false;
    QString css_;
    QString font_;
    QString pFontSize_;
    QString h1FontSize_;
    QString smallRadius_;
    QString largePadding_;
    QString viewMaxWidth_;
    QString fontExtension_;
    QString mainTextColor_;
    QString scrollbarColor_;
    QString selectionTextColor_;
    QString mainBackgroundColor_;
    QString viewVerticalPadding_;
    QString viewHorizontalPadding_;
    QString scrollbarHoveredColor_;
    QString selectionBackgroundColor_;
};
