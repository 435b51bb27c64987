#include "ui/notificationsystem.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <utility>

#include "applicationsettings.h"
#include "asyncimageprovider.h"
#include "client.h"
#include "int64.h"
#include "services/uiserviceinterface.h"

Q_LOGGING_CATEGORY(lcNotifications, "app.notifications")

namespace {

using Placement = ApplicationSettings::NotificationPlacement;

Placement placement() {
    ApplicationSettings* settings =
        Client::self_ ? Client::self_->applicationSettings() : nullptr;
    return settings ? settings->notificationPlacement() : Placement::BottomRight;
}

bool isPlacementTop(Placement p) { return p == Placement::TopLeft || p == Placement::TopRight; }
bool isPlacementBottom(Placement p) {
    return p == Placement::BottomLeft || p == Placement::BottomRight;
}
bool isPlacementLeft(Placement p) { return p == Placement::TopLeft || p == Placement::BottomLeft; }
bool isPlacementRight(Placement p) {
    return p == Placement::TopRight || p == Placement::BottomRight;
}

}  // namespace

NotificationSystem::NotificationSystem(QObject* parent) : QObject(parent) {}

// The popups go with the system: the program's stop runs its last events without deferred
// deletes, and a popup's timer would still fire, into the root that the stop let go of.
NotificationSystem::~NotificationSystem() { closeAll(true); }

void NotificationSystem::setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory) {
    factory_ = factory;
}

void NotificationSystem::setApplicationWindow(QWindow* wnd) { window_ = wnd; }

void NotificationSystem::showNotification(qlonglong chatId, qlonglong messageId, int ttlMsec) {
    ApplicationSettings* settings =
        Client::self_ ? Client::self_->applicationSettings() : nullptr;
    if (!settings) return;
    // The user reads the chat already: not even the sound of disabled popups.
    if (window_ && window_->isActive()) return;
    if (!settings->showNotifications()) {
        if (settings->playNotificationSound()) playSound();
        return;
    }
    // A burst of messages (the ones that came while the program was away) arrives as one event
    // each: the views are built once it is in, and only for those the limit leaves on screen.
    if (requested_.isEmpty()) {
        QMetaObject::invokeMethod(this, &NotificationSystem::showRequested, Qt::QueuedConnection);
    }
    requested_.append({chatId, messageId, ttlMsec});
}

void NotificationSystem::showRequested() {
    const QList<Request> requests = std::exchange(requested_, {});
    ApplicationSettings* settings =
        Client::self_ ? Client::self_->applicationSettings() : nullptr;
    if (!settings || requests.isEmpty()) return;
    // An edited file may hold a count below 1: one popup at a time then.
    const int limit = qMax(1, settings->notificationCount());
    // Each message takes one popup away at the limit, the oldest first, whether it shows already
    // or is one of the burst.
    const int open = views_.size();
    int evicted = 0;
    int first = 0;
    for (int n = 0; n < requests.size(); ++n) {
        if (open - evicted + n - first < limit) continue;
        if (evicted < open) {
            ++evicted;
        } else {
            ++first;
        }
    }
    // The popups that go take the newer messages: a flood that comes one event at a time would
    // otherwise build an engine for every message, each on screen for a moment.
    QList<QQuickView*> spare;
    for (int n = 0; n < evicted; ++n) spare.append(views_.takeFirst());
    QList<QQuickView*> added;
    for (int n = first; n < requests.size(); ++n) {
        const Request& request = requests[n];
        const QVariantMap properties{
            {QStringLiteral("chatId"), QVariant::fromValue(Int64(request.chatId))},
            {QStringLiteral("messageId"), QVariant::fromValue(Int64(request.messageId))},
            {QStringLiteral("ttlMsec"), request.ttlMsec}};
        QQuickView* view = nullptr;
        if (!spare.isEmpty()) {
            view = spare.takeFirst();
            // The chat before the message, as at a view's start; the popup's time starts anew.
            QQuickItem* root = view->rootObject();
            for (const char* name : {"chatId", "messageId", "ttlMsec"})
                root->setProperty(name, properties.value(QLatin1String(name)));
            QMetaObject::invokeMethod(root, "restartLifetime");
        } else {
            view = createNotificationView(properties);
        }
        if (!view) continue;
        views_.append(view);
        added.append(view);
    }
    if (added.isEmpty()) return;
    repositionNotificationViews();
    if (settings->playNotificationSound()) playSound();
    for (QQuickView* view : qAsConst(added)) view->show();
}

