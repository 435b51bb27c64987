#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>

class QMediaPlayer;
class QQmlNetworkAccessManagerFactory;
class QQuickView;
class QWindow;

// Desktop popups about new messages: one frameless view with an engine of its own per popup,
// stacked from the corner the settings choose, at most "notificationCount" of them, with a short
// sound. GUI thread only.
class NotificationSystem : public QObject {
    Q_OBJECT
public:
    explicit NotificationSystem(QObject* parent = nullptr);
    ~NotificationSystem() override;

    // Not owned; given to every popup's engine.
    void setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory);
    // The view of "qrc:/qml/NotificationPopup.qml" with the properties set, placed; null when
    // the QML cannot be loaded.
    QQuickView* createNotificationView(const QVariantMap& initialProperties);
    void repositionNotificationViews();
    QPoint calculateViewPosition(const QQuickView* view) const;
    void playSound();

    // The open popups, oldest first.
    const QList<QQuickView*>& views() const { return views_; }
    QMediaPlayer* player() const { return player_; }

public slots:
    void setApplicationWindow(QWindow* wnd);
    void showNotification(qlonglong chatId, qlonglong messageId, int ttlMsec = 5000);
    void closeAllNotifications();
    void onClicked();

private:
    struct Request {
        qlonglong chatId;
        qlonglong messageId;
        int ttlMsec;
    };

    // Builds the views of the requests that the limit leaves on screen.
    void showRequested();
    void forget(QQuickView* view);
    // Closes every popup and deletes its view, at once or later.
    void closeAll(bool deleteNow);

    QQmlNetworkAccessManagerFactory* factory_ = nullptr;
    QPointer<QWindow> window_;
    int marginX_ = 0;
    int marginY_ = 0;
    int spacing_ = 0;
    QList<QQuickView*> views_;
    // Messages that arrived since the last build, oldest first.
    QList<Request> requested_;
    QMediaPlayer* player_ = nullptr;
};
