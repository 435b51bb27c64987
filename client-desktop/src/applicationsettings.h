#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The user's preferences of the desktop application, one typed property per key of the user's
// preferences file, so that QML binds to them and every change is announced. Getters give the
// default of a missing key; a setter writes and announces only a value that differs from what
// its getter gives. Each key is read from the file once: what another program writes to it must
// not replace, unannounced, what this one shows. GUI thread only.
class ApplicationSettings : public QSettings {
    Q_OBJECT
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool stayInTray READ stayInTray WRITE setStayInTray NOTIFY stayInTrayChanged)
    Q_PROPERTY(bool showNotificationInTray READ showNotificationInTray WRITE
                   setShowNotificationInTray NOTIFY showNotificationInTrayChanged)
    Q_PROPERTY(NotificationPlacement notificationPlacement READ notificationPlacement WRITE
                   setNotificationPlacement NOTIFY notificationPlacementChanged)
    Q_PROPERTY(bool playNotificationSound READ playNotificationSound WRITE setPlayNotificationSound
                   NOTIFY playNotificationSoundChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY
                   showNotificationsChanged)
    Q_PROPERTY(bool showAuthorInNotification READ showAuthorInNotification WRITE
                   setShowAuthorInNotification NOTIFY showAuthorInNotificationChanged)
    Q_PROPERTY(bool showPreviewInNotification READ showPreviewInNotification WRITE
                   setShowPreviewInNotification NOTIFY showPreviewInNotificationChanged)
    Q_PROPERTY(int notificationCount READ notificationCount WRITE setNotificationCount NOTIFY
                   notificationCountChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool autoDownloadImages READ autoDownloadImages WRITE setAutoDownloadImages NOTIFY
                   autoDownloadImagesChanged)
    Q_PROPERTY(bool autoDownloadFiles READ autoDownloadFiles WRITE setAutoDownloadFiles NOTIFY
                   autoDownloadFilesChanged)
    Q_PROPERTY(int autoDownloadFilesMb READ autoDownloadFilesMb WRITE setAutoDownloadFilesMb NOTIFY
                   autoDownloadFilesMbChanged)
public:
    // Screen corner of the notification popups. Typed, so that a stored value above 3 stays
    // what it is when read back.
    enum NotificationPlacement : int { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
    Q_ENUM(NotificationPlacement)

    explicit ApplicationSettings(QObject* parent = nullptr);

    QString theme() const;
    bool stayInTray() const;
    bool showNotificationInTray() const;
    NotificationPlacement notificationPlacement() const;
    bool playNotificationSound() const;
    bool showNotifications() const;
    bool showAuthorInNotification() const;
    bool showPreviewInNotification() const;
    int notificationCount() const;
    int fontSize() const;
    bool autoDownloadImages() const;
    bool autoDownloadFiles() const;
    int autoDownloadFilesMb() const;

    // Stored as given, without a check against the available themes.
    void setTheme(const QString& theme);
    void setStayInTray(bool stayInTray);
    void setShowNotificationInTray(bool showNotificationInTray);
    void setNotificationPlacement(NotificationPlacement placement);
    void setPlayNotificationSound(bool play);
    void setShowNotifications(bool show);
    void setShowAuthorInNotification(bool show);
    void setShowPreviewInNotification(bool show);
    void setNotificationCount(int count);
    // Compared with the stored value itself: a size equal to the default is still written when
    // the key is missing.
    void setFontSize(int fontSize);
    void setAutoDownloadImages(bool enabled);
    void setAutoDownloadFiles(bool enabled);
    void setAutoDownloadFilesMb(int value);

    // The largest file downloaded on sight, in bytes.
    qint64 autoDownloadFileMaxSize() const;
    Q_INVOKABLE QVariantList possibleFontSizes() const;
    Q_INVOKABLE QString getFontSizeName(int fontSize) const;

    // Empties the whole file, window geometry included; only themeChanged is announced.
    void reset();

    // A profile other than the default keeps its preferences, window geometry included, in a
    // file in its folder, where every QSettings made later in this process goes. A profile an
    // older build used (existing) starts from the user's file, which all profiles shared then.
    static void keepInProfile(const QString& profileFolder, bool existing);

signals:
    void themeChanged(const QString& theme);
    void stayInTrayChanged(bool stayInTray);
    void showNotificationInTrayChanged(bool showNotificationInTray);
    void notificationPlacementChanged(ApplicationSettings::NotificationPlacement placement);
    void playNotificationSoundChanged(bool play);
    void showNotificationsChanged(bool show);
    void showAuthorInNotificationChanged(bool show);
    void showPreviewInNotificationChanged(bool show);
    void notificationCountChanged(int count);
    void fontSizeChanged();
    void autoDownloadImagesChanged(bool enabled);
    void autoDownloadFilesChanged(bool enabled);
    void autoDownloadFilesMbChanged(int value);

private:
    template <typename T, typename Signal>
    void store(const QString& key, const T& value, const T& current, Signal signal);
    // The key's value as this program knows it; invalid when absent.
    QVariant known(const QString& key) const;
    QVariant known(const QString& key, const QVariant& fallback) const;
    void keep(const QString& key, const QVariant& value);

    mutable QHash<QString, QVariant> known_;
};
