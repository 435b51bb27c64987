/*
 * Reads the design JSON from the program's resources, keeps the active theme name and derives its
 * translated display name. setTheme stores the name, then emits preloadTheme and themeChanged; the
 * class's own slot on themeChanged refreshes the display name through updateThemeName. An equal
 * theme or display name ends the chain without a signal.
 */
#include "design.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcDesign, "app.design")

namespace {

const QString kDesignFile = QStringLiteral(":/qml/imports/com/desktop/target/design.json");

}  // namespace

Design::Design(QObject* parent) : QObject(parent), theme_(defaultTheme()) {
    load();
    // Connected here, before outside code can connect, so direct handlers of themeChanged find
    // themeName already updated. load() sets the first name itself.
    connect(this, &Design::themeChanged, this, &Design::onThemeChanged);
}

QStringList Design::availableThemes() {
    return {QStringLiteral("light"), QStringLiteral("dark")};
}

QString Design::defaultTheme() {
    return availableThemes().constFirst();
}

QJsonValue Design::color() const {
    return design_.object().value(QLatin1String("color"));
}

QJsonValue Design::fontSize() const {
    return design_.object().value(QLatin1String("size")).toObject().value(QLatin1String("font"));
}

QString Design::theme() const {
    const QMutexLocker lock(&themeMutex_);
    return theme_;
}

QJsonObject Design::themeColors(const QString& theme) const {
    return color().toObject().value(theme).toObject();
}

void Design::setTheme(const QString& theme) {
    {
        // The lock covers the comparison and the write, and ends before the signals: a handler
        // that calls theme() takes the same non-recursive mutex and would otherwise deadlock.
        const QMutexLocker lock(&themeMutex_);
        if (theme == theme_) {
            return;
        }
        theme_ = theme;
    }
    emit preloadTheme(theme);
    emit themeChanged(theme);
}

QString Design::themeDisplayNameByName(const QString& theme) const {
    // Translated once, at the first call: the translators are installed before the theme.
    static const QStringList displayNames = {tr("Light"), tr("Dark")};
    static const bool inSync = displayNames.size() == availableThemes().size();
    if (!inSync) {
        qCCritical(lcDesign) << "themeDisplayNameByName"
                             << "Display names are out of sync with available themes";
        return tr("Invalid");
    }
    const int index = availableThemes().indexOf(theme);
    if (index < 0) {
        qCCritical(lcDesign) << "themeDisplayNameByName"
                             << "Invalid theme name:" << theme;
        return tr("Invalid");
    }
    // The two lists are matched by position: "dark" is at index 1 and gives the second name.
    return displayNames.at(index);
}

void Design::onThemeChanged() {
    updateThemeName();
}

void Design::updateThemeName() {
    setThemeName(themeDisplayNameByName(theme()));
}

void Design::setThemeName(const QString& name) {
    if (name == themeName_) {
        return;
    }
    themeName_ = name;
    emit themeNameChanged(name);
}

void Design::load() {
    QFile file(kDesignFile);
    if (!file.open(QIODevice::ReadOnly)) {
        // The display name then stays empty until the first change of theme.
        qCCritical(lcDesign) << "Design not found!" << kDesignFile;
        return;
    }
    // A document that does not parse leaves the design empty.
    design_ = QJsonDocument::fromJson(file.readAll());
    updateThemeName();
}