QQuickView* NotificationSystem::createNotificationView(const QVariantMap& initialProperties) {
    auto* view = new QQuickView();
    QQmlEngine* engine = view->engine();
    engine->addImportPath(QStringLiteral("qrc:/qml/imports"));
    engine->addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider());
    engine->setNetworkAccessManagerFactory(factory_);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setColor(Qt::transparent);
    view->setInitialProperties(initialProperties);
    view->setSource(QUrl(QStringLiteral("qrc:/qml/NotificationPopup.qml")));
    QQuickItem* root = view->rootObject();
    if (!root) {
        for (const QQmlError& error : view->errors()) {
            qCWarning(lcNotifications).noquote() << error.toString();
        }
        qCCritical(lcNotifications) << "NotificationSystem failed to load NotificationPopup.qml!";
        delete view;
        return nullptr;
    }
    marginX_ = root->property("marginX").toInt();
    marginY_ = root->property("marginY").toInt();
    spacing_ = root->property("spacing").toInt();
    connect(root, SIGNAL(clicked()), this, SLOT(onClicked()));
    connect(root, SIGNAL(closeRequested()), view, SLOT(close()));
    view->setPosition(calculateViewPosition(view));
    connect(view, &QWindow::visibleChanged, this, [this, view](bool visible) {
        if (!visible) forget(view);
    });
    return view;
}

void NotificationSystem::forget(QQuickView* view) {
    view->deleteLater();
    views_.removeAll(view);
    repositionNotificationViews();
}

QPoint NotificationSystem::calculateViewPosition(const QQuickView* view) const {
    QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    const Placement p = placement();
    int x = 0;
    int y = 0;
    if (isPlacementRight(p)) {
        x = area.x() + area.width() - view->width() - marginX_;
    } else if (isPlacementLeft(p)) {
        x = area.x() + marginX_;
    }
    if (isPlacementTop(p)) {
        y = area.y() + marginY_;
    } else if (isPlacementBottom(p)) {
        y = area.y() + area.height() - view->height() - marginY_;
    }
    return {x, y};
}

void NotificationSystem::repositionNotificationViews() {
    if (views_.isEmpty()) return;
    const int height = views_.first()->height();
    QPoint position = calculateViewPosition(views_.first());
    const Placement p = placement();
    for (QQuickView* view : qAsConst(views_)) {
        view->setPosition(position);
        if (isPlacementBottom(p)) {
            position.ry() -= height + spacing_;
        } else if (isPlacementTop(p)) {
            position.ry() += height + spacing_;
        }
    }
}

void NotificationSystem::playSound() {
    if (!player_) {
        player_ = new QMediaPlayer(this);
        player_->setMedia(
            QUrl(QStringLiteral("qrc:/qml/imports/com/desktop/target/sounds/notification.wav")));
        player_->setVolume(50);
    }
    if (player_->state() == QMediaPlayer::StoppedState) player_->play();
}

void NotificationSystem::onClicked() {
    if (Client::self_ && Client::self_->uiService()) {
        Client::self_->uiService()->activateApplicationWindow();
    }
}

void NotificationSystem::closeAllNotifications() { closeAll(false); }

void NotificationSystem::closeAll(bool deleteNow) {
    requested_.clear();
    const QList<QQuickView*> views = views_;
    views_.clear();
    for (QQuickView* view : views) {
        view->disconnect(this);
        view->close();
        if (deleteNow) {
            delete view;
        } else {
            view->deleteLater();
        }
    }
}
