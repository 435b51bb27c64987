#include "applicationsettings.h"

#include <QLoggingCategory>

#include "design.h"

Q_LOGGING_CATEGORY(lcApplicationSettings, "app.applicationSettings")

namespace {

const QString kTheme = QStringLiteral("theme");
const QString kStayInTray = QStringLiteral("stayInTray");
const QString kShowNotificationInTray = QStringLiteral("showNotificationInTray");
const QString kNotificationPlacement = QStringLiteral("notificationPlacement");
const QString kPlayNotificationSound = QStringLiteral("playNotificationSound");
const QString kShowNotifications = QStringLiteral("showNotifications");
const QString kShowAuthorInNotification = QStringLiteral("showAuthorInNotification");
const QString kShowPreviewInNotification = QStringLiteral("showPreviewInNotification");
const QString kNotificationCount = QStringLiteral("notificationCount");
const QString kFontSize = QStringLiteral("fontSize");
const QString kAutoDownloadImages = QStringLiteral("autoDownloadImages");
const QString kAutoDownloadFiles = QStringLiteral("autoDownloadFiles");
const QString kAutoDownloadFilesMb = QStringLiteral("autoDownloadFilesMb");

constexpr int kDefaultNotificationCount = 3;
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultAutoDownloadFilesMb = 3;

}  // namespace

ApplicationSettings::ApplicationSettings(QObject* parent) : QSettings(parent) {}

template <typename T, typename Signal>
void ApplicationSettings::store(const QString& key, const T& value, const T& current,
                                Signal signal) {
    if (value == current) {
        return;
    }
    setValue(key, value);
    emit(this->*signal)(value);
}

QString ApplicationSettings::theme() const {
    const QString theme = value(kTheme, Design::defaultTheme()).toString();
    return Design::availableThemes().contains(theme) ? theme : Design::defaultTheme();
}

bool ApplicationSettings::stayInTray() const {
    return value(kStayInTray, true).toBool();
}

bool ApplicationSettings::showNotificationInTray() const {
    return value(kShowNotificationInTray, true).toBool();
}

ApplicationSettings::NotificationPlacement ApplicationSettings::notificationPlacement() const {
    const int placement = value(kNotificationPlacement, -1).toInt();
    return placement < 0 ? BottomRight : static_cast<NotificationPlacement>(placement);
}

bool ApplicationSettings::playNotificationSound() const {
    return value(kPlayNotificationSound, true).toBool();
}

bool ApplicationSettings::showNotifications() const {
    return value(kShowNotifications, true).toBool();
}

bool ApplicationSettings::showAuthorInNotification() const {
    return value(kShowAuthorInNotification, true).toBool();
}

bool ApplicationSettings::showPreviewInNotification() const {
    return value(kShowPreviewInNotification, true).toBool();
}

int ApplicationSettings::notificationCount() const {
    // At least one popup: the popups make room by dropping the oldest shown.
    return qMax(1, value(kNotificationCount, kDefaultNotificationCount).toInt());
}

int ApplicationSettings::fontSize() const {
    return value(kFontSize, kDefaultFontSize).toInt();
}

bool ApplicationSettings::autoDownloadImages() const {
    return value(kAutoDownloadImages, true).toBool();
}

bool ApplicationSettings::autoDownloadFiles() const {
    return value(kAutoDownloadFiles, true).toBool();
}

int ApplicationSettings::autoDownloadFilesMb() const {
    return value(kAutoDownloadFilesMb, kDefaultAutoDownloadFilesMb).toInt();
}

void ApplicationSettings::setTheme(const QString& theme) {
    store(kTheme, theme, this->theme(), &ApplicationSettings::themeChanged);
}

void ApplicationSettings::setStayInTray(bool stayInTray) {
    store(kStayInTray, stayInTray, this->stayInTray(), &ApplicationSettings::stayInTrayChanged);
}

void ApplicationSettings::setShowNotificationInTray(bool showNotificationInTray) {
    store(kShowNotificationInTray, showNotificationInTray, this->showNotificationInTray(),
          &ApplicationSettings::showNotificationInTrayChanged);
}

void ApplicationSettings::setNotificationPlacement(NotificationPlacement placement) {
    if (placement == notificationPlacement()) {
        return;
    }
    setValue(kNotificationPlacement, static_cast<int>(placement));
    emit notificationPlacementChanged(placement);
}

void ApplicationSettings::setPlayNotificationSound(bool play) {
    store(kPlayNotificationSound, play, playNotificationSound(),
          &ApplicationSettings::playNotificationSoundChanged);
}

void ApplicationSettings::setShowNotifications(bool show) {
    store(kShowNotifications, show, showNotifications(),
          &ApplicationSettings::showNotificationsChanged);
}

void ApplicationSettings::setShowAuthorInNotification(bool show) {
    store(kShowAuthorInNotification, show, showAuthorInNotification(),
          &ApplicationSettings::showAuthorInNotificationChanged);
}

void ApplicationSettings::setShowPreviewInNotification(bool show) {
    store(kShowPreviewInNotification, show, showPreviewInNotification(),
          &ApplicationSettings::showPreviewInNotificationChanged);
}

void ApplicationSettings::setNotificationCount(int count) {
    if (count == notificationCount()) {
        return;
    }
    setValue(kNotificationCount, count);
    // Announces the count in force, which is what a listener acts on.
    emit notificationCountChanged(notificationCount());
}

void ApplicationSettings::setFontSize(int fontSize) {
    bool stored = false;
    const int current = value(kFontSize).toInt(&stored);
    if (stored && current == fontSize) {
        return;
    }
    setValue(kFontSize, fontSize);
    emit fontSizeChanged();
}

void ApplicationSettings::setAutoDownloadImages(bool enabled) {
    store(kAutoDownloadImages, enabled, autoDownloadImages(),
          &ApplicationSettings::autoDownloadImagesChanged);
}

void ApplicationSettings::setAutoDownloadFiles(bool enabled) {
    store(kAutoDownloadFiles, enabled, autoDownloadFiles(),
          &ApplicationSettings::autoDownloadFilesChanged);
}

void ApplicationSettings::setAutoDownloadFilesMb(int value) {
    store(kAutoDownloadFilesMb, value, autoDownloadFilesMb(),
          &ApplicationSettings::autoDownloadFilesMbChanged);
}

qint64 ApplicationSettings::autoDownloadFileMaxSize() const {
    // In 64 bits: a limit of 2048 MiB or more does not fit an int.
    return static_cast<qint64>(autoDownloadFilesMb()) * (1 << 20);
}

QVariantList ApplicationSettings::possibleFontSizes() const {
    return {14, 16, 20};
}

QString ApplicationSettings::getFontSizeName(int fontSize) const {
    switch (fontSize) {
        case 14:
            return tr("Small");
        case 16:
            return tr("Medium");
        case 20:
            return tr("Large");
        default:
            return tr("Invalid");
    }
}

void ApplicationSettings::reset() {
    qCDebug(lcApplicationSettings) << "ApplicationSettings::reset: clearing" << fileName();
    clear();
    sync();
    emit themeChanged(theme());
}
