#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The colour themes: the design file with every theme's colours and the font sizes, the active
// theme and its translated display name. A change of theme is announced in two steps:
// preloadTheme first, so that the icon servers renew their colours before the screens react to
// themeChanged. Lives on the GUI thread; the document never changes after construction, and the
// active theme may be read from any thread.
class Design : public QObject {
    Q_OBJECT
    Q_PROPERTY(QJsonDocument design READ design CONSTANT)
    Q_PROPERTY(QJsonValue color READ color CONSTANT)
    Q_PROPERTY(QJsonValue fontSize READ fontSize CONSTANT)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(QString themeName READ themeName NOTIFY themeNameChanged)
    Q_PROPERTY(QStringList availableThemes READ availableThemes CONSTANT)
public:
    explicit Design(QObject* parent = nullptr);

    // "light", "dark", in that order.
    static QStringList availableThemes();
    // The first of the available themes.
    static QString defaultTheme();

    QJsonDocument design() const { return design_; }
    QJsonValue color() const;
    QJsonValue fontSize() const;
    QString theme() const;
    QString themeName() const { return themeName_; }
    // The colour object of a theme in the design file; empty for an unknown theme.
    QJsonObject themeColors(const QString& theme) const;

    // Accepts any name; the colours of a theme the file lacks are then undefined.
    void setTheme(const QString& theme);
    Q_INVOKABLE QString themeDisplayNameByName(const QString& theme) const;

    void updateThemeName();
    void setThemeName(const QString& name);
    // Reads the design file; the constructor does.
    void load();

signals:
    void preloadTheme(const QString& theme);
    void themeChanged(const QString& theme);
    void themeNameChanged(const QString& name);

public slots:
    void onThemeChanged();

private:
    QJsonDocument design_;
    // Guards theme_ for readers on other threads; written on the GUI thread only.
    mutable QMutex themeMutex_;
    QString theme_;
    QString themeName_;
};
