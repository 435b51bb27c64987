/*
 * Reads and writes preferences through a cache, known_, laid over QSettings. Getters go through
 * known(), which reads a key at its first use and supplies the default. Most setters go through
 * store(), which compares with the getter's value, writes with keep() and then emits the change
 * signal. Values written with setValue() directly would bypass the cache, and getters could go on
 * giving the old ones. keepInProfile() chooses the file and has to run before the settings object
 * is made.
 */
#include "applicationsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A missing key is cached too, as an invalid QVariant, so a value that turns up in the file later
// stays unseen until keep() or reset() changes the entry.
QVariant ApplicationSettings::known(const QString& key) const {
    auto it = known_.constFind(key);
    if (it == known_.constEnd()) it = known_.insert(key, value(key));
    return *it;
}

// The fallback is not put into the cache, so known(key) can still tell a missing key from one
// stored with the default value. setFontSize() depends on that.
QVariant ApplicationSettings::known(const QString& key, const QVariant& fallback) const {
    const QVariant stored = known(key);
    return stored.isValid() ? stored : fallback;
}

// File and cache change together; without the insert, a getter that has already read the key would
// go on returning the old value.
void ApplicationSettings::keep(const QString& key, const QVariant& value) {
    setValue(key, value);
    known_.insert(key, value);
}

// With stayInTray missing, the getter gives true: storing true writes nothing, storing false
// writes and announces it. The value is kept before the signal goes out, so a listener that calls
// the getter sees the new one. The signal must take the value as its argument, which is why
// fontSizeChanged() does not pass through here.
template <typename T, typename Signal>
void ApplicationSettings::store(const QString& key, const T& value, const T& current,
                                Signal signal) {
    if (value == current) {
        return;
    }
    keep(key, value);
    emit(this->*signal)(value);
}

// A stored name that is not among the available themes counts as the default, but the file keeps
// it, so it applies again once that theme is available.
QString ApplicationSettings::theme() const {
    const QString theme = known(kTheme, Design::defaultTheme()).toString();
    return Design::availableThemes().contains(theme) ? theme : Design::defaultTheme();
}

bool ApplicationSettings::stayInTray() const {
    return known(kStayInTray, true).toBool();
}

bool ApplicationSettings::showNotificationInTray() const {
    return known(kShowNotificationInTray, true).toBool();
}

ApplicationSettings::NotificationPlacement ApplicationSettings::notificationPlacement() const {
    // The fallback of -1 marks a missing key, and a negative stored value is treated alike. Text
    // that is not a number reads as 0, which is TopLeft.
    const int placement = known(kNotificationPlacement, -1).toInt();
    return placement < 0 ? BottomRight : static_cast<NotificationPlacement>(placement);
}

bool ApplicationSettings::playNotificationSound() const {
    return known(kPlayNotificationSound, true).toBool();
}

bool ApplicationSettings::showNotifications() const {
    return known(kShowNotifications, true).toBool();
}

bool ApplicationSettings::showAuthorInNotification() const {
    return known(kShowAuthorInNotification, true).toBool();
}

bool ApplicationSettings::showPreviewInNotification() const {
    return known(kShowPreviewInNotification, true).toBool();
}

int ApplicationSettings::notificationCount() const {
    // At least one popup: the popups make room by dropping the oldest shown.
    return qMax(1, known(kNotificationCount, kDefaultNotificationCount).toInt());
}

int ApplicationSettings::fontSize() const {
    return known(kFontSize, kDefaultFontSize).toInt();
}

bool ApplicationSettings::autoDownloadImages() const {
    return known(kAutoDownloadImages, true).toBool();
}

bool ApplicationSettings::autoDownloadFiles() const {
    return known(kAutoDownloadFiles, true).toBool();
}

int ApplicationSettings::autoDownloadFilesMb() const {
    return known(kAutoDownloadFilesMb, kDefaultAutoDownloadFilesMb).toInt();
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
    // Stored as a plain int, the form that notificationPlacement() reads back with toInt().
    keep(kNotificationPlacement, static_cast<int>(placement));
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
    // The raw count is stored and the minimum applied on reading: given 0 while 3 is in force, 0
    // is written and 1 is announced.
    keep(kNotificationCount, count);
    // Announces the count in force, which is what a listener acts on.
    emit notificationCountChanged(notificationCount());
}

void ApplicationSettings::setFontSize(int fontSize) {
    bool stored = false;
    // toInt() clears the flag for a missing or non-numeric value, so in both cases the size is
    // written and announced, even if it equals what fontSize() already gives.
    const int current = known(kFontSize).toInt(&stored);
    if (stored && current == fontSize) {
        return;
    }
    keep(kFontSize, fontSize);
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

// The default of 3 gives 3 * 1048576 = 3145728 bytes.
qint64 ApplicationSettings::autoDownloadFileMaxSize() const {
    // In 64 bits: a limit of 2048 MiB or more does not fit an int.
    return static_cast<qint64>(autoDownloadFilesMb()) * (1 << 20);
}

// These sizes pair with the cases of getFontSizeName(): a size added here without a case there is
// shown as "Invalid". fontSize() itself does not restrict a stored value to this list.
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
    // Has to happen before theme() is called below, which would otherwise announce the cached
    // theme from before the reset.
    known_.clear();
    sync();
    emit themeChanged(theme());
}

void ApplicationSettings::keepInProfile(const QString& profileFolder, bool existing) {
    // The shared file's name must be taken before setPath(), and the profile's own after it: the
    // path applies only to QSettings objects made later, and these two temporaries depend on that.
    const QString shared = QSettings().fileName();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profileFolder);
    const QString own = QSettings().fileName();
    // Copies only for an existing profile that has no file of its own yet. On later starts the
    // profile's file is there, so its changed preferences are not overwritten by the shared ones.
    if (!existing || QFileInfo::exists(own) || !QFileInfo::exists(shared)) {
        return;
    }
    // QSettings keeps the file in a subfolder that may not exist yet, and QFile::copy() does not
    // create folders. A failure is only logged, and the new path stays in force.
    if (!QDir().mkpath(QFileInfo(own).path()) || !QFile::copy(shared, own)) {
        qCWarning(lcApplicationSettings) << "keepInProfile: the preferences not copied to" << own;
    }
}
